// PluginManager: every media plugin installed in one folder, loaded for as long as the manager
// lives, and the answers to "who reads this file" and "who writes this type".
#pragma once

#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "mediaioplugins/plugin_abi.hpp"
#include "plugload/shared_library.hpp"

namespace pluginmanager {

// A failure to build a manager. Thrown here and caught by type in modules built with hidden
// visibility, hence exported: one type identity across the libraries. name() is a short code;
// this manager throws only "PluginsNotFound": the location is no folder it can list, or the
// folder holds no usable plugin. what() says which, and why each library was skipped.
class [[gnu::visibility("default")]] Exception : public std::exception {
 public:
  Exception(std::string name, std::string detail);
  ~Exception() override;
  const char* name() const noexcept { return name_.c_str(); }
  const char* what() const noexcept override { return what_.c_str(); }

 private:
  std::string name_;
  std::string what_;
};

// One loaded plugin: its library and what its descriptor says.
class [[gnu::visibility("default")]] Plugin {
 public:
  Plugin(plugload::SharedLibrary library, const MediaPluginDescriptor& descriptor);
  const std::string& name() const noexcept { return name_; }
  const std::string& file() const noexcept { return library_.path(); }
  const std::vector<std::string>& readExtensions() const noexcept { return read_; }
  const std::vector<std::string>& writeExtensions() const noexcept { return write_; }
  bool reads() const noexcept { return descriptor_->canRead != nullptr || !read_.empty(); }
  bool canRead(const std::filesystem::path& file) const;  // by content

 private:
  plugload::SharedLibrary library_;
  const MediaPluginDescriptor* descriptor_;
  std::string name_;
  std::vector<std::string> read_;   // lower case
  std::vector<std::string> write_;  // lower case
};

// A library of the folder that is no plugin of this host, and why.
struct Skipped {
  std::string file;
  std::string reason;
};

// What a plugin folder holds: the plugins to use, and every other library file, each with why
// it is not used.
struct Folder {
  std::vector<Plugin> plugins;   // in file-name order
  std::vector<Skipped> skipped;  // in file-name order
};

// Loads every library of the folder `location`, in file-name order. Skipped: libraries that
// cannot be loaded, export no descriptor, have one of another version, no name, or file types
// to read without a probe, and copies of a plugin already there under the same name (the file
// named after the plugin wins, else the first). Throws "PluginsNotFound" only when `location`
// is no folder that can be listed; a folder without any plugin is no error here.
[[gnu::visibility("default")]] Folder loadFolder(const std::string& location);

}  // namespace pluginmanager

class [[gnu::visibility("default")]] PluginManager {
 public:
  // Loads every plugin in the folder `location` (see loadFolder; the others are in skipped()).
  // Throws "PluginsNotFound" when the location is no usable folder or holds no usable plugin.
  explicit PluginManager(std::string location);
  virtual ~PluginManager();
  PluginManager(const PluginManager&) = delete;
  PluginManager& operator=(const PluginManager&) = delete;

  const std::string& location() const noexcept { return location_; }
  const std::vector<pluginmanager::Plugin>& plugins() const noexcept { return plugins_; }
  const std::vector<pluginmanager::Skipped>& skipped() const noexcept { return skipped_; }

  // The first plugin that reads `file`: by its content when the file exists, else by its
  // extension (compared without regard to case). Null when none does.
  const pluginmanager::Plugin* pluginForRead(const std::filesystem::path& file) const;
  // The first plugin that writes files with the extension of `file`; null when none does.
  const pluginmanager::Plugin* pluginForWrite(const std::filesystem::path& file) const;
  // Every extension read (written) by some plugin, sorted, each once.
  std::vector<std::string> readableExtensions() const;
  std::vector<std::string> writeableExtensions() const;
  // The names of the plugins that read, sorted.
  std::vector<std::string> readerNames() const;

 private:
  std::string location_;
  std::vector<pluginmanager::Plugin> plugins_;
  std::vector<pluginmanager::Skipped> skipped_;
};

namespace mediaio {
// The extension of a file name, lower case, without the dot ("" when it has none).
std::string extensionOf(const std::filesystem::path& file);
}  // namespace mediaio
