// The two builds of the media query module as data: their commands in matching order, the
// loaders "initializePluginManager" builds after the manager, and their message identifiers.
#pragma once

#include <array>
#include <string_view>

#include "messages.hpp"

namespace mediaquery {

enum class Action {
  initialize,
  destroy,
  pluginForRead,
  pluginForWrite,
  readableFileTypes,
  writeableFileTypes,
  allPluginsForRead,
};

struct Command {
  std::string_view name;
  Action action;
  int arguments;  // how many the command reads after its name
};

inline constexpr char kCreateConverter[] = "createConverter";
inline constexpr char kCreateFilter[] = "createFilter";

struct AudioBuild {
  using Messages = AudioMessages;
  // Built from arguments 2, 3 and 4, in this order.
  static constexpr std::array<const char*, 3> loaderEntries{kCreateConverter, kCreateConverter, kCreateFilter};
  static constexpr std::array commands{
      Command{"initializePluginManager", Action::initialize, 4},
      Command{"destroyPluginManager", Action::destroy, 0},
      Command{"getPluginForRead", Action::pluginForRead, 1},
      Command{"getPluginForWrite", Action::pluginForWrite, 1},
      Command{"getReadableFileTypes", Action::readableFileTypes, 0},
      Command{"getWriteableFileTypes", Action::writeableFileTypes, 0},
  };
};

struct VideoBuild {
  using Messages = VideoMessages;
  static constexpr std::array<const char*, 2> loaderEntries{kCreateConverter, kCreateConverter};
  static constexpr std::array commands{
      Command{"initializePluginManager", Action::initialize, 3},
      Command{"destroyPluginManager", Action::destroy, 0},
      Command{"getPluginForRead", Action::pluginForRead, 1},
      Command{"getReadableFileTypes", Action::readableFileTypes, 0},
      Command{"getAllPluginsForRead", Action::allPluginsForRead, 0},
  };
};

// "initializePluginManager" reads the manager's location and one location per loader.
template <typename Build>
constexpr bool initializeReadsEveryLocation() {
  for (const auto& c : Build::commands) {
    if (c.action == Action::initialize) return c.arguments == static_cast<int>(1 + Build::loaderEntries.size());
  }
  return false;
}
static_assert(initializeReadsEveryLocation<AudioBuild>() && initializeReadsEveryLocation<VideoBuild>());

}  // namespace mediaquery
