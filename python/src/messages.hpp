// The identifiers the Python package raises itself: values it cannot hand to the host, and
// arguments of its friendly functions. Their texts are in the host's catalog like any other.
#pragma once

#include <cstdint>
#include <string>

#include "libqrfl/msgid.hpp"

namespace VELTRA::python {
struct unsupportedValue : qrfl::ErrorId<"VELTRA:python", "unsupportedValue", std::string> {};
struct unsupportedDtype : qrfl::ErrorId<"VELTRA:python", "unsupportedDtype", std::string> {};
struct inexactInteger : qrfl::ErrorId<"VELTRA:python", "inexactInteger", std::string> {};
struct fieldNameNotText : qrfl::ErrorId<"VELTRA:python", "fieldNameNotText", std::string> {};
struct unsupportedClass : qrfl::ErrorId<"VELTRA:python", "unsupportedClass", std::int64_t> {};
struct badOutputCount : qrfl::ErrorId<"VELTRA:python", "badOutputCount", std::string> {};
struct callbackFailed : qrfl::ErrorId<"VELTRA:python", "callbackFailed", std::string, std::string> {};
struct callbackResults : qrfl::ErrorId<"VELTRA:python", "callbackResults", std::uint64_t, std::uint64_t> {};
struct badRegion : qrfl::ErrorId<"VELTRA:python", "badRegion", std::string, std::string> {};
struct emptyRegion : qrfl::ErrorId<"VELTRA:python", "emptyRegion", std::string> {};
struct negativeRegion : qrfl::ErrorId<"VELTRA:python", "negativeRegion", std::string> {};

using Messages = qrfl::MessageTable<unsupportedValue, unsupportedDtype, inexactInteger, fieldNameNotText,
                                    unsupportedClass, badOutputCount, callbackFailed, callbackResults, badRegion,
                                    emptyRegion, negativeRegion>;
}  // namespace VELTRA::python
