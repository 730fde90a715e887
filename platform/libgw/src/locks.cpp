// Module locks: counted for the module whose call is running.
#include "caller.hpp"
#include "libgw/gw.hpp"
#include "libgw/messages.hpp"
#include "libqrfl/host_error.hpp"

namespace gw::detail {
namespace {

// Null outside a CallerScope; each thread has its own.
thread_local LockCount* currentCaller = nullptr;

LockCount& caller() {
  if (!currentCaller) gw::raiseNoModule();
  return *currentCaller;
}

}  // namespace

// Saving the outer caller lets a module call nested in another restore it on return.
CallerScope::CallerScope(LockCount* caller) : previous_(currentCaller) { currentCaller = caller; }
CallerScope::~CallerScope() { currentCaller = previous_; }

}  // namespace gw::detail

void gwLock() { ++gw::detail::caller().locks; }

void gwUnlock() {
  auto& count = gw::detail::caller();
  // A count below zero would keep the module loaded, since clear() unloads only at exactly zero.
  if (count.locks == 0) gw::raiseUnlockedTooOften(count.module);
  --count.locks;
}
