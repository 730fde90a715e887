// Host errors and warnings as Python exceptions and warnings, and back.
#include "errors.hpp"

#include <variant>

#include "libqri18n/utf.hpp"

namespace veltrapy {
namespace {

py::object errorsModule() { return py::module_::import("veltra._errors"); }

py::tuple pythonArguments(const std::vector<qrfl::MsgArg>& arguments) {
  py::tuple out(arguments.size());
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    out[i] = std::visit(
        [](const auto& a) -> py::object {
          using T = std::decay_t<decltype(a)>;
          if constexpr (std::is_same_v<T, std::u16string>) {
            return py::str(qri18n::toUtf8(a));
          } else if constexpr (std::is_same_v<T, std::string>) {
            // Narrow arguments are UTF-8 by the host's convention; bytes that are not stay visible.
            return py::reinterpret_steal<py::object>(
                PyUnicode_DecodeUTF8(a.data(), static_cast<Py_ssize_t>(a.size()), "replace"));
          } else {
            return py::int_(a);
          }
        },
        arguments[i]);
  }
  return out;
}

std::vector<qrfl::MsgArg> hostArguments(py::handle arguments) {
  std::vector<qrfl::MsgArg> out;
  for (py::handle a : py::iter(arguments)) {
    if (py::isinstance<py::bool_>(a) || !py::isinstance<py::int_>(a)) {
      out.emplace_back(py::str(a).cast<std::string>());
    } else if (const auto v = a.cast<py::int_>(); py::int_(0) <= v) {
      out.emplace_back(a.cast<std::uint64_t>());
    } else {
      out.emplace_back(a.cast<std::int64_t>());
    }
  }
  return out;
}

}  // namespace

std::string typeName(py::handle value) { return py::str(py::type::handle_of(value).attr("__qualname__")); }

py::object hostErrorObject(const qrfl::HostError& error) {
  return errorsModule().attr("HostError")(error.identifier, error.message, pythonArguments(error.arguments));
}

void throwHostError(const qrfl::HostError& error) {
  // Warnings first, as the call gave them before it failed.
  for (const auto& w : error.warnings) warn(w);
  const py::object instance = hostErrorObject(error);
  PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(instance.ptr())), instance.ptr());
  throw py::error_already_set();
}

void warn(const qrfl::Warning& warning) {
  const py::object instance =
      errorsModule().attr("HostWarning")(warning.identifier, warning.message, pythonArguments(warning.arguments));
  // Level 1 names the caller's line: no Python frame lies between it and this function.
  py::module_::import("warnings").attr("warn")(instance, py::arg("stacklevel") = 1);
}

qrfl::HostError hostErrorFrom(py::error_already_set& error) {
  const py::object hostError = errorsModule().attr("HostError");
  if (error.matches(hostError)) {
    const py::object e = error.value();
    return {e.attr("identifier").cast<std::string>(), e.attr("message").cast<std::string>(),
            hostArguments(e.attr("arguments"))};
  }
  const qrfl::BaseMsgID msg = qrfl::makeBaseMsgID<VELTRA::python::callbackFailed>(
      typeName(error.value()), py::str(error.value()).cast<std::string>());
  return {msg.identifier(), qrfl::formatMessage(msg), msg.arguments};
}

}  // namespace veltrapy
