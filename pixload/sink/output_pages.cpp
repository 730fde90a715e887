// The fresh huge pages of a small output, faulted in by the lanes of a walk (see output_pages.hpp).
#include "output_pages.hpp"

namespace {
// Beyond this many pages the lanes write into pages of their own from the start, and there is
// nothing to share; an output that is mostly never written (chunks that do not decode) then
// stays untouched as well.
constexpr std::uint64_t kMostPages = 16;
}  // namespace

OutputPages::OutputPages(const OutLayout& layout) : pages_(layout) {
  if (pages_.count() > kMostPages) pages_ = HugePages();
}

void OutputPages::faultInNext() {
  if (pages_.count() == 0) return;
  const std::uint64_t k = next_.fetch_add(1, std::memory_order_relaxed);
  if (k < pages_.count()) pages_.faultIn(k);
}
