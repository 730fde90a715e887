// The seven generated layouts and three regions that pixload's benchmarks read, defined once:
// pixload_bench and the peer table take their files and regions from here, so both always
// measure the same work.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tiff_fixtures.hpp"

namespace benchcases {

struct Case {
  std::string name;  // "a_rgb8_rps1", ...: the letter is the case's name in the tables
  tiffx::Layout layout;
};

// Cases a to g, in order.
std::vector<Case> cases();

// Zero-based, inclusive rows and columns of a read.
struct Region {
  std::string name;
  std::uint32_t rowStart, rowStop, colStart, colStop, step;
  std::uint64_t rows() const { return (rowStop - rowStart) / step + 1; }
  std::uint64_t cols() const { return (colStop - colStart) / step + 1; }
  bool whole(const tiffx::Layout& l) const { return step == 1 && rows() == l.length && cols() == l.width; }
};

// whole, crop1024 (the centre 1024 by 1024) and step4 (every fourth row and column).
std::vector<Region> regions(const tiffx::Layout& layout);

// $VELTRA_BENCH_CACHE, else ~/.cache/veltra/pixload-bench (XDG_CACHE_HOME respected).
std::filesystem::path cacheFolder();

// The case's image in `folder`, written first unless it is there already.
std::filesystem::path caseFile(const std::filesystem::path& folder, const Case& c);

}  // namespace benchcases
