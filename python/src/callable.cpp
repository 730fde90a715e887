// Host function handles called from Python.
#include "callable.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "convert.hpp"
#include "host_call.hpp"

namespace veltrapy {

py::object callHandle(const FunctionHandle& handle, const py::args& args, int outputs) {
  std::vector<hvArrayPtr> arrays;
  std::vector<const hvArray*> in;
  std::size_t i = 0;
  for (const py::handle a : args) {
    // The owner stays in arrays while in borrows its raw pointer; growing arrays moves the owners,
    // not the host arrays, so earlier pointers stay valid.
    in.push_back(arrays.emplace_back(toHost(a, "inputs[" + std::to_string(i++) + "]")).get());
  }
  // Zero outputs still get one null slot; toPythonResults returns None for that count whatever the
  // slot holds.
  std::vector<hvArray*> out(static_cast<std::size_t>(std::max(outputs, 1)), nullptr);
  withHost([&] { hvInvokeFunctionHandle(handle.get(), outputs, out.data(), static_cast<int>(in.size()), in.data()); });
  arrays.clear();
  std::vector<hvArrayPtr> results;
  // Takes ownership of every slot; one left null becomes None.
  for (hvArray* a : out) results.emplace_back(a);
  return toPythonResults(std::move(results), outputs);
}

}  // namespace veltrapy
