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

// The Python exception for a host error: an instance of the veltra.HostError subclass its
// identifier picks (veltra._errors.error_class), with identifier, message and arguments.
py::object pythonError(const qrfl::HostError& error);

// A host error with a note for the Python exception (PEP 678): what the boundary knows and the
// message does not say.
struct NotedHostError : qrfl::HostError {
  std::string note;
};

// Makes every qrfl::HostError that reaches Python an exception there, through pythonError,
// after the warnings the failed call gave. The package's errors are qrfl::HostErrors thrown in
// C++ (its raisers throw them), so this is the only place a Python exception is made of one.
void registerErrorTranslation();

// Issues a host warning through Python's warnings, as a veltra.HostWarning.
void warn(const qrfl::Warning& warning);

// The host error for the Python exception being handled in `error`: a veltra.HostError keeps
// its identifier, message and arguments; anything else becomes "VELTRA:python:callbackFailed".
qrfl::HostError hostErrorFrom(py::error_already_set& error);

// Message arguments from Python values, the one conversion for them: an int as a 64-bit integer
// (unsigned when it is not negative), anything else as its str().
std::vector<qrfl::MsgArg> messageArguments(py::handle values);

// One of the package's own identifiers ("VELTRA:python:<key>") with the catalog's text.
qrfl::HostError packageError(const std::string& key, py::handle arguments);

// The Python type name of a value, for messages.
std::string typeName(py::handle value);

}  // namespace veltrapy
