// Directory bytes read ahead for pixtiff::File: what a walk of the chain and a description of a
// directory read, in a few blocks kept from read to read. Image data never goes through them.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "byte_source.hpp"

namespace pixtiff {

// Each block is read at a place that missed them all, and as far as the reads so far suggest:
// little where directories lie apart (one small read each, a copy of few bytes), and twice as
// far each time a miss follows the block before (a chain written side by side is read in few
// large reads). Not thread-safe: one per thread, or behind a lock.
class MetaBlocks {
 public:
  static constexpr std::size_t kLeast = 256;
  static constexpr std::size_t kMost = std::size_t{16} << 10;

  explicit MetaBlocks(const ByteSource& source) : source_(source) {}

  // Up to `n` bytes at `at`, as ByteSource::readAt.
  std::size_t read(void* into, std::size_t n, std::uint64_t at) {
    if (!source_.buffered() || n > kMost) return source_.readAt(into, n, at);
    for (const Block& b : blocks_) {
      if (b.bytes > 0 && at >= b.start && at - b.start <= b.bytes && b.bytes - (at - b.start) >= n) {
        std::memcpy(into, b.data.get() + (at - b.start), n);
        return n;
      }
    }
    // Forward of the last block's start, within what it read and as far again: the next directory
    // of a chain written side by side.
    const bool follows = last_ && at >= last_->start && at - last_->start <= last_->bytes + span_;
    span_ = follows ? std::min(2 * span_, kMost) : kLeast;
    Block& b = blocks_[next_];
    next_ = (next_ + 1) % blocks_.size();
    const std::size_t want = std::max(n, span_);
    if (b.capacity < want) {
      b.data = std::make_unique_for_overwrite<std::uint8_t[]>(want);
      b.capacity = want;
    }
    b.start = at;
    b.bytes = source_.readAt(b.data.get(), want, at);
    last_ = &b;
    const std::size_t done = std::min(n, b.bytes);
    std::memcpy(into, b.data.get(), done);
    return done;
  }

 private:
  struct Block {
    std::uint64_t start = 0;
    std::size_t bytes = 0;
    std::size_t capacity = 0;
    std::unique_ptr<std::uint8_t[]> data;
  };
  const ByteSource& source_;
  std::array<Block, 8> blocks_;
  std::size_t next_ = 0;
  std::size_t span_ = kLeast;
  const Block* last_ = nullptr;
};

}  // namespace pixtiff
