// Which runtime context each thread is in.
#include "vtutil/context_registry.hpp"

namespace vtutil {
namespace {

// The current context is a thread-local starting at 1; Scope replaces it and later restores it, so
// nested scopes must end in reverse order.
thread_local ContextId currentContext = ContextRegistry::hostContextId;

}  // namespace

ContextRegistry& ContextRegistry::instance() {
  static ContextRegistry registry;
  return registry;
}

ContextId ContextRegistry::currentContextId() const { return currentContext; }

// Returns the value before the addition: 2 first, then 3.
ContextId ContextRegistry::createContext() { return next_.fetch_add(1); }

ContextRegistry::Scope::Scope(ContextId context) : previous_(currentContext) { currentContext = context; }

ContextRegistry::Scope::~Scope() { currentContext = previous_; }

}  // namespace vtutil
