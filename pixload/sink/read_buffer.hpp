// A decode buffer of a lane: zero-filled when sized, aligned for every sample width, reused for
// every strip, tile, raster or scanline the lane decodes. Large buffers come zeroed from the
// system and are not touched until libtiff writes them, so a size claimed by a hostile file
// costs no memory unless data really arrives.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

class ReadBuffer {
 public:
  // Throws std::bad_alloc when the memory is not there.
  explicit ReadBuffer(std::uint64_t bytes) : size_(bytes > 0 ? bytes : 1), memory_(allocate(size_)) {}

  std::uint8_t* bytes() { return static_cast<std::uint8_t*>(memory_.get()); }
  template <typename T>
  T* as() {
    return static_cast<T*>(memory_.get());
  }
  std::uint64_t size() const { return size_; }

  // Zeroes the buffer again; a large one is replaced by fresh zeroed memory rather than written.
  void clear() {
    if (size_ < kFreshBytes) {
      std::memset(memory_.get(), 0, size_);
    } else {
      memory_ = allocate(size_);
    }
  }

  // Takes a libtiff read result: a failed read (-1) clears the buffer, a short one the part it
  // did not write. Returns whether the read succeeded.
  bool accept(std::int64_t result) { return accept(result, size_); }
  // The same for a caller that reads only the first `used` bytes: a short read is zeroed up to
  // there, not beyond (a tile smaller than its buffer would otherwise clear the rest each time).
  bool accept(std::int64_t result, std::uint64_t used) {
    if (result < 0) {
      clear();
      return false;
    }
    const auto written = static_cast<std::uint64_t>(result);
    const std::uint64_t end = std::min(used, size_);
    if (written < end) std::memset(bytes() + written, 0, end - written);
    return true;
  }

 private:
  static constexpr std::uint64_t kFreshBytes = std::uint64_t{1} << 20;
  struct Free {
    void operator()(void* p) const noexcept { std::free(p); }
  };
  using Memory = std::unique_ptr<void, Free>;

  static Memory allocate(std::uint64_t bytes) {
    void* p = bytes <= SIZE_MAX ? std::calloc(static_cast<std::size_t>(bytes), 1) : nullptr;
    if (!p) throw std::bad_alloc();
    return Memory(p);
  }

  std::uint64_t size_;
  Memory memory_;
};
