// Aligned element storage, mapped from the kernel when large.
#include "storage.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <limits>

#include "array_impl.hpp"

namespace hv {
namespace {

constexpr std::size_t kAlignment = 64;
constexpr std::size_t kMapThreshold = std::size_t{2} << 20;  // one huge page

// The machine's memory. Large blocks are mapped without reserve, so the kernel grants any size
// and kills the process once filling it runs out: a block beyond this is refused up front.
std::size_t physicalMemory() {
  static const std::size_t bytes = [] {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0) return std::numeric_limits<std::size_t>::max();
    return static_cast<std::size_t>(pages) * static_cast<std::size_t>(pageSize);
  }();
  return bytes;
}

}  // namespace

std::shared_ptr<Storage> Storage::allocate(std::size_t bytes, bool zeroed) {
  if (bytes == 0) return std::shared_ptr<Storage>(new Storage(nullptr, 0, false));
  if (bytes > std::numeric_limits<std::size_t>::max() - kAlignment || bytes > physicalMemory())
    raiseOutOfMemory(std::uint64_t{bytes});
  if (bytes >= kMapThreshold) {
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) raiseOutOfMemory(std::uint64_t{bytes});
    madvise(p, bytes, MADV_HUGEPAGE);  // advisory: ignored where the kernel does not offer it
    return std::shared_ptr<Storage>(new Storage(p, bytes, true));
  }
  const std::size_t rounded = (bytes + kAlignment - 1) / kAlignment * kAlignment;
  void* p = std::aligned_alloc(kAlignment, rounded);
  if (!p) raiseOutOfMemory(std::uint64_t{bytes});
  if (zeroed) std::memset(p, 0, rounded);
  return std::shared_ptr<Storage>(new Storage(p, bytes, false));
}

Storage::~Storage() {
  if (mapped_) {
    munmap(data_, bytes_);
  } else {
    std::free(data_);
  }
}

}  // namespace hv
