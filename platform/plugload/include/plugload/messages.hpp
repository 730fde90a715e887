// The errors the plugin loader throws: typed errors a module lets pass to the host unchanged.
#pragma once

#include <string>
#include <utility>

#include "libqrfl/msgid.hpp"

namespace VELTRA::plugload {
// Library path, the dynamic loader's reason.
struct cannotLoadLibrary : qrfl::ErrorId<"VELTRA:plugload", "cannotLoadLibrary", std::string, std::string> {};
// Entry name, library path.
struct entryNotFound : qrfl::ErrorId<"VELTRA:plugload", "entryNotFound", std::string, std::string> {};
}  // namespace VELTRA::plugload

namespace plugload {

// Throws the typed error `Tag` without raising it in the host: the caller decides.
template <typename Tag, typename... Args>
[[noreturn]] void fail(Args&&... args) {
  throw qrfl::Exception<Tag>(qrfl::makeBaseMsgID<Tag>(std::forward<Args>(args)...));
}

using Messages = qrfl::MessageTable<VELTRA::plugload::cannotLoadLibrary, VELTRA::plugload::entryNotFound>;

}  // namespace plugload
