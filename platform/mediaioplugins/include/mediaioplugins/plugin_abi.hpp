// What a media plugin library exports: one C function returning the plugin's descriptor. The
// manager reads the version first and uses nothing else of a descriptor of another version.
#pragma once

#include <cstdint>

extern "C" {

struct MediaPluginDescriptor {
  std::uint32_t abiVersion;            // mediaio::kPluginAbiVersion
  const char* name;                    // short, unique among the installed plugins
  const char* const* readExtensions;   // null-terminated list, without the dot; null for none
  const char* const* writeExtensions;  // likewise
  // Nonzero when the plugin reads the file at `path` (UTF-8), judged by its content. Must not
  // throw; may be null for a plugin that reads nothing.
  int (*canRead)(const char* path);
};

// The exported function, named mediaio::kDescriptorEntry. The descriptor lives as long as the library.
using MediaPluginDescriptorFunction = const MediaPluginDescriptor*();
}

namespace mediaio {
inline constexpr std::uint32_t kPluginAbiVersion = 1;
inline constexpr char kDescriptorEntry[] = "mediaioPluginDescriptor";
}  // namespace mediaio
