// The host's runtime contexts. A thread works in one context at a time: the host's own unless it
// entered another; each context has its own command distributor.
#pragma once

#include <atomic>
#include <cstdint>

namespace vtutil {

using ContextId = std::uint64_t;

class [[gnu::visibility("default")]] ContextRegistry {
 public:
  static constexpr ContextId hostContextId = 1;  // the interpreter's context

  static ContextRegistry& instance();

  ContextId currentContextId() const;  // the calling thread's context
  ContextId createContext();           // a new context, distinct from every other

  // Makes `context` the calling thread's context for as long as it lives.
  class [[gnu::visibility("default")]] Scope {
   public:
    explicit Scope(ContextId context);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    ContextId previous_;
  };

 private:
  ContextRegistry() = default;
  std::atomic<ContextId> next_{hostContextId + 1};
};

}  // namespace vtutil
