// The one decode buffer of a reader call: zero-filled when sized, aligned for every sample
// width, reused for every strip, tile, raster or scanline.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

class ReadBuffer {
 public:
  // Throws std::bad_alloc when the memory is not there.
  explicit ReadBuffer(std::uint64_t bytes)
      : size_(std::max<std::uint64_t>(bytes, 1)), words_(std::make_unique<std::uint64_t[]>((size_ + 7) / 8)) {}

  std::uint8_t* bytes() { return reinterpret_cast<std::uint8_t*>(words_.get()); }
  template <typename T>
  T* as() {
    return reinterpret_cast<T*>(words_.get());
  }
  std::uint64_t size() const { return size_; }

  // Zeroes everything from byte `from` on: what a failed or short decode left behind must read as 0.
  void clearFrom(std::uint64_t from) {
    if (from < size_) std::memset(bytes() + from, 0, size_ - from);
  }
  void clear() { clearFrom(0); }

  // Takes a libtiff read result: a failed read (-1) clears the whole buffer, a short one the
  // part it did not write. Returns whether the read succeeded.
  bool accept(std::int64_t result) {
    if (result < 0) {
      clear();
      return false;
    }
    clearFrom(static_cast<std::uint64_t>(result));
    return true;
  }

 private:
  std::uint64_t size_;
  std::unique_ptr<std::uint64_t[]> words_;
};
