// Positioned reads of a descriptor, and reads of a memory block.
#include "byte_source.hpp"

#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace pixtiff {

FdSource::~FdSource() { ::close(fd_); }

std::size_t FdSource::readAt(void* into, std::size_t n, std::uint64_t offset) const {
  auto* out = static_cast<char*>(into);
  std::size_t done = 0;
  while (done < n) {
    const ssize_t got = ::pread(fd_, out + done, n - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

std::size_t FdSource::readDataAt(void* into, std::size_t n, std::uint64_t offset) const {
  auto* out = static_cast<char*>(into);
  std::size_t done = 0;
  while (done < n) {
    iovec part{out + done, n - done};
    const ssize_t got = ::preadv(fd_, &part, 1, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

std::uint64_t FdSource::size() const {
  struct stat st {};
  return ::fstat(fd_, &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

std::size_t MemorySource::readAt(void* into, std::size_t n, std::uint64_t offset) const {
  if (offset >= size_) return 0;
  const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(n, size_ - offset));
  std::memcpy(into, data_ + offset, count);
  return count;
}

}  // namespace pixtiff
