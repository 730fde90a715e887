// One loaded media plugin: its extensions read once from the descriptor, and its probe.
#include <algorithm>
#include <cctype>

#include "mediaioplugins/plugin_manager.hpp"

namespace pluginmanager {
namespace {

// Drops one leading dot and lowers the case, so ".TIF" and "tif" compare equal. The unsigned char
// parameter matters: tolower is undefined for negative values.
std::string normalized(std::string_view extension) {
  if (extension.starts_with('.')) extension.remove_prefix(1);
  std::string lower(extension);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  return lower;
}

// A null list gives no extensions, and entries that are empty or just "." are dropped.
std::vector<std::string> extensionList(const char* const* list) {
  std::vector<std::string> extensions;
  for (; list && *list; ++list) {
    if (std::string e = normalized(*list); !e.empty()) extensions.push_back(std::move(e));
  }
  return extensions;
}

}  // namespace

// descriptor_ points into the library, so library_ must stay loaded as long as it is used. The
// name must not be null here.
Plugin::Plugin(plugload::SharedLibrary library, const MediaPluginDescriptor& descriptor)
    : library_(std::move(library)),
      descriptor_(&descriptor),
      name_(descriptor.name),
      read_(extensionList(descriptor.readExtensions)),
      write_(extensionList(descriptor.writeExtensions)) {}

bool Plugin::canRead(const std::filesystem::path& file) const {
  return descriptor_->canRead != nullptr && descriptor_->canRead(file.c_str()) != 0;
}

}  // namespace pluginmanager

namespace mediaio {

// "scan.tar.GZ" gives "gz"; ".profile" gives "", as a leading dot starts no extension.
std::string extensionOf(const std::filesystem::path& file) {
  const std::string extension = file.extension().string();
  return extension.empty() ? std::string() : pluginmanager::normalized(extension);
}

}  // namespace mediaio
