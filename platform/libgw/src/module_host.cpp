// Loading modules, calling their entry point, and the call boundary where every way out of a
// module becomes an error the caller sees.
#include "libgw/module_host.hpp"

#include <cxxabi.h>
#include <dlfcn.h>

#include <algorithm>
#include <system_error>

#include "caller.hpp"
#include "libgw/gw.hpp"
#include "libgw/messages.hpp"
#include "libqrfl/exception.hpp"
#include "plugload/shared_library.hpp"

namespace gw {
namespace {

struct LibraryCloser {
  void operator()(void* handle) const noexcept { dlclose(handle); }
};
using Library = std::unique_ptr<void, LibraryCloser>;

std::string dlErrorText() {
  const char* text = dlerror();
  return text ? text : "unknown error";
}

struct Probe {
  Library library;
  gw::EntryPoint* entry = nullptr;
  std::uint32_t version = 0;
  std::uint32_t flags = 0;
};

// Opens a module file and reads its API version. Raises when the file is no module. `file` is
// always a path with a folder (see searchFolders), so the dynamic loader opens that file and
// never looks for the name on the system's library path.
Probe probe(const std::filesystem::path& file) {
  Probe p;
  if (const std::string problem = plugload::writableByOthers(file.string()); !problem.empty()) {
    raiseCannotLoadModule(file.string(), problem);
  }
  dlerror();
  p.library.reset(dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL));
  if (!p.library) raiseCannotLoadModule(file.string(), dlErrorText());
  auto* version = reinterpret_cast<ApiVersionExport*>(dlsym(p.library.get(), "gwfilerequiredapiversion"));
  if (!version) raiseCannotLoadModule(file.string(), std::string("it has no gwfilerequiredapiversion export"));
  version(&p.version, &p.flags);
  p.entry = reinterpret_cast<EntryPoint*>(dlsym(p.library.get(), "gwFunction"));
  if (!p.entry) raiseCannotLoadModule(file.string(), std::string("it has no gwFunction export"));
  return p;
}

bool compatible(const Probe& p) { return p.version == kRequiredApiVersion && p.flags == kRequiredApiFlags; }

// The folders to search, as absolute paths: an empty entry names no folder (it would mean the
// current one, and a bare file name there the system's library path).
std::vector<std::filesystem::path> searchFolders(std::vector<std::filesystem::path> folders) {
  std::erase_if(folders, [](const std::filesystem::path& f) { return f.empty(); });
  for (auto& folder : folders) {
    std::error_code ec;
    if (auto absolute = std::filesystem::absolute(folder, ec); !ec) folder = std::move(absolute);
  }
  return folders;
}

// Restores the warning recorder when a call ends, however it ends.
struct WarningRecorder {
  explicit WarningRecorder(std::vector<qrfl::Warning>& into) {
    qrfl::pushWarningHandler([&into](const qrfl::Warning& w) { into.push_back(w); });
  }
  ~WarningRecorder() { qrfl::popWarningHandler(); }
  WarningRecorder(const WarningRecorder&) = delete;
  WarningRecorder& operator=(const WarningRecorder&) = delete;
};

}  // namespace

struct ModuleHost::Module {
  std::filesystem::path file;
  Library library;
  EntryPoint* entry = nullptr;
  detail::LockCount lock;
};

ModuleHost& ModuleHost::instance() {
  static ModuleHost host;
  return host;
}

ModuleHost::ModuleHost() : path_(searchFolders(modulePath())) {}

ModuleHost::~ModuleHost() {
  // A locked module may still have work queued that runs its code; the loader unmaps it at exit.
  for (auto& [name, module] : modules_) {
    if (module->lock.locks > 0) static_cast<void>(module->library.release());
  }
}

void ModuleHost::setModulePath(std::vector<std::filesystem::path> folders) {
  path_ = searchFolders(std::move(folders));
}

void ModuleHost::load(std::string_view name) { loaded(name); }

ModuleHost::Module& ModuleHost::loaded(std::string_view name) {
  if (const auto it = modules_.find(name); it != modules_.end()) return *it->second;
  // The first file on the path that loads as a module of this API is the module; one that does
  // not is skipped with a warning, and the search goes on.
  std::vector<std::pair<std::filesystem::path, qrfl::HostError>> skipped;
  std::optional<Probe> found;
  std::filesystem::path file;
  // A name with a folder part (or a NUL) would name a file outside every folder of the path.
  const bool plainName = name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
  for (const auto& folder : path_) {
    if (!plainName) break;
    std::error_code ec;
    const auto candidate = folder / moduleFileName(name);
    if (!std::filesystem::is_regular_file(candidate, ec)) continue;
    try {
      Probe p = probe(candidate);
      if (!compatible(p)) {
        raiseIncompatibleModule(std::string(name), std::uint64_t{p.version}, std::uint64_t{p.flags},
                                std::uint64_t{kRequiredApiVersion}, std::uint64_t{kRequiredApiFlags});
      }
      found = std::move(p);
      file = candidate;
      break;
    } catch (const qrfl::HostError& e) {
      skipped.emplace_back(candidate, e);
    }
  }
  if (!found && !skipped.empty()) throw skipped.front().second;
  if (!found) {
    std::string folders;
    for (const auto& folder : path_) folders += (folders.empty() ? "" : ":") + folder.string();
    raiseModuleNotFound(std::string(name), folders.empty() ? std::string("empty") : folders);
  }
  for (const auto& [skippedFile, why] : skipped) {
    warnModuleSkipped(skippedFile.string(), why.message, file.string());
  }
  auto module = std::make_unique<Module>();
  module->file = file;
  module->library = std::move(found->library);
  module->entry = found->entry;
  module->lock.module = std::string(name);
  return *modules_.emplace(std::string(name), std::move(module)).first->second;
}

CallResult ModuleHost::call(std::string_view name, int outCount, std::span<const hvArray* const> inputs) {
  CallResult result;
  try {
    result.outputs = callRecorded(name, outCount, inputs, result.warnings);
  } catch (qrfl::HostError& e) {
    // What the call warned before it failed reaches the caller with the error.
    e.warnings = std::move(result.warnings);
    throw;
  }
  return result;
}

std::vector<hvArrayPtr> ModuleHost::callRecorded(std::string_view name, int outCount,
                                                 std::span<const hvArray* const> inputs,
                                                 std::vector<qrfl::Warning>& warnings) {
  std::vector<hvArrayPtr> outputs;
  WarningRecorder recorder(warnings);  // loading may warn too
  Module& module = loaded(name);
  std::vector<const hvArray*> in(inputs.begin(), inputs.end());
  // Numeric hosts always give a module room for one result, even when none is asked for.
  std::vector<hvArray*> out(static_cast<std::size_t>(std::max(outCount, 1)), nullptr);
  detail::CallerScope caller(&module.lock);
  try {
    hv::CallFrame frame;
    module.entry(outCount, out.data(), static_cast<int>(in.size()), in.data());
    const std::size_t kept = outCount > 0 ? static_cast<std::size_t>(outCount) : (out[0] ? 1 : 0);
    for (std::size_t i = 0; i < kept; ++i) outputs.emplace_back(frame.release(out[i]));
  } catch (const qrfl::HostError&) {
    throw;
  } catch (const qrfl::IMsgIDException& e) {
    throw qrfl::HostError{e.get_error_id(), e.what(), e.getBaseMsgID().arguments};
  } catch (const std::exception& e) {
    throw qrfl::HostError{{}, e.what(), {}};
  } catch (abi::__forced_unwind&) {
    throw;  // the thread is being ended (pthread_exit, or Python's end of a daemon thread)
  } catch (...) {
    throw qrfl::HostError{{}, "Module \"" + std::string(name) + "\" failed with an error of unknown type.", {}};
  }
  return outputs;
}

void ModuleHost::clear() {
  std::erase_if(modules_, [](const auto& entry) { return entry.second->lock.locks == 0; });
}

bool ModuleHost::isLoaded(std::string_view name) const { return modules_.find(name) != modules_.end(); }

int ModuleHost::lockCount(std::string_view name) const {
  const auto it = modules_.find(name);
  return it == modules_.end() ? 0 : it->second->lock.locks;
}

std::vector<ModuleInfo> ModuleHost::available() const {
  std::vector<ModuleInfo> found;
  for (const auto& folder : path_) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
      if (entry.path().extension() != ".so") continue;
      ModuleInfo info{entry.path().stem().string(), entry.path(), {}, {}, {}};
      try {
        const Probe p = probe(entry.path());
        info.version = p.version;
        info.flags = p.flags;
        if (!compatible(p)) info.problem = "incompatible API version";
      } catch (const qrfl::HostError& e) {
        info.problem = e.message;
      }
      // As load() picks: the first usable file of a name, else the first file of that name.
      const auto same =
          std::find_if(found.begin(), found.end(), [&](const ModuleInfo& m) { return m.name == info.name; });
      if (same == found.end()) {
        found.push_back(std::move(info));
      } else if (!same->problem.empty() && info.problem.empty()) {
        *same = std::move(info);
      }
    }
  }
  std::sort(found.begin(), found.end(), [](const ModuleInfo& a, const ModuleInfo& b) { return a.name < b.name; });
  return found;
}

}  // namespace gw
