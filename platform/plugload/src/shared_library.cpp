// Opening and closing shared libraries with the dynamic loader.
#include "plugload/shared_library.hpp"

#include <dlfcn.h>

#include <filesystem>

#include "plugload/messages.hpp"

namespace plugload {
namespace {

// dlopen searches the library path for a name without a slash; a location is always a file.
std::string filePath(const std::string& path) {
  if (path.find('/') != std::string::npos) return path;
  return "./" + path;
}

}  // namespace

void SharedLibrary::Closer::operator()(void* handle) const noexcept { dlclose(handle); }

SharedLibrary::SharedLibrary(std::unique_ptr<void, Closer> handle, std::string path)
    : handle_(std::move(handle)), path_(std::move(path)) {}

std::optional<SharedLibrary> SharedLibrary::tryOpen(const std::string& path, std::string& problem) {
  dlerror();
  std::unique_ptr<void, Closer> handle(dlopen(filePath(path).c_str(), RTLD_NOW | RTLD_LOCAL));
  if (!handle) {
    const char* reason = dlerror();
    problem = reason ? reason : "the dynamic loader gave no reason";
    return std::nullopt;
  }
  return SharedLibrary(std::move(handle), path);
}

SharedLibrary SharedLibrary::open(const std::string& path) {
  std::string problem;
  auto library = tryOpen(path, problem);
  if (!library) fail<VELTRA::plugload::cannotLoadLibrary>(path, problem);
  return std::move(*library);
}

void* SharedLibrary::symbol(const char* name) const noexcept { return dlsym(handle_.get(), name); }

}  // namespace plugload
