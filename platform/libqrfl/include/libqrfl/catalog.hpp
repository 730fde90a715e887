// The host's message catalog: the text of every identifier, with {1}, {2}, ... for its arguments.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace qrfl {

// The catalog's entry for an identifier, if any.
std::optional<std::string_view> catalogText(std::string_view identifier);

// Every entry, by identifier.
const std::map<std::string, std::string, std::less<>>& catalogEntries();

// The highest placeholder number {n} in a text (0 when there is none).
int highestPlaceholder(std::string_view text);

}  // namespace qrfl
