// The huge pages of a large column-major output that several lanes write at once, each faulted
// in by one lane.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "column_block.hpp"
#include "huge_pages.hpp"

// Every block of a column-major strip walk puts a run into each output column, so every lane's
// first block writes into every huge page of the output at about the same moment. The kernel
// clears a fresh huge page before it looks whether another thread has just put one there, so
// lanes that fault on the same page clear it each, all but one for nothing (4 lanes cleared a
// whole 192 MiB output about 2.7 times over). Before its block is written a lane therefore
// claims the huge pages the block writes into that nobody has claimed yet and faults each in
// (which changes no byte), the lanes taking the pages in turns. Only pages
// the block itself writes into are faulted in, so an output whose chunks never decode stays
// untouched as before.
class ColumnPages {
 public:
  explicit ColumnPages(const OutLayout& layout);
  // Faults in the pages of `block`'s runs that no lane has claimed yet. Safe on any lane at any
  // time: faulting in leaves the bytes as they are.
  template <typename T>
  void faultIn(const ColumnBlock<T>& block) {
    if (pages_.count() == 0 || block.cols == 0 || block.rowCount == 0 || claimedAll_.load(std::memory_order_relaxed))
      return;
    const auto first = reinterpret_cast<std::uintptr_t>(block.first);
    const std::uint64_t runs = (block.cols - 1) * block.outRows * sizeof(T) + block.rowCount * sizeof(T);
    for (unsigned s = 0; s < block.keptSamples; ++s) {
      const std::uintptr_t from = first + s * block.planeSize * sizeof(T);
      faultInBytes(from, from + runs);
    }
  }

 private:
  // The huge pages under [from, to), each one a run is written into.
  void faultInBytes(std::uintptr_t from, std::uintptr_t to);

  HugePages pages_;  // none: nothing to do
  std::unique_ptr<std::atomic<bool>[]> claimed_;
  std::atomic<std::uint64_t> claims_{0};
  std::atomic<bool> claimedAll_{false};
};
