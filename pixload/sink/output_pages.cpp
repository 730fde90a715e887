// The fresh huge pages of a small output, faulted in by the lanes of a walk (see output_pages.hpp).
#include "output_pages.hpp"

#include <sys/mman.h>

#include <algorithm>

namespace {
constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
constexpr std::uintptr_t kPage = 4096;
// Beyond this many pages the lanes write into pages of their own from the start, and there is
// nothing to share; an output that is mostly never written (chunks that do not decode) then
// stays untouched as well.
constexpr std::uint64_t kMostPages = 16;
}  // namespace

OutputPages::OutputPages(const OutLayout& layout) {
  // Outputs below a huge page are no fresh mapping of their own (the host clears them as it
  // allocates them): nothing to share.
  if (!layout.data || layout.bytes < kHugePage) return;
  const auto base = reinterpret_cast<std::uintptr_t>(layout.data);
  start_ = base / kPage * kPage;
  end_ = (base + layout.bytes + kPage - 1) / kPage * kPage;
  const std::uint64_t pages = (end_ - 1) / kHugePage - start_ / kHugePage + 1;
  pages_ = pages <= kMostPages ? pages : 0;
}

void OutputPages::faultInNext() {
#ifdef MADV_POPULATE_WRITE
  if (pages_ == 0) return;
  const std::uint64_t k = next_.fetch_add(1, std::memory_order_relaxed);
  if (k >= pages_) return;
  // Huge page k of those the output lies on, cut to the output's own small pages.
  const std::uintptr_t page = (start_ / kHugePage + k) * kHugePage;
  const std::uintptr_t from = std::max(page, start_);
  const std::uintptr_t to = std::min(page + kHugePage, end_);
  madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
#endif
}
