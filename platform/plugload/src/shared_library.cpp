// Opening and closing shared libraries with the dynamic loader.
#include "plugload/shared_library.hpp"

#include <dlfcn.h>
#include <elf.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "plugload/messages.hpp"

namespace plugload {
namespace {

// dlopen searches the library path for a name without a slash; a location is always a file.
std::string filePath(const std::string& path) {
  if (path.find('/') != std::string::npos) return path;
  return "./" + path;
}

// The dynamic loader maps a library's segments as its headers describe them and dies of SIGBUS
// touching one that lies past the end of a file cut short: such a file is refused beforehand.
// Files that are not 64-bit ELF are left to the loader, which refuses them itself.
bool segmentsInFile(const std::string& path, std::string& problem) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return true;
  in.seekg(0, std::ios::end);
  const auto size = static_cast<std::uint64_t>(in.tellg());
  in.seekg(0);
  Elf64_Ehdr header{};
  if (!in.read(reinterpret_cast<char*>(&header), sizeof header)) return true;
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64) return true;
  const auto cutShort = [&] {
    problem = "the file is cut short: its headers describe " + std::to_string(size) + "+ bytes it does not have";
    return false;
  };
  if (header.e_phentsize != sizeof(Elf64_Phdr) || header.e_phoff > size ||
      std::uint64_t{header.e_phnum} * sizeof(Elf64_Phdr) > size - header.e_phoff) {
    return cutShort();
  }
  std::vector<Elf64_Phdr> segments(header.e_phnum);
  in.seekg(static_cast<std::streamoff>(header.e_phoff));
  in.read(reinterpret_cast<char*>(segments.data()), static_cast<std::streamsize>(segments.size() * sizeof(Elf64_Phdr)));
  for (const Elf64_Phdr& segment : segments) {
    if (segment.p_offset > size || segment.p_filesz > size - segment.p_offset) return cutShort();
  }
  return true;
}

}  // namespace

std::string writableByOthers(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path real = std::filesystem::canonical(filePath(path), ec);
  if (ec) return {};
  struct stat st {};
  if (::stat(real.c_str(), &st) == 0 && (st.st_mode & S_IWOTH)) {
    return "the file \"" + real.string() + "\" may be changed by every user";
  }
  // The folder holding it: anyone may add a file there, sticky or not. The folders above: anyone
  // may rename what they hold unless they are sticky (as /tmp is).
  bool holding = true;
  for (std::filesystem::path folder = real.parent_path();; folder = folder.parent_path()) {
    if (::stat(folder.c_str(), &st) == 0 && (st.st_mode & S_IWOTH) && (holding || !(st.st_mode & S_ISVTX))) {
      return (holding ? "its folder \"" : "the folder \"") + folder.string() +
             (holding ? "\" is writable by every user" : "\" above it is writable by every user");
    }
    holding = false;
    if (folder == folder.root_path() || folder.empty()) break;
  }
  return {};
}

void SharedLibrary::Closer::operator()(void* handle) const noexcept { dlclose(handle); }

SharedLibrary::SharedLibrary(std::unique_ptr<void, Closer> handle, std::string path)
    : handle_(std::move(handle)), path_(std::move(path)) {}

std::optional<SharedLibrary> SharedLibrary::tryOpen(const std::string& path, std::string& problem) {
  if (problem = writableByOthers(path); !problem.empty()) return std::nullopt;
  if (!segmentsInFile(filePath(path), problem)) return std::nullopt;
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
  if (!library) throwCannotLoadLibrary(path, problem);
  return std::move(*library);
}

void* SharedLibrary::symbol(const char* name) const noexcept { return dlsym(handle_.get(), name); }

}  // namespace plugload
