// PluginLoader: load, resolve, keep.
#include "plugload/plugin_loader.hpp"

#include "plugload/lifetime.hpp"
#include "plugload/messages.hpp"

namespace {

// Building a loader opens the library, looks the entry up in it and only then reports the build. A
// null lookup throws, which closes the library again and leaves neither a built nor a destroyed
// event.
void* resolve(const plugload::SharedLibrary& library, const std::string& entryName) {
  void* entry = library.symbol(entryName.c_str());
  if (!entry) plugload::throwEntryNotFound(entryName, library.path());
  return entry;
}

}  // namespace

PluginLoader::PluginLoader(const std::string& location, const std::string& entryName)
    : library_(plugload::SharedLibrary::open(location)), entryName_(entryName), entry_(resolve(library_, entryName)) {
  plugload::noteLifetime(plugload::Lifetime::built, "PluginLoader", location);
}

PluginLoader::~PluginLoader() {
  // Members outlive this body, so the path is still readable here and the library still open.
  plugload::noteLifetime(plugload::Lifetime::destroyed, "PluginLoader", library_.path());
}
