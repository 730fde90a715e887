// A decode buffer of a reader call: zero-filled when sized, aligned for every sample
// width, reused for every strip, tile, raster or scanline. Large buffers come zeroed from the
// system and are not touched until libtiff writes them, so a size claimed by a hostile file
// costs no memory unless data really arrives.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "write_workers.hpp"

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
  bool accept(std::int64_t result) {
    if (result < 0) {
      clear();
      return false;
    }
    const auto written = static_cast<std::uint64_t>(result);
    if (written < size_) std::memset(bytes() + written, 0, size_ - written);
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

// The decode buffers of a read whose rows may still be being written while the next strips or
// tiles are decoded. Without workers there is one. With workers there are groups, taken in
// turn, each of enough buffers for a caller to use the rows of several short strips in place
// as one block: a group's rows may be read by the writers until the group is handed over, and
// the group is handed out again only once every batch started by then is written. More groups
// let the reading thread run further ahead of the writers.
class DecodeBuffers {
 public:
  // Groups of `perGroup` buffers of `bytes` each. Throws std::bad_alloc when the memory is not there.
  DecodeBuffers(std::uint64_t bytes, WriteWorkers* workers, std::uint64_t perGroup = 1)
      : workers_(workers),
        perGroup_(workers ? std::max<std::uint64_t>(perGroup, 1) : 1),
        groups_(workers ? std::clamp<std::uint64_t>(kMaxBytes / std::max<std::uint64_t>(perGroup_ * bytes, 1), 2,
                                                    kMaxGroups)
                        : 1),
        lastBatch_(groups_, 0) {
    for (std::uint64_t i = 0; i < groups_ * perGroup_; ++i) buffers_.emplace_back(bytes);
  }

  // `wanted` buffers a group, unless two such groups would hold more than kMaxBytes; then 1.
  static std::uint64_t perGroupFor(std::uint64_t wanted, std::uint64_t bytes) {
    return wanted > 1 && 2 * wanted * bytes <= kMaxBytes ? wanted : 1;
  }

  // Buffers a group, for buffers (tiles) that each give `outputBytes` of output: enough that a
  // group's rows make one batch of the writers' rather than a batch a tile.
  static std::uint64_t perGroupForOutput(std::uint64_t outputBytes, std::uint64_t bytes) {
    const std::uint64_t per = std::max<std::uint64_t>(outputBytes, 1);
    return perGroupFor((kBatchBytes + per - 1) / per, bytes);
  }

  // The buffer for the next strip or tile: the next of the current group or, once the group is
  // handed over, the first of the next. A group filled but not handed over starts again at its
  // first buffer: none of its rows was used in place.
  ReadBuffer& next() {
    if (!workers_) {
      used_ = 1;
      return buffers_[0];
    }
    if (handedOver_) {
      group_ = (group_ + 1) % groups_;
      used_ = 0;
      handedOver_ = false;
      workers_->waitFor(lastBatch_[group_]);
    } else if (used_ == perGroup_) {
      used_ = 0;
    }
    return buffers_[group_ * perGroup_ + used_++];
  }

  std::uint64_t perGroup() const { return perGroup_; }

  // Rows of the buffer last handed out are used in place: the group must be handed over to the
  // writers once it is filled.
  void heldInPlace() { inPlace_ = true; }

  // Called after every strip or tile, read and used or not: once the group is filled and holds
  // rows used in place, `handOver()` hands every row given to the writers over to them.
  template <typename HandOver>
  void handOverIfDue(HandOver&& handOver) {
    if (!inPlace_ || used_ < perGroup_) return;
    handOver();
    inPlace_ = false;
    if (!workers_) return;
    lastBatch_[group_] = workers_->started();
    handedOver_ = true;
  }

 private:
  static constexpr std::uint64_t kMaxBytes = std::uint64_t{8} << 20;
  static constexpr std::uint64_t kMaxGroups = 8;

  WriteWorkers* workers_;
  std::uint64_t perGroup_;
  std::uint64_t groups_;
  std::vector<ReadBuffer> buffers_;
  std::vector<std::uint64_t> lastBatch_;  // per group: the last batch that may read it
  std::uint64_t group_ = 0;
  std::uint64_t used_ = 0;
  bool inPlace_ = false;
  bool handedOver_ = false;
};
