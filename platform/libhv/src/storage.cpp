// Aligned element storage, mapped from the kernel when large.
#include "storage.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>

#include "array_impl.hpp"

namespace hv {
namespace {

constexpr std::size_t kMapThreshold = std::size_t{2} << 20;  // one huge page

// The length of the mapping of a large block: whole huge pages. The kernel aligns a mapping to
// a huge page only when its length is a multiple of one; any other length starts up to 2 MiB
// off, and the ends of the block then fault in 4 KiB pages (a fresh 192,000,000-byte block
// filled once: 1 MiB of small pages at each end).
std::size_t mappedLength(std::size_t bytes) { return (bytes + kMapThreshold - 1) / kMapThreshold * kMapThreshold; }

// The machine's memory: no block is larger.
std::size_t physicalMemory() {
  static const std::size_t bytes = [] {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0) return std::numeric_limits<std::size_t>::max();
    return static_cast<std::size_t>(pages) * static_cast<std::size_t>(pageSize);
  }();
  return bytes;
}

// The value of the "Name:  N kB" line of /proc/meminfo, in bytes.
std::optional<std::uint64_t> meminfoField(std::string_view text, std::string_view name) {
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    const std::string_view line = text.substr(at, end - at);
    at = end + 1;
    if (!line.starts_with(name) || line.size() == name.size() || line[name.size()] != ':') continue;
    std::uint64_t kilobytes = 0;
    const char* first = line.data() + name.size() + 1;
    while (first < line.data() + line.size() && *first == ' ') ++first;
    const auto [last, error] = std::from_chars(first, line.data() + line.size(), kilobytes);
    if (error != std::errc() || kilobytes > std::numeric_limits<std::uint64_t>::max() / 1024) return std::nullopt;
    return kilobytes * 1024;
  }
  return std::nullopt;
}

}  // namespace

std::uint64_t obtainableMemory() {
  // Read anew each time: what is available changes with every other process.
  const int fd = ::open("/proc/meminfo", O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    char buffer[8192];
    std::size_t size = 0;
    for (ssize_t got; size < sizeof buffer && (got = ::read(fd, buffer + size, sizeof buffer - size)) > 0;) {
      size += static_cast<std::size_t>(got);
    }
    ::close(fd);
    const std::string_view text(buffer, size);
    const auto available = meminfoField(text, "MemAvailable");
    if (available) return *available + meminfoField(text, "SwapFree").value_or(0);
  }
  return physicalMemory();
}

namespace {

// `p` moved up to the next multiple of `alignment`.
unsigned char* alignUp(void* p, std::size_t alignment) {
  const auto address = reinterpret_cast<std::uintptr_t>(p);
  return static_cast<unsigned char*>(p) + ((alignment - address % alignment) % alignment);
}

}  // namespace

std::shared_ptr<Storage> Storage::allocate(std::size_t bytes, bool zeroed) {
  if (bytes == 0) return std::make_shared<Storage>(Key{}, 0);
  if (bytes > std::numeric_limits<std::size_t>::max() - kMapThreshold || bytes > physicalMemory())
    raiseOutOfMemory(std::uint64_t{bytes});
  if (bytes >= kMapThreshold) {
    // Mapped without reserve, a block of any size is granted, and the kernel kills the process
    // once filling it runs out of memory: a block beyond what the machine can give is refused.
    if (bytes > obtainableMemory()) raiseOutOfMemory(std::uint64_t{bytes});
    void* p =
        mmap(nullptr, mappedLength(bytes), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) raiseOutOfMemory(std::uint64_t{bytes});
    madvise(p, mappedLength(bytes), MADV_HUGEPAGE);  // advisory: ignored where the kernel does not offer it
    auto storage = std::make_shared<Storage>(Key{}, bytes);
    storage->data_ = p;
    storage->mapped_ = true;
    return storage;
  }
  const std::size_t rounded = (bytes + kAlignment - 1) / kAlignment * kAlignment;
  auto storage = std::make_shared<Storage>(Key{}, bytes);
  if (rounded <= kInlineBytes) {
    storage->data_ = alignUp(storage->inline_, kAlignment);
  } else {
    // malloc's own alignment, made up to the block's within a slightly larger block: cheaper
    // than an aligned allocation, which splits a larger block and frees the ends.
    constexpr std::size_t slack = kAlignment - alignof(std::max_align_t);
    storage->block_ = std::malloc(rounded + slack);
    if (!storage->block_) raiseOutOfMemory(std::uint64_t{bytes});
    storage->data_ = alignUp(storage->block_, kAlignment);
  }
  if (zeroed) std::memset(storage->data_, 0, rounded);
  return storage;
}

Storage::~Storage() {
  if (mapped_) {
    munmap(data_, mappedLength(bytes_));
  } else {
    std::free(block_);
  }
}

}  // namespace hv
