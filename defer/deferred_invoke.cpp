// The work a posted request does: invoke the handle copy, then free it on every way out.
#include "deferred_invoke.hpp"

namespace defer {
namespace {

// Destroys the copy when the invocation ends. An error from the destruction itself must not
// replace the invocation's own, nor escape a destructor.
class CopyGuard {
 public:
  explicit CopyGuard(hvArray* copy) : copy_(copy) {}
  ~CopyGuard() {
    try {
      hvDestroyArray(copy_);
    } catch (...) {
    }
  }
  CopyGuard(const CopyGuard&) = delete;
  CopyGuard& operator=(const CopyGuard&) = delete;

 private:
  hvArray* copy_;
};

}  // namespace

void deferredInvoke(hvArray* copy) {
  const CopyGuard guard(copy);
  hvArray* results[1] = {nullptr};
  const hvArray* arguments[1] = {nullptr};
  hvInvokeFunctionHandle(copy, 0, results, 0, arguments);
}

}  // namespace defer
