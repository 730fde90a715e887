// Where the host's parts are, found from where libgw itself was loaded: the build tree and an
// installed tree share one layout, so no folder of either is written into the host.
#pragma once

#include <filesystem>

namespace gw {

// The folder libgw was loaded from: the platform libraries' folder.
std::filesystem::path libraryDir();

// The host's own module folder, the last one on the module path.
std::filesystem::path moduleDir();

// The folder of the media plugins installed with the host: audio/ and video/ hold the file
// plugins, stages/ the sample converters and the filter.
std::filesystem::path mediaPluginDir();

// The sample converters and the filter installed with the host, as the media modules'
// "initializePluginManager" takes them.
struct InstalledStages {
  std::filesystem::path converter1, converter2, filter;
};
InstalledStages installedStages();

}  // namespace gw
