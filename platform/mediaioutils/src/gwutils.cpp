// The gwutils queries: the plugin manager's answers turned into host arrays.
#include "mediaioutils/gwutils.hpp"

#include <filesystem>
#include <string>
#include <vector>

#include "libqri18n/path.hpp"
#include "mediaioplugins/plugin_manager.hpp"

namespace gwutils {
namespace {

hvArray* textCell(const std::vector<std::string>& items) {
  if (items.empty()) return hvCreateCellMatrix(0, 0);
  hvArrayPtr cell(hvCreateCellMatrix(1, items.size()));
  for (std::size_t i = 0; i < items.size(); ++i) hvSetCell(cell.get(), i, hvCreateString(items[i]));
  return cell.release();
}

hvArray* pluginName(const pluginmanager::Plugin* plugin) { return hvCreateString(plugin ? plugin->name() : ""); }

std::filesystem::path filePath(const hvArray* fileName) {
  return make_native_access_form(make_native_form(get_ustring(fileName), true));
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
