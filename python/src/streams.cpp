// Sinks that write host text to Python's standard streams.
#include "streams.hpp"

#include <pybind11/pybind11.h>

#include <boost/make_shared.hpp>
#include <cstdio>
#include <string>

#include "host_call.hpp"
#include "libqrservices/vtstream.hpp"

namespace veltrapy {
namespace {

namespace py = pybind11;

class PythonStreamSink final : public qrservices::VTSink {
 public:
  PythonStreamSink(const char* name, std::FILE* fallback) : name_(name), fallback_(fallback) {}

  void write(std::string_view text) override {
    // After the interpreter has gone (a request run at process exit) the C stream is all there is.
    if (!Py_IsInitialized() || _Py_IsFinalizing() || interpreterExiting()) {
      std::fwrite(text.data(), 1, text.size(), fallback_);
      std::fflush(fallback_);
      return;
    }
    const py::gil_scoped_acquire gil;
    try {
      const py::object stream = py::module_::import("sys").attr(name_);
      stream.attr("write")(py::str(text.data(), text.size()));
      stream.attr("flush")();
    } catch (py::error_already_set&) {
      std::fwrite(text.data(), 1, text.size(), fallback_);  // sys.stdout closed or replaced by None
    }
  }

 private:
  const char* name_;
  std::FILE* fallback_;
};

}  // namespace

void routeHostStreamsToPython() {
  qrservices::VTStream::VTOut().push(boost::make_shared<PythonStreamSink>("stdout", stdout));
  qrservices::VTStream::VTErr().push(boost::make_shared<PythonStreamSink>("stderr", stderr));
}

}  // namespace veltrapy
