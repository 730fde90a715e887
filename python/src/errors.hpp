// Where host errors and warnings become Python's, and Python's errors become the host's: the one
// place each crosses the boundary.
#pragma once

#include <pybind11/pybind11.h>

#include <string>
#include <vector>

#include "libqrfl/host_error.hpp"
#include "python_messages.hpp"

namespace veltrapy {

namespace py = pybind11;

// The veltra.HostError for a host error.
py::object hostErrorObject(const qrfl::HostError& error);

// Raises `error` in Python: sets it as the current exception and throws py::error_already_set.
[[noreturn]] void throwHostError(const qrfl::HostError& error);

// Raises one of the package's own identifiers in Python, with the catalog's text.
template <typename Tag, typename... Args>
[[noreturn]] void raise(Args&&... args) {
  const qrfl::BaseMsgID msg = qrfl::makeBaseMsgID<Tag>(std::forward<Args>(args)...);
  throwHostError({msg.identifier(), qrfl::formatMessage(msg), msg.arguments});
}

// Issues a host warning through Python's warnings, as a veltra.HostWarning.
void warn(const qrfl::Warning& warning);

// The host error for the Python exception being handled in `error`: a veltra.HostError keeps
// its identifier, message and arguments; anything else becomes "VELTRA:python:callbackFailed".
qrfl::HostError hostErrorFrom(py::error_already_set& error);

// The Python type name of a value, for messages.
std::string typeName(py::handle value);

}  // namespace veltrapy
