// Text as a JSON string, for the commands that print --json.
#pragma once

#include <string>
#include <string_view>

namespace veltra {

// `s` quoted and escaped as a JSON string (control characters as \u00XX).
std::string jsonString(std::string_view s);

}  // namespace veltra
