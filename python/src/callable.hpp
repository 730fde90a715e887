// Host function handles called from Python, one host call at a time.
#pragma once

#include <pybind11/pybind11.h>

#include "function_handle.hpp"

namespace veltrapy {

namespace py = pybind11;

// Invokes `handle` through the host with `args` converted; `outputs` is how many results to ask
// for, as in veltra.call.
py::object callHandle(const FunctionHandle& handle, const py::args& args, int outputs);

}  // namespace veltrapy
