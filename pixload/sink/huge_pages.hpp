// The huge pages a fresh output lies on, each of which lanes fault in before they write it.
#pragma once

#include <cstdint>

#include "column_block.hpp"

// The output's small pages and the huge pages they lie on, numbered from 0. The kernel clears a
// fresh huge page at its first write; faulting one in first (MADV_POPULATE_WRITE) changes no
// byte, so lanes still writing meanwhile are safe.
class HugePages {
 public:
  static constexpr std::uintptr_t kBytes = std::uintptr_t{2} << 20;

  HugePages() = default;
  // Outputs below a huge page are no fresh mapping of their own (the host clears them as it
  // allocates them): no pages.
  explicit HugePages(const OutLayout& layout);

  std::uint64_t count() const { return count_; }
  // Page k's part of the output.
  std::uintptr_t from(std::uint64_t k) const;
  std::uintptr_t to(std::uint64_t k) const;
  // The pages [first, end) under bytes [from, to), cut to the output: empty when none is.
  struct Range {
    std::uint64_t first = 0, end = 0;
  };
  Range under(std::uintptr_t from, std::uintptr_t to) const;
  // Faults in page k; on failure, or on a kernel without the advice, the writes fault it in.
  void faultIn(std::uint64_t k) const;

 private:
  std::uintptr_t start_ = 0, end_ = 0;  // the output's small pages
  std::uint64_t count_ = 0;
};
