// Every message identifier packsaver raises, with its arguments: one table for the module.
#pragma once

#include <cstdint>
#include <string>

#include "libqrfl/msgid.hpp"

namespace VELTRA::screenforge::packsaver {
struct noCommand : qrfl::ErrorId<"VELTRA:screenforge:packsaver", "noCommand"> {};
struct commandNotText : qrfl::ErrorId<"VELTRA:screenforge:packsaver", "commandNotText"> {};
struct tooFewInputs : qrfl::ErrorId<"VELTRA:screenforge:packsaver", "tooFewInputs", std::u16string, std::int64_t> {};
struct inputNotText : qrfl::ErrorId<"VELTRA:screenforge:packsaver", "inputNotText", std::u16string, std::int64_t> {};
struct cannotReadDataFile : qrfl::ErrorId<"VELTRA:screenforge:packsaver", "cannotReadDataFile", std::u16string> {};
struct appModelTargetNeeded
    : qrfl::ErrorId<"VELTRA:screenforge:packsaver", "appModelTargetNeeded", std::u16string, std::string, std::string> {};
}  // namespace VELTRA::screenforge::packsaver

namespace packsaver {
namespace ids = VELTRA::screenforge::packsaver;

inline constexpr qrfl::Raiser<ids::noCommand> raiseNoCommand;
inline constexpr qrfl::Raiser<ids::commandNotText> raiseCommandNotText;
inline constexpr qrfl::Raiser<ids::tooFewInputs> raiseTooFewInputs;
inline constexpr qrfl::Raiser<ids::inputNotText> raiseInputNotText;
inline constexpr qrfl::Raiser<ids::cannotReadDataFile> raiseCannotReadDataFile;
inline constexpr qrfl::Raiser<ids::appModelTargetNeeded> raiseAppModelTargetNeeded;

// For the catalog test: every identifier above.
using Messages = qrfl::MessageTable<ids::noCommand, ids::commandNotText, ids::tooFewInputs, ids::inputNotText,
                                    ids::cannotReadDataFile, ids::appModelTargetNeeded>;
}  // namespace packsaver
