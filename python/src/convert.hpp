// Python values to host arrays and back. Inputs are copied into host arrays once; numeric
// outputs are numpy arrays over the host array's own memory, which lives until numpy lets go.
#pragma once

#include <pybind11/pybind11.h>

#include <string>
#include <vector>

#include "libhv/hv.hpp"

namespace veltrapy {

namespace py = pybind11;

// Looks up, once and at import, what the conversions take from numpy: a lookup made lazily by
// another thread at the moment of a fork() would leave the child waiting for it forever.
void prepareConversions();

// How deep containers (lists, tuples, dicts, cells, structs) may nest, either way.
inline constexpr std::size_t kMaxNesting = 512;

// A new host array holding `value`:
//   numpy array or scalar -> the array of its class (bool as logical), column-major, copied once;
//   float, int -> 1x1 double; bool -> 1x1 logical; None -> 0x0 double; str -> text (UTF-16);
//   dict -> 1x1 struct; non-empty list of dicts -> 1xN struct; other list or tuple -> 1xN cell;
//   veltra.FunctionHandle -> the handle it holds; any other callable -> a function handle.
// `where` names the value in messages ("inputs[0]"). Raises a host error under
// "VELTRA:python:..." for a value that has none of these forms, holds itself or nests deeper
// than kMaxNesting. Containers are read from a snapshot holding their items, so Python code run
// meanwhile (a subclass's method) cannot pull an item away; an exception that code raises
// propagates as itself.
hvArrayPtr toHost(py::handle value, const std::string& where);

// The UTF-16 code units of a str, lone surrogates (a file name's undecodable bytes) kept;
// raises "VELTRA:python:notText" naming `name` for anything else.
std::u16string hostText(py::handle value, const std::string& name);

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
