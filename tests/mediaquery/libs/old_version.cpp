// A plugin built for another descriptor version: only its first field may be read.
#include <cstdint>

#include "lifetime_log.hpp"
#include "mediaioplugins/plugin_abi.hpp"

namespace {
// A layout this host does not know, behind the version number every layout starts with.
struct FutureDescriptor {
  std::uint32_t abiVersion;
  const char* somethingNew;
};
const FutureDescriptor descriptor{mediaio::kPluginAbiVersion + 1, "not a name"};
}  // namespace

extern "C" [[gnu::visibility("default")]] const MediaPluginDescriptor* mediaioPluginDescriptor() {
  return reinterpret_cast<const MediaPluginDescriptor*>(&descriptor);
}
