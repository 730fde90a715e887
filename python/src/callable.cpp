// Python callables as host function handles, and host function handles called from Python.
#include "callable.hpp"

#include <memory>
#include <vector>

#include "convert.hpp"
#include "errors.hpp"
#include "host_call.hpp"

namespace veltrapy {
namespace {

// The reference a handle holds on its Python function. A handle can outlive the interpreter (a
// request still queued at process exit): then the reference is left alone, as Python has gone.
struct PythonReference {
  explicit PythonReference(py::handle o) : object(o.inc_ref().ptr()) {}
  PythonReference(const PythonReference&) = delete;
  PythonReference& operator=(const PythonReference&) = delete;
  PyObject* object;
  ~PythonReference() {
    if (!Py_IsInitialized() || _Py_IsFinalizing()) return;
    const py::gil_scoped_acquire gil;
    Py_DECREF(object);
  }
};

// What the host runs for the handle: the function with the inputs converted, its result(s)
// converted back. Any Python exception leaves as a host error.
struct CallPython {
  std::shared_ptr<PythonReference> function;

  void operator()(int outCount, hvArray* outputs[], int inCount, const hvArray* const inputs[]) const {
    const py::gil_scoped_acquire gil;
    try {
      py::tuple args(static_cast<std::size_t>(inCount));
      for (int i = 0; i < inCount; ++i) {
        args[static_cast<std::size_t>(i)] = toPython(hvArrayPtr(hvCreateSharedDataCopy(inputs[i])));
      }
      const py::object result = py::reinterpret_borrow<py::object>(function->object)(*args);
      if (outCount <= 0) return;
      if (outCount == 1) {
        outputs[0] = toHost(result).release();
        return;
      }
      const std::size_t given = py::isinstance<py::tuple>(result) ? py::len(result) : 1;
      if (given < static_cast<std::size_t>(outCount)) {
        raise<VELTRA::python::callbackResults>(std::uint64_t{given}, static_cast<std::uint64_t>(outCount));
      }
      for (int i = 0; i < outCount; ++i) outputs[i] = toHost(result[py::int_(i)]).release();
    } catch (py::error_already_set& e) {
      throw hostErrorFrom(e);
    }
  }
};

}  // namespace

hvArrayPtr handleFor(py::handle function) {
  auto reference = std::make_shared<PythonReference>(function);
  return hvArrayPtr(hvCreateFunctionHandle(CallPython{std::move(reference)}));
}

py::object FunctionHandle::call(const py::args& args, int outputs) const {
  std::vector<hvArrayPtr> arrays;
  std::vector<const hvArray*> in;
  for (const py::handle a : args) in.push_back(arrays.emplace_back(toHost(a)).get());
  std::vector<hvArray*> out(static_cast<std::size_t>(std::max(outputs, 1)), nullptr);
  withHost([&] { hvInvokeFunctionHandle(handle_.get(), outputs, out.data(), static_cast<int>(in.size()), in.data()); });
  arrays.clear();
  std::vector<hvArrayPtr> results;
  for (hvArray* a : out) results.emplace_back(a);
  return toPythonResults(std::move(results), outputs);
}

}  // namespace veltrapy
