// Every message identifier the two media query modules raise: one set per build, same keys.
#pragma once

#include <cstdint>
#include <string>

#include "libqrfl/msgid.hpp"

namespace multimedia::audiofile {
struct MissingPluginDependencies : qrfl::ErrorId<"multimedia:audiofile", "MissingPluginDependencies"> {};
struct CommandNotText : qrfl::ErrorId<"multimedia:audiofile", "CommandNotText"> {};
// Command, arguments it needs after its name, arguments given after it.
struct NotEnoughArguments
    : qrfl::ErrorId<"multimedia:audiofile", "NotEnoughArguments", std::string, std::int64_t, std::int64_t> {};
}  // namespace multimedia::audiofile

namespace multimedia::videofile {
struct MissingPluginDependencies : qrfl::ErrorId<"multimedia:videofile", "MissingPluginDependencies"> {};
struct CommandNotText : qrfl::ErrorId<"multimedia:videofile", "CommandNotText"> {};
struct NotEnoughArguments
    : qrfl::ErrorId<"multimedia:videofile", "NotEnoughArguments", std::string, std::int64_t, std::int64_t> {};
}  // namespace multimedia::videofile

namespace mediaquery {

// The identifiers of one build, by the component its host functions report under.
template <typename MissingPlugins, typename CommandNotText, typename NotEnoughArguments>
struct BuildMessages {
  static constexpr qrfl::Raiser<MissingPlugins> raiseMissingPluginDependencies{};
  static constexpr qrfl::Raiser<CommandNotText> raiseCommandNotText{};
  static constexpr qrfl::Raiser<NotEnoughArguments> raiseNotEnoughArguments{};
  using Table = qrfl::MessageTable<MissingPlugins, CommandNotText, NotEnoughArguments>;
};

using AudioMessages = BuildMessages<multimedia::audiofile::MissingPluginDependencies,
                                    multimedia::audiofile::CommandNotText, multimedia::audiofile::NotEnoughArguments>;
using VideoMessages = BuildMessages<multimedia::videofile::MissingPluginDependencies,
                                    multimedia::videofile::CommandNotText, multimedia::videofile::NotEnoughArguments>;

}  // namespace mediaquery
