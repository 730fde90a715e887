// Files read into items: opened once, checked to be regular files, checked for change.
#include "pkgmodel/file_content.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace opc {
namespace {

const char* kindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "it is a folder";
  if (S_ISFIFO(mode)) return "it is a FIFO";
  if (S_ISCHR(mode)) return "it is a character device";
  if (S_ISBLK(mode)) return "it is a block device";
  if (S_ISSOCK(mode)) return "it is a socket";
  return "it is not a regular file";
}

bool sameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

}  // namespace

std::shared_ptr<const FileContent> FileContent::open(const std::filesystem::path& path) {
  std::shared_ptr<FileContent> file(new FileContent());
  file->path_ = path;
  // O_NONBLOCK: opening a FIFO with no writer would wait for one; O_NOCTTY: a terminal named
  // by mistake must not become ours.
  file->fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (file->fd_ < 0) {
    file->problem_ = std::strerror(errno);
    return file;
  }
  if (::fstat(file->fd_, &file->opened_) != 0) {
    file->problem_ = std::strerror(errno);
  } else if (!S_ISREG(file->opened_.st_mode)) {
    file->problem_ = kindOf(file->opened_.st_mode);
    file->notRegular_ = true;
  }
  return file;
}

FileContent::~FileContent() {
  if (fd_ >= 0) ::close(fd_);
}

bool FileContent::unchanged() const {
  struct stat now {};
  return ::fstat(fd_, &now) == 0 && now.st_size == opened_.st_size && sameTime(now.st_mtim, opened_.st_mtim) &&
         sameTime(now.st_ctim, opened_.st_ctim);
}

std::size_t FileContent::readAt(void* into, std::size_t length, std::uint64_t offset) const {
  for (;;) {
    const ssize_t got = ::pread(fd_, into, length, static_cast<off_t>(offset));
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) throw std::system_error(errno, std::generic_category(), path_.string());
  }
}

}  // namespace opc
