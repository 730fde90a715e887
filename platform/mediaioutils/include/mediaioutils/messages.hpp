// The errors the media utilities throw: typed errors a module lets pass to the host unchanged.
#pragma once

#include <string>

#include "libqrfl/msgid.hpp"

namespace VELTRA::mediaioutils {
// The file name, each NUL in it shown as "\0".
struct fileNameHoldsNul : qrfl::ErrorId<"VELTRA:mediaioutils", "fileNameHoldsNul", std::u16string> {};
}  // namespace VELTRA::mediaioutils

namespace mediaioutils {
using Messages = qrfl::MessageTable<VELTRA::mediaioutils::fileNameHoldsNul>;
}  // namespace mediaioutils
