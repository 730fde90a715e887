// A plugin whose descriptor function fails with the manager's own exception, under a name of its
// own: the one way a manager build ends in another failure than "PluginsNotFound".
#include "lifetime_log.hpp"
#include "mediaioplugins/plugin_abi.hpp"
#include "mediaioplugins/plugin_manager.hpp"

extern "C" [[gnu::visibility("default")]] const MediaPluginDescriptor* mediaioPluginDescriptor() {
  throw pluginmanager::Exception("DescriptorFailed", "the test plugin failed on purpose");
}
