// The huge pages a fresh output lies on (see huge_pages.hpp).
#include "huge_pages.hpp"

#include <sys/mman.h>

#include <algorithm>

namespace {
constexpr std::uintptr_t kPage = 4096;
}  // namespace

HugePages::HugePages(const OutLayout& layout) {
  if (!layout.data || layout.bytes < kBytes) return;
  const auto base = reinterpret_cast<std::uintptr_t>(layout.data);
  start_ = base / kPage * kPage;
  end_ = (base + layout.bytes + kPage - 1) / kPage * kPage;
  // Counts the huge pages touched, not the size divided: 2 MiB starting at address 3 MiB lies on
  // two, half of each.
  count_ = (end_ - 1) / kBytes - start_ / kBytes + 1;
}

std::uintptr_t HugePages::from(std::uint64_t k) const { return std::max((start_ / kBytes + k) * kBytes, start_); }

std::uintptr_t HugePages::to(std::uint64_t k) const { return std::min((start_ / kBytes + k + 1) * kBytes, end_); }

HugePages::Range HugePages::under(std::uintptr_t from, std::uintptr_t to) const {
  from = std::max(from, start_);
  to = std::min(to, end_);
  // Without pages both bounds are 0, so every range is empty here.
  if (from >= to) return {};
  // `to` is exclusive, so a range ending on a huge page boundary leaves the next one out.
  return {from / kBytes - start_ / kBytes, (to - 1) / kBytes - start_ / kBytes + 1};
}

void HugePages::faultIn(std::uint64_t k) const {
#ifdef MADV_POPULATE_WRITE
  // madvise needs a page-aligned start: from(k) is a huge page boundary or start_, rounded down to
  // kPage.
  madvise(reinterpret_cast<void*>(from(k)), to(k) - from(k), MADV_POPULATE_WRITE);
#else
  (void)k;
#endif
}
