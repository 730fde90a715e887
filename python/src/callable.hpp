// Function handles across the boundary: a Python callable the host can invoke, and a host
// function handle Python can call.
#pragma once

#include <pybind11/pybind11.h>

#include "libhv/hv.hpp"

namespace veltrapy {

namespace py = pybind11;

// A host function handle that calls `function` (on the thread that invokes it, with the GIL).
hvArrayPtr handleFor(py::handle function);

// A host function handle in Python: calling it invokes the handle through the host, one host
// call at a time. `outputs` is how many results to ask for, as in veltra.call.
class FunctionHandle {
 public:
  explicit FunctionHandle(hvArrayPtr handle) : handle_(std::move(handle)) {}
  py::object call(const py::args& args, int outputs) const;
  const hvArray* get() const { return handle_.get(); }

 private:
  hvArrayPtr handle_;
};

}  // namespace veltrapy
