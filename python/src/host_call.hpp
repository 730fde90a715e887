// One host call at a time: the package's lock, taken without holding the GIL, and the call
// itself, made without it so that other Python threads go on while a module runs.
#pragma once

#include <pybind11/pybind11.h>

#include <mutex>
#include <string>

namespace veltrapy {

namespace py = pybind11;

// Holds the host for the calling thread while it lives. The same thread may take it again: a
// module may call back into Python, which may call a module.
class HostTurn {
 public:
  HostTurn();
  HostTurn(const HostTurn&) = delete;
  HostTurn& operator=(const HostTurn&) = delete;

 private:
  std::unique_lock<std::recursive_mutex> lock_;
};

enum class Scalars;

// veltra.call: converts `inputs`, calls `module` with `outputs` output slots, issues the call's
// warnings and returns None, one value or a tuple of `outputs` values.
py::object callModule(const std::string& module, const py::args& inputs, const py::object& outputs, Scalars scalars);

// The number of output slots `outputs` asks for; raises "VELTRA:python:badOutputCount".
int outputCount(const py::object& outputs);

// Runs the host's posted work on the calling thread (its idle point); how many requests ran.
std::size_t processEvents();

}  // namespace veltrapy
