// The fresh huge pages of a small output, faulted in by the lanes of a walk as they start.
#pragma once

#include <atomic>
#include <cstdint>

#include "huge_pages.hpp"

// The huge pages of a small run's output (a few of them), faulted in one per lane as each lane
// starts. The kernel clears a fresh huge page at the first write into it, and every lane that
// writes into it meanwhile waits: a crop's few pages would otherwise be cleared one after the
// other while all lanes wait, where lanes that start by faulting in a page each clear them side
// by side.
class OutputPages {
 public:
  explicit OutputPages(const OutLayout& layout);
  // Faults in the next page no lane has taken, if any; on failure the writes fault it in.
  void faultInNext();

 private:
  HugePages pages_;  // none: nothing to share
  std::atomic<std::uint64_t> next_{0};
};
