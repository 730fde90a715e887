// Positioned reads of a descriptor, and reads of a memory block.
#include "byte_source.hpp"

#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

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

std::size_t ByteSource::readDataRun(const Part* parts, std::size_t count, std::uint64_t offset) const {
  std::size_t done = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t got = readDataAt(parts[i].into, parts[i].bytes, offset + done);
    done += got;
    if (got < parts[i].bytes) break;
  }
  return done;
}

std::size_t FdSource::readDataRun(const Part* parts, std::size_t count, std::uint64_t offset) const {
  // One system call for up to IOV_MAX parts; a short read goes on from where it stopped.
  constexpr std::size_t kMostParts = 1024;
  std::vector<iovec> left;
  left.reserve(std::min(count, kMostParts));
  std::size_t done = 0;
  std::size_t next = 0;      // the first part not yet wholly read
  std::size_t partDone = 0;  // bytes of it read
  while (next < count) {
    left.clear();
    for (std::size_t i = next; i < count && left.size() < kMostParts; ++i) {
      const std::size_t skip = i == next ? partDone : 0;
      left.push_back({static_cast<char*>(parts[i].into) + skip, parts[i].bytes - skip});
    }
    const ssize_t got = ::preadv(fd_, left.data(), static_cast<int>(left.size()), static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<std::size_t>(got);
    auto rest = static_cast<std::size_t>(got);
    while (next < count && rest >= parts[next].bytes - partDone) {
      rest -= parts[next].bytes - partDone;
      partDone = 0;
      ++next;
    }
    partDone += rest;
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
