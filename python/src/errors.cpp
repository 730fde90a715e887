// Host errors and warnings as Python exceptions and warnings, and back.
#include "errors.hpp"

#include <bit>
#include <variant>

namespace veltrapy {
namespace {

py::object errorsModule() { return py::module_::import("veltra._errors"); }

// Host text as Python spells it: lone surrogates (a file name's undecodable bytes) are kept.
py::str pythonText(std::u16string_view text) {
  int byteOrder = std::endian::native == std::endian::little ? -1 : 1;
  PyObject* s =
      PyUnicode_DecodeUTF16(reinterpret_cast<const char*>(text.data()),
                            static_cast<Py_ssize_t>(text.size() * sizeof(char16_t)), "surrogatepass", &byteOrder);
  if (!s) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(s);
}

py::tuple pythonArguments(const std::vector<qrfl::MsgArg>& arguments) {
  py::tuple out(arguments.size());
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    out[i] = std::visit(
        [](const auto& a) -> py::object {
          using T = std::decay_t<decltype(a)>;
          if constexpr (std::is_same_v<T, std::u16string>) {
            return pythonText(a);
          } else if constexpr (std::is_same_v<T, std::string>) {
            // Narrow arguments are UTF-8 by the host's convention; other bytes travel escaped, as
            // Python's file-system encoding has them.
            return py::reinterpret_steal<py::object>(
                PyUnicode_DecodeUTF8(a.data(), static_cast<Py_ssize_t>(a.size()), "surrogateescape"));
          } else {
            return py::int_(a);
          }
        },
        arguments[i]);
    if (!out[i].ptr()) throw py::error_already_set();
  }
  return out;
}

// Makes `error` the exception being raised; a warning turned into an error by the caller's
// filters is raised in its place.
void setPythonError(const qrfl::HostError& error, const std::string& note = {}) {
  try {
    // Warnings first, as the call gave them before it failed.
    for (const auto& w : error.warnings) warn(w);
    const py::object instance = pythonError(error);
    if (!note.empty()) instance.attr("add_note")(note);
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(instance.ptr())), instance.ptr());
  } catch (py::error_already_set& e) {
    e.restore();
  }
}

}  // namespace

std::string typeName(py::handle value) { return py::str(py::type::handle_of(value).attr("__qualname__")); }

py::object pythonError(const qrfl::HostError& error) {
  return errorsModule().attr("host_error")(error.identifier, error.message, pythonArguments(error.arguments));
}

void registerErrorTranslation() {
  py::register_exception_translator([](std::exception_ptr p) {
    try {
      if (p) std::rethrow_exception(p);
    } catch (const NotedHostError& e) {
      setPythonError(e, e.note);
    } catch (const qrfl::HostError& e) {
      setPythonError(e);
    }
  });
}

void warn(const qrfl::Warning& warning) {
  const py::object instance =
      errorsModule().attr("HostWarning")(warning.identifier, warning.message, pythonArguments(warning.arguments));
  // Level 1 names the caller's line: no Python frame lies between it and this function.
  py::module_::import("warnings").attr("warn")(instance, py::arg("stacklevel") = 1);
}

std::vector<qrfl::MsgArg> messageArguments(py::handle values) {
  std::vector<qrfl::MsgArg> out;
  for (const py::handle a : py::iter(values)) {
    if (PyLong_Check(a.ptr()) && !PyBool_Check(a.ptr())) {
      int overflow = 0;
      const long long signedValue = PyLong_AsLongLongAndOverflow(a.ptr(), &overflow);
      if (signedValue == -1 && PyErr_Occurred()) throw py::error_already_set();
      if (overflow == 0) {
        if (signedValue < 0) {
          out.emplace_back(std::int64_t{signedValue});
        } else {
          out.emplace_back(static_cast<std::uint64_t>(signedValue));
        }
        continue;
      }
      if (overflow > 0) {
        const unsigned long long unsignedValue = PyLong_AsUnsignedLongLong(a.ptr());
        if (!PyErr_Occurred()) {
          out.emplace_back(std::uint64_t{unsignedValue});
          continue;
        }
        PyErr_Clear();
      }
      // Past 64 bits: the digits as text.
    }
    const py::object text = py::str(a);
    const auto bytes =
        py::reinterpret_steal<py::object>(PyUnicode_AsEncodedString(text.ptr(), "utf-8", "surrogateescape"));
    if (!bytes) throw py::error_already_set();
    out.emplace_back(
        std::string(PyBytes_AS_STRING(bytes.ptr()), static_cast<std::size_t>(PyBytes_GET_SIZE(bytes.ptr()))));
  }
  return out;
}

qrfl::HostError packageError(const std::string& key, py::handle arguments) {
  qrfl::BaseMsgID msg{messageArguments(arguments), "VELTRA:python", key};
  return {msg.identifier(), qrfl::formatMessage(msg), msg.arguments};
}

qrfl::HostError hostErrorFrom(py::error_already_set& error) {
  const py::object hostError = errorsModule().attr("HostError");
  if (error.matches(hostError)) {
    const py::object e = error.value();
    return {e.attr("identifier").cast<std::string>(), e.attr("message").cast<std::string>(),
            messageArguments(e.attr("arguments"))};
  }
  const qrfl::BaseMsgID msg = qrfl::makeBaseMsgID<VELTRA::python::callbackFailed>(
      typeName(error.value()), py::str(error.value()).cast<std::string>());
  return {msg.identifier(), qrfl::formatMessage(msg), msg.arguments};
}

}  // namespace veltrapy
