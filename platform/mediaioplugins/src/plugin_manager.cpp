// PluginManager: finding the plugins in a folder, checking what each library says it is, and
// answering the queries over them.
#include "mediaioplugins/plugin_manager.hpp"

#include <algorithm>
#include <system_error>

#include "plugload/lifetime.hpp"

namespace {

namespace fs = std::filesystem;
using pluginmanager::Exception;

// The library files of the folder, in file-name order, so that the first plugin to answer is
// always the same one.
std::vector<fs::path> libraryFiles(const std::string& location) {
  std::error_code ec;
  const auto status = fs::status(location, ec);
  if (!fs::exists(status)) throw Exception("PluginsNotFound", "the plugin folder \"" + location + "\" does not exist");
  if (!fs::is_directory(status)) throw Exception("LocationNotAFolder", "\"" + location + "\" is not a folder");
  std::vector<fs::path> files;
  fs::directory_iterator it(location, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    if (it->path().extension() == ".so" && it->is_regular_file(ec)) files.push_back(it->path());
  }
  if (ec) throw Exception("LocationUnreadable", "the plugin folder \"" + location + "\" cannot be read: " + ec.message());
  std::sort(files.begin(), files.end());
  return files;
}

std::vector<std::string> sortedUnique(std::vector<std::string> items) {
  std::sort(items.begin(), items.end());
  items.erase(std::unique(items.begin(), items.end()), items.end());
  return items;
}

bool contains(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

}  // namespace

PluginManager::PluginManager(std::string location) : location_(std::move(location)) {
  for (const auto& file : libraryFiles(location_)) {
    std::string problem;
    auto library = plugload::SharedLibrary::tryOpen(file.string(), problem);
    if (!library) {
      skipped_.push_back({file.string(), problem});
      continue;
    }
    auto* describe = reinterpret_cast<MediaPluginDescriptorFunction*>(library->symbol(mediaio::kDescriptorEntry));
    const MediaPluginDescriptor* descriptor = describe ? describe() : nullptr;
    if (!descriptor) {
      skipped_.push_back({file.string(), std::string("it exports no ") + mediaio::kDescriptorEntry});
      continue;  // the library closes here
    }
    if (descriptor->abiVersion != mediaio::kPluginAbiVersion) {
      skipped_.push_back({file.string(), "its descriptor has version " + std::to_string(descriptor->abiVersion) +
                                             ", this host reads version " + std::to_string(mediaio::kPluginAbiVersion)});
      continue;
    }
    // A library of this host's version that describes itself wrongly is broken, not foreign.
    if (!descriptor->name || !*descriptor->name) throw Exception("InvalidPlugin", "the plugin " + file.string() + " has no name");
    if (!descriptor->canRead && descriptor->readExtensions && *descriptor->readExtensions) {
      throw Exception("InvalidPlugin", "the plugin " + file.string() + " reads file types but has no probe");
    }
    for (const auto& other : plugins_) {
      if (other.name() == descriptor->name) {
        throw Exception("DuplicatePlugin", "the plugins " + other.file() + " and " + file.string() + " are both named \"" +
                                               descriptor->name + "\"");
      }
    }
    plugins_.emplace_back(std::move(*library), *descriptor);
  }
  if (plugins_.empty()) {
    std::string detail = "the folder \"" + location_ + "\" holds no media plugin";
    for (const auto& s : skipped_) detail += "; " + s.file + " was skipped: " + s.reason;
    throw Exception("PluginsNotFound", detail);
  }
  plugload::noteLifetime(plugload::Lifetime::built, "PluginManager", location_);
}

PluginManager::~PluginManager() { plugload::noteLifetime(plugload::Lifetime::destroyed, "PluginManager", location_); }

const pluginmanager::Plugin* PluginManager::pluginForRead(const fs::path& file) const {
  std::error_code ec;
  if (fs::is_regular_file(file, ec)) {
    for (const auto& p : plugins_) {
      if (p.canRead(file)) return &p;
    }
    return nullptr;
  }
  const std::string extension = mediaio::extensionOf(file);
  if (extension.empty()) return nullptr;
  for (const auto& p : plugins_) {
    if (contains(p.readExtensions(), extension)) return &p;
  }
  return nullptr;
}

const pluginmanager::Plugin* PluginManager::pluginForWrite(const fs::path& file) const {
  const std::string extension = mediaio::extensionOf(file);
  if (extension.empty()) return nullptr;
  for (const auto& p : plugins_) {
    if (contains(p.writeExtensions(), extension)) return &p;
  }
  return nullptr;
}

std::vector<std::string> PluginManager::readableExtensions() const {
  std::vector<std::string> all;
  for (const auto& p : plugins_) all.insert(all.end(), p.readExtensions().begin(), p.readExtensions().end());
  return sortedUnique(std::move(all));
}

std::vector<std::string> PluginManager::writeableExtensions() const {
  std::vector<std::string> all;
  for (const auto& p : plugins_) all.insert(all.end(), p.writeExtensions().begin(), p.writeExtensions().end());
  return sortedUnique(std::move(all));
}

std::vector<std::string> PluginManager::readerNames() const {
  std::vector<std::string> names;
  for (const auto& p : plugins_) {
    if (p.reads()) names.push_back(p.name());
  }
  return sortedUnique(std::move(names));
}
