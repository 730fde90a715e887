// PluginManager: finding the plugins in a folder, checking what each library says it is, and
// answering the queries over them.
#include "mediaioplugins/plugin_manager.hpp"

#include <algorithm>
#include <system_error>

#include "plugload/lifetime.hpp"

namespace {

namespace fs = std::filesystem;
using pluginmanager::Exception;
using pluginmanager::Plugin;
using pluginmanager::Skipped;

// The library files of the folder, in file-name order, so that the first plugin to answer is
// always the same one. A location that is no folder the manager can list has no plugins.
std::vector<fs::path> libraryFiles(const std::string& location) {
  // The error-code overloads are used so that a missing or unreadable folder ends in a
  // PluginsNotFound with a plain text instead of a filesystem_error from the library.
  std::error_code ec;
  const auto status = fs::status(location, ec);
  if (!fs::exists(status)) throw Exception("PluginsNotFound", "the plugin folder \"" + location + "\" does not exist");
  if (!fs::is_directory(status))
    throw Exception("PluginsNotFound", "the plugin location \"" + location + "\" is not a folder");
  std::vector<fs::path> files;
  fs::directory_iterator it(location, ec);
  // Each increment sets `ec` anew, so an error from asking about one entry (a dangling link, say)
  // only leaves that entry out. An error of the listing itself ends the loop and is still there
  // for the check below.
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    // The match is on the last extension and is case-sensitive: "a.so" is taken, "a.so.1" and
    // "a.SO" are not.
    if (it->path().extension() == ".so" && it->is_regular_file(ec)) files.push_back(it->path());
  }
  if (ec) throw Exception("PluginsNotFound", "the plugin folder \"" + location + "\" cannot be read: " + ec.message());
  // A directory is listed in no particular order, and the order made here becomes the order of the
  // plugins.
  std::sort(files.begin(), files.end());
  return files;
}

// Why a library with this descriptor is no plugin of this host, or "" when it is one.
std::string problemOf(const MediaPluginDescriptor* descriptor) {
  // Null covers both a library without the entry and one whose entry returned null.
  if (!descriptor) return std::string("it exports no ") + mediaio::kDescriptorEntry;
  // The version is compared before any other field is read, as a descriptor of another version
  // need not have the same fields in the same places.
  if (descriptor->abiVersion != mediaio::kPluginAbiVersion) {
    return "its descriptor has version " + std::to_string(descriptor->abiVersion) + ", this host reads version " +
           std::to_string(mediaio::kPluginAbiVersion);
  }
  if (!descriptor->name || !*descriptor->name) return "its descriptor has no name";
  // pluginForRead asks the probe about files that exist, so extensions alone are not enough. A
  // plugin that only writes passes with neither.
  if (!descriptor->canRead && descriptor->readExtensions && *descriptor->readExtensions) {
    return "it reads file types but has no probe";
  }
  return {};
}

// Of two libraries describing the same plugin, the one in the file named after the plugin (a
// copy kept beside it, "sndfile-old.so", is the stray one), else the first in file-name order.
bool preferred(const Plugin& a, const Plugin& b) {
  // For the plugin "sndfile", "sndfile.so" wins over "sndfile-old.so", although "-" sorts before
  // "." and plain file-name order would pick the old copy.
  const bool aNamed = fs::path(a.file()).stem() == a.name();
  const bool bNamed = fs::path(b.file()).stem() == b.name();
  return aNamed != bNamed ? aNamed : a.file() < b.file();
}

std::vector<std::string> sortedUnique(std::vector<std::string> items) {
  // std::unique drops only neighbouring duplicates, so the sort has to come first.
  std::sort(items.begin(), items.end());
  items.erase(std::unique(items.begin(), items.end()), items.end());
  return items;
}

bool contains(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

}  // namespace

namespace pluginmanager {

// Works in passes: open and check every library, find the duplicates among those that passed, then
// move the winners out. A library that fails is recorded in `skipped` with its reason and never
// stops the others.
Folder loadFolder(const std::string& location) {
  Folder folder;
  std::vector<Plugin> candidates;
  for (const auto& file : libraryFiles(location)) {
    std::string problem;
    auto library = plugload::SharedLibrary::tryOpen(file.string(), problem);
    if (!library) {
      folder.skipped.push_back({file.string(), problem});
      continue;
    }
    auto* describe = reinterpret_cast<MediaPluginDescriptorFunction*>(library->symbol(mediaio::kDescriptorEntry));
    const MediaPluginDescriptor* descriptor = describe ? describe() : nullptr;
    if (problem = problemOf(descriptor); !problem.empty()) {
      folder.skipped.push_back({file.string(), problem});
      continue;  // the library closes here
    }
    // The library moves into the candidate along with its descriptor, so it stays open after this
    // pass of the loop.
    candidates.emplace_back(std::move(*library), *descriptor);
  }
  // Every candidate looks for the best one of its name, so all the losers of a group name the same
  // winner. Nothing is moved out of `candidates` until this loop is done, because `best` points
  // into it and the names are still compared.
  for (const auto& candidate : candidates) {
    const Plugin* best = &candidate;
    for (const auto& other : candidates) {
      if (other.name() == candidate.name() && preferred(other, *best)) best = &other;
    }
    if (best != &candidate) {
      folder.skipped.push_back({candidate.file(), "the plugin \"" + candidate.name() + "\" is " + best->file()});
    }
  }
  for (auto& candidate : candidates) {
    // The file path identifies a candidate, since two files of one folder cannot share it; the
    // name would also match the winner.
    const bool stray = std::any_of(folder.skipped.begin(), folder.skipped.end(),
                                   [&](const Skipped& s) { return s.file == candidate.file(); });
    if (!stray) folder.plugins.push_back(std::move(candidate));
  }
  // The list was filled in two passes, failed libraries first and duplicates after, so it needs
  // sorting to be in file-name order.
  std::sort(folder.skipped.begin(), folder.skipped.end(),
            [](const Skipped& a, const Skipped& b) { return a.file < b.file; });
  return folder;  // the strays' libraries close with `candidates`
}

}  // namespace pluginmanager

PluginManager::PluginManager(std::string location) : location_(std::move(location)) {
  pluginmanager::Folder folder = pluginmanager::loadFolder(location_);
  // A folder whose libraries were all skipped counts as empty too, and the reasons go into the
  // message because no manager will exist to be asked for them.
  if (folder.plugins.empty()) {
    std::string detail = "the folder \"" + location_ + "\" holds no media plugin";
    for (const auto& s : folder.skipped) detail += "; " + s.file + " was skipped: " + s.reason;
    throw Exception("PluginsNotFound", detail);
  }
  plugins_ = std::move(folder.plugins);
  skipped_ = std::move(folder.skipped);
  // Noted last: a constructor that throws notes nothing, and its destructor does not run, so built
  // and destroyed stay paired.
  plugload::noteLifetime(plugload::Lifetime::built, "PluginManager", location_);
}
PluginManager::~PluginManager() { plugload::noteLifetime(plugload::Lifetime::destroyed, "PluginManager", location_); }

// The pointer returned here and by pluginForWrite points into `plugins_`, so it must not outlive
// the manager.
const pluginmanager::Plugin* PluginManager::pluginForRead(const fs::path& file) const {
  std::error_code ec;
  if (fs::is_regular_file(file, ec)) {
    for (const auto& p : plugins_) {
      if (p.canRead(file)) return &p;
    }
    // There is no fallback to the extension for a file that exists: a "song.wav" that every probe
    // turns down gets no plugin, even if one lists "wav".
    return nullptr;
  }
  const std::string extension = mediaio::extensionOf(file);
  if (extension.empty()) return nullptr;
  for (const auto& p : plugins_) {
    if (contains(p.readExtensions(), extension)) return &p;
  }
  return nullptr;
}

// Goes by the extension alone, as the file to write need not exist yet. When two plugins write the
// same extension, the one earlier in file-name order gets it.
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

// loadFolder keeps one plugin per name, so what matters here is the sorting: file-name order need
// not be name order.
std::vector<std::string> PluginManager::readerNames() const {
  std::vector<std::string> names;
  for (const auto& p : plugins_) {
    if (p.reads()) names.push_back(p.name());
  }
  return sortedUnique(std::move(names));
}
