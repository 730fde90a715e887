// Every message identifier the package libraries raise, with its arguments: one table for all four.
#pragma once

#include <cstdint>
#include <string>

#include "libqrfl/msgid.hpp"

namespace VELTRA::opc {
// The two texts join into the identifier a caller sees, "VELTRA:opc:invalidPartName", and the
// types after them are the message's arguments in order. A new error needs a struct here, a raiser
// below and an entry in Messages.
struct invalidPartName : qrfl::ErrorId<"VELTRA:opc", "invalidPartName", std::string, std::string> {};
// Raised while a ContentType is constructed, so an object of that class holds text that passed the
// check.
struct invalidContentType : qrfl::ErrorId<"VELTRA:opc", "invalidContentType", std::string> {};
struct invalidRelationshipId : qrfl::ErrorId<"VELTRA:opc", "invalidRelationshipId", std::string> {};
struct invalidRelationshipTarget : qrfl::ErrorId<"VELTRA:opc", "invalidRelationshipTarget", std::string> {};
struct relationshipNotFound : qrfl::ErrorId<"VELTRA:opc", "relationshipNotFound", std::string, std::string> {};
// Raised by getPart and deletePart alike when the package has no such part.
struct partNotFound : qrfl::ErrorId<"VELTRA:opc", "partNotFound", std::string> {};
// Covers more than an equal name: with a part "/a" present, "/a/b" is refused as well, because
// "/a" would have to be a folder, and the same holds the other way round.
struct partExists : qrfl::ErrorId<"VELTRA:opc", "partExists", std::string, std::string> {};
// Differs from partNotFound in that getPart fails over the part's content type, not over its
// presence.
struct noContentType : qrfl::ErrorId<"VELTRA:opc", "noContentType", std::string> {};
// The errors from here on start with a UTF-16 text, the type in which Package and PhysicalPackage
// give their path for messages.
struct notZipFile : qrfl::ErrorId<"VELTRA:opc", "notZipFile", std::u16string, std::string> {};
// For a file that is a ZIP file but not a package, which Package::open finds out.
struct notOpcPackage : qrfl::ErrorId<"VELTRA:opc", "notOpcPackage", std::u16string, std::string> {};
struct cannotOpenPackage : qrfl::ErrorId<"VELTRA:opc", "cannotOpenPackage", std::u16string, std::string> {};
struct cannotReadItem : qrfl::ErrorId<"VELTRA:opc", "cannotReadItem", std::u16string, std::string, std::string> {};
struct cannotWritePackage : qrfl::ErrorId<"VELTRA:opc", "cannotWritePackage", std::u16string, std::string> {};
struct invalidXml : qrfl::ErrorId<"VELTRA:opc", "invalidXml", std::u16string, std::string, std::string> {};
struct wrongPackageState : qrfl::ErrorId<"VELTRA:opc", "wrongPackageState", std::u16string, std::string> {};
// Raised when an item unpacks to more than the limit its reader set, whether the file claims so or
// unpacking shows it. The number is 64 bits wide, like those limits.
struct itemTooLarge : qrfl::ErrorId<"VELTRA:opc", "itemTooLarge", std::u16string, std::string, std::uint64_t> {};
}  // namespace VELTRA::opc

namespace opc {
namespace ids = VELTRA::opc;

// A raiser is tied to its error by the template argument, not by its own name. Mixing up two
// errors with the same argument types, such as partNotFound and noContentType, would still compile
// and raise the wrong identifier. Being inline, each raiser is one object however many sources
// include this header.
inline constexpr qrfl::Raiser<ids::invalidPartName> raiseInvalidPartName;
inline constexpr qrfl::Raiser<ids::invalidContentType> raiseInvalidContentType;
inline constexpr qrfl::Raiser<ids::invalidRelationshipId> raiseInvalidRelationshipId;
inline constexpr qrfl::Raiser<ids::invalidRelationshipTarget> raiseInvalidRelationshipTarget;
inline constexpr qrfl::Raiser<ids::relationshipNotFound> raiseRelationshipNotFound;
inline constexpr qrfl::Raiser<ids::partNotFound> raisePartNotFound;
inline constexpr qrfl::Raiser<ids::partExists> raisePartExists;
inline constexpr qrfl::Raiser<ids::noContentType> raiseNoContentType;
inline constexpr qrfl::Raiser<ids::notZipFile> raiseNotZipFile;
inline constexpr qrfl::Raiser<ids::notOpcPackage> raiseNotOpcPackage;
inline constexpr qrfl::Raiser<ids::cannotOpenPackage> raiseCannotOpenPackage;
inline constexpr qrfl::Raiser<ids::cannotReadItem> raiseCannotReadItem;
inline constexpr qrfl::Raiser<ids::cannotWritePackage> raiseCannotWritePackage;
inline constexpr qrfl::Raiser<ids::invalidXml> raiseInvalidXml;
inline constexpr qrfl::Raiser<ids::wrongPackageState> raiseWrongPackageState;
inline constexpr qrfl::Raiser<ids::itemTooLarge> raiseItemTooLarge;

// For the catalog test: every identifier above.
using Messages = qrfl::MessageTable<ids::invalidPartName, ids::invalidContentType, ids::invalidRelationshipId,
                                    ids::invalidRelationshipTarget, ids::relationshipNotFound, ids::partNotFound,
                                    ids::partExists, ids::noContentType, ids::notZipFile, ids::notOpcPackage,
                                    ids::cannotOpenPackage, ids::cannotReadItem, ids::cannotWritePackage,
                                    ids::invalidXml, ids::wrongPackageState, ids::itemTooLarge>;
}  // namespace opc
