// An open shared library, closed when the object goes: the one owner of a dlopen handle.
#pragma once

#include <memory>
#include <optional>
#include <string>

namespace plugload {

// Why the library file at `path` must not be loaded even though it would load: any user may
// change it (it is writable by all), put a file of its name beside it (its folder is writable by
// all) or swap a folder on its way for another (a folder above it is writable by all and not
// sticky). Empty when none may; also when the file cannot be found, which the loader then says.
[[gnu::visibility("default")]] std::string writableByOthers(const std::string& path);

class [[gnu::visibility("default")]] SharedLibrary {
 public:
  // Opens the library file at `path` (a relative path is taken from the current folder, never
  // looked up on the system's library path), unless it is writableByOthers. Throws
  // VELTRA:plugload:cannotLoadLibrary.
  static SharedLibrary open(const std::string& path);
  // Same, but says why in `problem` instead of throwing.
  static std::optional<SharedLibrary> tryOpen(const std::string& path, std::string& problem);

  // The address of an exported symbol, null when the library has none of that name.
  void* symbol(const char* name) const noexcept;
  const std::string& path() const noexcept { return path_; }

 private:
  struct Closer {
    void operator()(void* handle) const noexcept;
  };
  SharedLibrary(std::unique_ptr<void, Closer> handle, std::string path);

  std::unique_ptr<void, Closer> handle_;
  std::string path_;
};

}  // namespace plugload
