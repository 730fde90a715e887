// The Python type of a host function handle. The conversions make and take it; calling one is
// a host call (callable.hpp), so this header depends on neither.
#pragma once

#include <utility>

#include "libhv/hv.hpp"

namespace veltrapy {

class FunctionHandle {
 public:
  explicit FunctionHandle(hvArrayPtr handle) : handle_(std::move(handle)) {}
  const hvArray* get() const { return handle_.get(); }

 private:
  hvArrayPtr handle_;
};

}  // namespace veltrapy
