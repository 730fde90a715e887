// One host call at a time: the package's lock, taken without holding the GIL, and the call
// itself, made without it so that other Python threads go on while a module runs.
#pragma once

#include <pybind11/pybind11.h>

#include <mutex>
#include <string>
#include <vector>

#include "errors.hpp"
#include "libhv/hv.hpp"

namespace veltrapy {

namespace py = pybind11;

// The package's lock: held by the thread whose host call runs. The same thread may take it
// again: a module may call back into Python, which may call a module.
std::recursive_mutex& hostMutex();

// Runs `work` (a call into the host) with the host held and the GIL released, so that other
// Python threads go on; the lock is let go before the GIL is taken back. A host error it raises
// is raised in Python.
template <typename Work>
auto withHost(Work&& work) {
  try {
    const py::gil_scoped_release released;
    const std::lock_guard turn(hostMutex());
    return work();
  } catch (const qrfl::HostError& e) {
    throwHostError(e);
  }
}

enum class Scalars;

// veltra.call: converts `inputs`, calls `module` with `outputs` output slots, issues the call's
// warnings and returns None, one value or a tuple of `outputs` values.
py::object callModule(const std::string& module, const py::args& inputs, const py::object& outputs, Scalars scalars);

// As callModule, with the inputs already host arrays (which the call consumes).
py::object callWithArrays(const std::string& module, std::vector<hvArrayPtr> inputs, int count, Scalars scalars);

// The number of output slots `outputs` asks for; raises "VELTRA:python:badOutputCount".
int outputCount(const py::object& outputs);

// Runs the host's posted work on the calling thread (its idle point); how many requests ran.
std::size_t processEvents();

}  // namespace veltrapy
