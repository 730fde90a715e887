// Every message identifier defer raises: one table for the module.
#pragma once

#include "libqrfl/msgid.hpp"

namespace VELTRA::defer {
struct cannotKeepHandle : qrfl::ErrorId<"VELTRA:defer", "cannotKeepHandle"> {};
}  // namespace VELTRA::defer

namespace defer {
namespace ids = VELTRA::defer;

inline constexpr qrfl::Raiser<ids::cannotKeepHandle> raiseCannotKeepHandle;

// For the catalog test: every identifier above.
using Messages = qrfl::MessageTable<ids::cannotKeepHandle>;
}  // namespace defer
