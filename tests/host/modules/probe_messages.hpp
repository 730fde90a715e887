// The identifiers of the probe test module.
#pragma once

#include <cstdint>
#include <string>

#include "libqrfl/msgid.hpp"

namespace veltratest::probe {
struct noArguments : qrfl::ErrorId<"veltratest:probe", "noArguments"> {};
// The types after the name are the arguments a raise must pass, in this order: the probe module
// gives -7, a UTF-16 file name and "strips".
struct withArguments
    : qrfl::ErrorId<"veltratest:probe", "withArguments", std::int64_t, std::u16string, std::string> {};
// Takes one unsigned count, such as 42; the module's code after the warning still sets an output
// or raises.
struct careful : qrfl::WarningId<"veltratest:probe", "careful", std::uint64_t> {};

using Messages = qrfl::MessageTable<noArguments, withArguments, careful>;
}  // namespace veltratest::probe
