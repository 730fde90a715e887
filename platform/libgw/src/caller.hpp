// The module whose gwFunction is running: who gwLock and gwUnlock count for.
#pragma once

#include <string>

namespace gw::detail {

struct LockCount {
  std::string module;
  int locks = 0;
};

// Records `caller` as the calling module for as long as the scope lives.
class CallerScope {
 public:
  explicit CallerScope(LockCount* caller);
  ~CallerScope();
  CallerScope(const CallerScope&) = delete;
  CallerScope& operator=(const CallerScope&) = delete;

 private:
  LockCount* previous_;
};

}  // namespace gw::detail
