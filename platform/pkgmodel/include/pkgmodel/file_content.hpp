// A regular file whose bytes become an item's content when the package is written: opened once,
// read in pieces as the item is written, never held in memory whole.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace opc {

class FileContent {
 public:
  // Opens `path` for reading without blocking (a FIFO is never waited on). A file that cannot
  // be opened, or is no regular file, gives a FileContent that is not usable(): problem() says why.
  static std::shared_ptr<const FileContent> open(const std::filesystem::path& path);
  ~FileContent();
  FileContent(const FileContent&) = delete;
  FileContent& operator=(const FileContent&) = delete;

  bool usable() const { return fd_ >= 0 && problem_.empty(); }
  // Why the file cannot be used (empty when it can); `notRegular()` when it is a folder, a FIFO,
  // a device or a socket.
  const std::string& problem() const { return problem_; }
  bool notRegular() const { return notRegular_; }
  const std::filesystem::path& path() const { return path_; }
  int fd() const { return fd_; }
  // The size it had when opened.
  std::uint64_t size() const { return static_cast<std::uint64_t>(opened_.st_size); }
  // Whether the file is still as it was opened: the same size, modification and change time.
  bool unchanged() const;
  // Reads up to `length` bytes at `offset`; the count read, 0 at the end. Throws
  // std::system_error on a read error.
  std::size_t readAt(void* into, std::size_t length, std::uint64_t offset) const;

 private:
  FileContent() = default;
  std::filesystem::path path_;
  int fd_ = -1;
  bool notRegular_ = false;
  std::string problem_;
  struct stat opened_ {};
};

}  // namespace opc
