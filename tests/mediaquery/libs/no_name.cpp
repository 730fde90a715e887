// A plugin of this host's descriptor version that describes itself wrongly: it has no name.
#include "lifetime_log.hpp"
#include "mediaioplugins/plugin_abi.hpp"

namespace {
const char* const extensions[] = {"nn", nullptr};
int canRead(const char*) { return 0; }
const MediaPluginDescriptor descriptor{mediaio::kPluginAbiVersion, nullptr, extensions, extensions, canRead};
}  // namespace

extern "C" [[gnu::visibility("default")]] const MediaPluginDescriptor* mediaioPluginDescriptor() { return &descriptor; }
