// The lifetime observer of the host's plugin objects.
#include "plugload/lifetime.hpp"

#include <utility>

namespace plugload {
namespace {

LifetimeObserver& observer() {
  static LifetimeObserver current;
  return current;
}

}  // namespace

LifetimeObserver setLifetimeObserver(LifetimeObserver next) { return std::exchange(observer(), std::move(next)); }

void noteLifetime(Lifetime event, std::string_view kind, const std::string& location) noexcept {
  // A diagnostic must not turn a destructor into a crash.
  try {
    if (observer()) observer()(event, kind, location);
  } catch (...) {
  }
}

}  // namespace plugload
