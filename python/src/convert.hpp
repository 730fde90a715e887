// Python values to host arrays and back. Inputs are copied into host arrays once; numeric
// outputs are numpy arrays over the host array's own memory, which lives until numpy lets go.
#pragma once

#include <pybind11/pybind11.h>

#include <vector>

#include "libhv/hv.hpp"

namespace veltrapy {

namespace py = pybind11;

// A new host array holding `value`:
//   numpy array or scalar -> the array of its class (bool as logical), column-major, copied once;
//   float, int -> 1x1 double; bool -> 1x1 logical; None -> 0x0 double; str -> text (UTF-16);
//   dict -> 1x1 struct; non-empty list of dicts -> 1xN struct; other list or tuple -> 1xN cell;
//   veltra.FunctionHandle -> the handle it holds; any other callable -> a function handle.
// Raises veltra.HostError under "VELTRA:python:..." for a value that has none of these forms.
hvArrayPtr toHost(py::handle value);

// How the outermost array comes back: 1x1 double and logical arrays as Python scalars, or, for
// callers that want an array whatever its size (an image), as numpy arrays.
enum class Scalars { asPython, asArrays };

// The Python value of `array`, which it takes: numeric and logical arrays as numpy arrays over
// the host's memory (read-only when other arrays share it), 1x1 double and logical as float and
// bool, 0x0 double as None, text as str, a 1x1 struct as dict and any other as a list of dicts,
// a cell as a list (column-major order), a function handle as a veltra.FunctionHandle.
py::object toPython(hvArrayPtr array, Scalars scalars = Scalars::asPython);

// A call's results as Python returns them: None for no output, the value for one, a tuple for
// more. Slots past the end of `outputs` come back as None.
py::object toPythonResults(std::vector<hvArrayPtr> outputs, int count, Scalars scalars = Scalars::asPython);

}  // namespace veltrapy
