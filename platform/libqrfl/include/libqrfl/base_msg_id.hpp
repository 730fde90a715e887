// A message identifier with its ordered arguments: what a module hands the host for an error or warning.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace qrfl {

// One message argument: a signed or unsigned 64-bit integer, a narrow (UTF-8) or a UTF-16 string.
using MsgArg = std::variant<std::int64_t, std::uint64_t, std::string, std::u16string>;

struct [[gnu::visibility("default")]] BaseMsgID {
  std::vector<MsgArg> arguments;
  std::string component;  // colon-separated words, e.g. "multimedia:audiofile"
  std::string key;        // e.g. "MissingPluginDependencies"

  // component ":" key, as a script sees it; just the key when there is no component.
  std::string identifier() const;
};

}  // namespace qrfl
