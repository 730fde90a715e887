// The host's side of the extension library: finding, loading, calling and unloading modules.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "libhv/hv.hpp"
#include "libqrfl/host_error.hpp"

namespace gw {

// What a caller gets back from a module call that succeeded.
struct CallResult {
  std::vector<hvArrayPtr> outputs;  // one per requested output; null where the module left none
  std::vector<qrfl::Warning> warnings;
};

// A module file found on the module path.
struct ModuleInfo {
  std::string name;
  std::filesystem::path file;
  std::optional<std::uint32_t> version;  // what gwfilerequiredapiversion reported, if it loads
  std::optional<std::uint32_t> flags;
  std::string problem;  // why it cannot be loaded, empty when it can
};

// The file name of module `name` in a module folder.
std::string moduleFileName(std::string_view name);

// The module path: the folders given, then those of VELTRA_MODULE_PATH (colon-separated),
// then the host's own module folder (gw::moduleDir).
std::vector<std::filesystem::path> modulePath(const std::vector<std::filesystem::path>& given = {});

// The process's one module host.
class ModuleHost {
 public:
  static ModuleHost& instance();

  // Empty entries are dropped and the others made absolute: a module is only ever loaded from a
  // file of a folder on the path, never from the current folder or the system's library path.
  void setModulePath(std::vector<std::filesystem::path> folders);
  const std::vector<std::filesystem::path>& modulePathFolders() const { return path_; }

  // Loads `name` if it is not loaded, from the first file of that name on the path that is a
  // module of this host's API; each file before it that is not is skipped with the warning
  // "VELTRA:gw:moduleSkipped". Raises (throws qrfl::HostError) "VELTRA:gw:moduleNotFound", or,
  // when no file of that name is usable, the first one's "VELTRA:gw:cannotLoadModule" or
  // "VELTRA:gw:incompatibleModule".
  void load(std::string_view name);

  // Calls the module's gwFunction with `inputs` and `outCount` output slots. Arrays the module
  // created and did not return are destroyed; every way out of the module (host error, typed
  // error, other exception) arrives as a qrfl::HostError, carrying the warnings given before.
  CallResult call(std::string_view name, int outCount, std::span<const hvArray* const> inputs);

  // Unloads every module whose lock count is zero; locked modules stay loaded.
  void clear();

  bool isLoaded(std::string_view name) const;
  int lockCount(std::string_view name) const;  // 0 for a module that is not loaded
  // Every module on the path, probed: per name the file load() would use, else the first one.
  std::vector<ModuleInfo> available() const;

  ~ModuleHost();

 private:
  ModuleHost();
  struct Module;
  Module& loaded(std::string_view name);
  // The call itself, its warnings recorded into `warnings` as they come.
  std::vector<hvArrayPtr> callRecorded(std::string_view name, int outCount, std::span<const hvArray* const> inputs,
                                       std::vector<qrfl::Warning>& warnings);

  std::vector<std::filesystem::path> path_;
  std::map<std::string, std::unique_ptr<Module>, std::less<>> modules_;
};

}  // namespace gw
