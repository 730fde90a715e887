// Function handles: arrays of host callables.
#include "array_impl.hpp"

hvArray* hvCreateFunctionHandle(hvCallable function) {
  std::vector<hvCallable> one;
  one.push_back(std::move(function));
  return hvCreateFunctionHandleMatrix(1, 1, std::move(one));
}

hvArray* hvCreateFunctionHandleMatrix(std::size_t m, std::size_t n, std::vector<hvCallable> functions) {
  hvArray* a = hv::newArray(hvFUNCTION_CLASS, {m, n});
  functions.resize(a->count);
  a->handles = std::make_shared<const std::vector<hvCallable>>(std::move(functions));
  return a;
}

bool hvIsFunctionHandle(const hvArray* a) { return a && a->classID == hvFUNCTION_CLASS; }

void hvInvokeFunctionHandle(const hvArray* handle, int outCount, hvArray* outputs[], int inCount,
                            const hvArray* const inputs[]) {
  if (!hvIsFunctionHandle(handle) || handle->count == 0 || !(*handle->handles)[0]) hv::raiseNotFunctionHandle();
  // Keep the callable alive even if the function destroys the handle it was called through.
  const auto functions = handle->handles;
  for (int i = 0; i < outCount; ++i) outputs[i] = nullptr;
  {
    hv::CallFrame frame;
    try {
      (*functions)[0](outCount, outputs, inCount, inputs);
    } catch (...) {
      for (int i = 0; i < outCount; ++i) outputs[i] = nullptr;  // the frame destroys them
      throw;
    }
    for (int i = 0; i < outCount; ++i) outputs[i] = frame.release(outputs[i]);
  }
  // The results now belong to whoever called: the enclosing call, if there is one.
  for (int i = 0; i < outCount; ++i) {
    if (outputs[i]) hv::attachToCurrentFrame(outputs[i]);
  }
}
