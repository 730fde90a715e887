// The host's folders, relative to the one libgw was loaded from.
#include "libgw/layout.hpp"

#include <dlfcn.h>

namespace gw {

std::filesystem::path libraryDir() {
  static const std::filesystem::path dir = [] {
    Dl_info info{};
    // Any address inside this library names its file; it is always loaded, so this cannot fail.
    if (dladdr(reinterpret_cast<const void*>(&libraryDir), &info) == 0 || !info.dli_fname)
      return std::filesystem::path();
    std::error_code ec;
    const auto file = std::filesystem::absolute(info.dli_fname, ec);
    return (ec ? std::filesystem::path(info.dli_fname) : file).lexically_normal().parent_path();
  }();
  return dir;
}

std::filesystem::path moduleDir() { return libraryDir() / VELTRA_LAYOUT_MODULES; }

std::filesystem::path mediaPluginDir() { return libraryDir() / VELTRA_LAYOUT_PLUGINS; }

InstalledStages installedStages() {
  const auto stages = mediaPluginDir() / "stages";
  return {stages / "int16tofloat.so", stages / "floattoint16.so", stages / "dcblock.so"};
}

}  // namespace gw
