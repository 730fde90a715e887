// The message identifiers of the safe file writer: the refusals that leave a file untouched.
#pragma once

#include <string>

#include "libqrfl/msgid.hpp"

namespace VELTRA::safewrite {
// Pairs error identifiers with the callables that SafeFile raises them through. The string types
// after each identifier match the arguments at the raise sites: the file's path first, then, where
// there is a second, the reason as text. The structs, the raisers and the Messages table are kept
// in step by hand, so a new identifier goes into all three.
struct notWritable : qrfl::ErrorId<"VELTRA:safewrite", "notWritable", std::string, std::string> {};
struct notRegularFile : qrfl::ErrorId<"VELTRA:safewrite", "notRegularFile", std::string, std::string> {};
struct ownershipNotKept : qrfl::ErrorId<"VELTRA:safewrite", "ownershipNotKept", std::string, std::string> {};
struct busy : qrfl::ErrorId<"VELTRA:safewrite", "busy", std::string> {};
struct changedSinceRead : qrfl::ErrorId<"VELTRA:safewrite", "changedSinceRead", std::string> {};
// commit() raises this after the rename, when only the folder sync failed, so the target already
// holds the new content.
struct notDurable : qrfl::ErrorId<"VELTRA:safewrite", "notDurable", std::string, std::string> {};
}  // namespace VELTRA::safewrite

namespace qrsafewrite {
namespace ids = VELTRA::safewrite;

inline constexpr qrfl::Raiser<ids::notWritable> raiseNotWritable;
inline constexpr qrfl::Raiser<ids::notRegularFile> raiseNotRegularFile;
inline constexpr qrfl::Raiser<ids::ownershipNotKept> raiseOwnershipNotKept;
inline constexpr qrfl::Raiser<ids::busy> raiseBusy;
inline constexpr qrfl::Raiser<ids::changedSinceRead> raiseChangedSinceRead;
inline constexpr qrfl::Raiser<ids::notDurable> raiseNotDurable;

// For the catalog test: every identifier above.
using Messages = qrfl::MessageTable<ids::notWritable, ids::notRegularFile, ids::ownershipNotKept, ids::busy,
                                    ids::changedSinceRead, ids::notDurable>;
}  // namespace qrsafewrite
