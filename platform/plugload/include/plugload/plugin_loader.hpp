// PluginLoader: a library loaded from a location with one named entry resolved in it; the
// library stays loaded for as long as the loader lives.
#pragma once

#include <string>

#include "plugload/shared_library.hpp"

class [[gnu::visibility("default")]] PluginLoader {
 public:
  // Loads the library file at `location` and resolves `entryName`. Throws
  // VELTRA:plugload:cannotLoadLibrary or VELTRA:plugload:entryNotFound, naming what is missing;
  // a library whose entry is missing is closed again.
  PluginLoader(const std::string& location, const std::string& entryName);
  virtual ~PluginLoader();
  PluginLoader(const PluginLoader&) = delete;
  PluginLoader& operator=(const PluginLoader&) = delete;

  const std::string& location() const noexcept { return library_.path(); }
  const std::string& entryName() const noexcept { return entryName_; }
  void* entry() const noexcept { return entry_; }
  // The entry as a function of the type the caller knows it to have.
  template <typename Function>
  Function* entryAs() const noexcept {
    return reinterpret_cast<Function*>(entry_);
  }

 private:
  plugload::SharedLibrary library_;
  std::string entryName_;
  void* entry_;
};
