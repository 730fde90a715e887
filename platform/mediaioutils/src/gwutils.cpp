// The gwutils queries: the plugin manager's answers turned into host arrays.
#include "mediaioutils/gwutils.hpp"

#include <filesystem>
#include <string>
#include <vector>

#include "libqri18n/path.hpp"
#include "mediaioplugins/plugin_manager.hpp"
#include "mediaioutils/messages.hpp"

namespace gwutils {
namespace {

hvArray* textCell(const std::vector<std::string>& items) {
  if (items.empty()) return hvCreateCellMatrix(0, 0);
  hvArrayPtr cell(hvCreateCellMatrix(1, items.size()));
  for (std::size_t i = 0; i < items.size(); ++i) hvSetCell(cell.get(), i, hvCreateString(items[i]));
  return cell.release();
}

hvArray* pluginName(const pluginmanager::Plugin* plugin) { return hvCreateString(plugin ? plugin->name() : ""); }

// A name the system would take for another one (cut at a NUL, an unpaired surrogate without a
// UTF-8 form: "v.mp4\0.xyz" would be probed as "v.mp4") is refused.
std::filesystem::path filePath(const hvArray* fileName) {
  const std::u16string name = get_ustring(fileName);
  if (const char* problem = native_path_problem(name)) {
    std::u16string shown;
    for (const char16_t c : name) shown += c == u'\0' ? std::u16string(u"\\0") : std::u16string(1, c);
    mediaioutils::throwFileNameNotExact(std::move(shown), problem);
  }
  return make_native_access_form(make_native_form(name, true));
}

}  // namespace

hvArray* getPluginForRead(PluginManager* manager, const hvArray* fileName) {
  if (!manager) return hvCreateString("");
  return pluginName(manager->pluginForRead(filePath(fileName)));
}

hvArray* getPluginForWrite(PluginManager* manager, const hvArray* fileName) {
  if (!manager) return hvCreateString("");
  return pluginName(manager->pluginForWrite(filePath(fileName)));
}

hvArray* getReadableFileTypes(PluginManager* manager) {
  return textCell(manager ? manager->readableExtensions() : std::vector<std::string>{});
}

hvArray* getWriteableFileTypes(PluginManager* manager) {
  return textCell(manager ? manager->writeableExtensions() : std::vector<std::string>{});
}

hvArray* getAllPluginsForRead(PluginManager* manager) {
  return textCell(manager ? manager->readerNames() : std::vector<std::string>{});
}

}  // namespace gwutils
