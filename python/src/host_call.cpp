// Calls into the host from Python.
#include "host_call.hpp"

#include <vector>

#include "convert.hpp"
#include "errors.hpp"
#include "libgw/module_host.hpp"
#include "vtutil/cmd_distributor.hpp"

namespace veltrapy {
namespace {}  // namespace

std::recursive_mutex& hostMutex() {
  static std::recursive_mutex mutex;
  return mutex;
}

int outputCount(const py::object& outputs) {
  if (!py::isinstance<py::int_>(outputs) || py::isinstance<py::bool_>(outputs) || outputs < py::int_(0) ||
      outputs > py::int_(1 << 16)) {
    raise<VELTRA::python::badOutputCount>(py::repr(outputs).cast<std::string>());
  }
  return outputs.cast<int>();
}

py::object callModule(const std::string& module, const py::args& inputs, const py::object& outputs, Scalars scalars) {
  const int count = outputCount(outputs);
  std::vector<hvArrayPtr> arrays;
  arrays.reserve(inputs.size());
  for (const py::handle input : inputs) arrays.push_back(toHost(input));
  return callWithArrays(module, std::move(arrays), count, scalars);
}

py::object callWithArrays(const std::string& module, std::vector<hvArrayPtr> arrays, int count, Scalars scalars) {
  std::vector<const hvArray*> in;
  for (const auto& a : arrays) in.push_back(a.get());
  gw::CallResult result = withHost([&] { return gw::ModuleHost::instance().call(module, count, in); });
  // Inputs go first, so that an output that shared an input's elements is the only owner now.
  arrays.clear();
  py::object values = toPythonResults(std::move(result.outputs), count, scalars);
  for (const auto& w : result.warnings) warn(w);
  return values;
}

std::size_t processEvents() {
  return withHost([] { return vtutil::processEvents(); });
}

}  // namespace veltrapy
