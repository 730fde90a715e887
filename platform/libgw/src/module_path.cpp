// Where the host looks for modules.
#include <cstdlib>
#include <string_view>

#include "libgw/layout.hpp"
#include "libgw/module_host.hpp"

namespace gw {

std::string moduleFileName(std::string_view name) { return std::string(name) + ".so"; }

std::vector<std::filesystem::path> modulePath(const std::vector<std::filesystem::path>& given) {
  std::vector<std::filesystem::path> folders = given;
  auto addList = [&folders](std::string_view list) {
    while (!list.empty()) {
      const auto colon = list.find(':');
      // "a::b" gives a and b: the empty entry between the colons is dropped.
      if (const auto folder = list.substr(0, colon); !folder.empty()) folders.emplace_back(folder);
      // Without this stop, npos + 1 wraps to 0 and the last folder would be added forever.
      if (colon == std::string_view::npos) break;
      list.remove_prefix(colon + 1);
    }
  };
  if (const char* env = std::getenv("VELTRA_MODULE_PATH")) addList(env);
  // Comes last, so a usable module of the same name in an earlier folder wins in load().
  folders.push_back(moduleDir());
  return folders;
}

}  // namespace gw
