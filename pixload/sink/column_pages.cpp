// The huge pages of a large column-major output, faulted in one lane per page (see column_pages.hpp).
#include "column_pages.hpp"

ColumnPages::ColumnPages(const OutLayout& layout) {
  // Column-major only, and only where a block's run in each column reaches every huge page of
  // its columns' span (a column shorter than a huge page). Not for widened halves, whose blocks
  // count elements of another size than the memory holds.
  if (layout.row != 1 || layout.widenHalves || layout.col * 8 > HugePages::kBytes) return;
  pages_ = HugePages(layout);
  if (pages_.count() > 0) claimed_ = std::make_unique<std::atomic<bool>[]>(pages_.count());
}

void ColumnPages::faultInBytes(std::uintptr_t from, std::uintptr_t to) {
  const auto under = pages_.under(from, to);
  for (std::uint64_t k = under.first; k < under.end; ++k) {
    if (claimed_[k].load(std::memory_order_relaxed) || claimed_[k].exchange(true)) continue;
    if (claims_.fetch_add(1) + 1 == pages_.count()) claimedAll_ = true;
    pages_.faultIn(k);
  }
}
