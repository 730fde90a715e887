// The message identifiers of the code-file writer.
#pragma once

#include <string>

#include "libqrfl/msgid.hpp"

namespace VELTRA::richscript {
// Declares the code-file writer's two errors with their argument types, and the callable objects
// that raise them without returning. Messages lists both tags, so a test can check them against
// the catalog.
struct cannotWriteFile : qrfl::ErrorId<"VELTRA:richscript", "cannotWriteFile", std::u16string, std::string> {};
struct writerClosed : qrfl::ErrorId<"VELTRA:richscript", "writerClosed", std::u16string> {};
}  // namespace VELTRA::richscript

namespace qrrichscript {
inline constexpr qrfl::Raiser<VELTRA::richscript::cannotWriteFile> raiseCannotWriteFile;
inline constexpr qrfl::Raiser<VELTRA::richscript::writerClosed> raiseWriterClosed;

using Messages = qrfl::MessageTable<VELTRA::richscript::cannotWriteFile, VELTRA::richscript::writerClosed>;
}  // namespace qrrichscript
