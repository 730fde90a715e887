// The huge pages of a large column-major output, faulted in one lane per page (see column_pages.hpp).
#include "column_pages.hpp"

#include <sys/mman.h>

#include <algorithm>

namespace {
constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
constexpr std::uintptr_t kPage = 4096;
}  // namespace

ColumnPages::ColumnPages(const OutLayout& layout) {
#ifdef MADV_POPULATE_WRITE
  // Column-major only, and only where a block's run in each column reaches every huge page of
  // its columns' span (a column shorter than a huge page); outputs below a huge page are no
  // fresh mapping of their own. Not for widened halves, whose blocks count elements of another
  // size than the memory holds.
  if (!layout.data || layout.row != 1 || layout.widenHalves || layout.bytes < kHugePage || layout.col * 8 > kHugePage) {
    return;
  }
  const auto base = reinterpret_cast<std::uintptr_t>(layout.data);
  start_ = base / kPage * kPage;
  end_ = (base + layout.bytes + kPage - 1) / kPage * kPage;
  pages_ = (end_ - 1) / kHugePage - start_ / kHugePage + 1;
  claimed_ = std::make_unique<std::atomic<bool>[]>(pages_);
#else
  (void)layout;
#endif
}

void ColumnPages::faultInBytes(std::uintptr_t from, std::uintptr_t to) {
#ifdef MADV_POPULATE_WRITE
  from = std::max(from, start_);
  to = std::min(to, end_);
  if (from >= to) return;
  const std::uint64_t base = start_ / kHugePage;
  for (std::uint64_t k = from / kHugePage - base; k <= (to - 1) / kHugePage - base; ++k) {
    if (claimed_[k].load(std::memory_order_relaxed) || claimed_[k].exchange(true)) continue;
    if (claims_.fetch_add(1) + 1 == pages_) claimedAll_ = true;
    const std::uintptr_t page = (base + k) * kHugePage;
    const std::uintptr_t pageFrom = std::max(page, start_), pageTo = std::min(page + kHugePage, end_);
    madvise(reinterpret_cast<void*>(pageFrom), pageTo - pageFrom, MADV_POPULATE_WRITE);  // on failure the writes fault
  }
#else
  (void)from;
  (void)to;
#endif
}
