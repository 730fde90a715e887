// Where the region's grid meets a strip or a tile: the first grid column (row) at or after a
// coordinate.
#include "readers.hpp"

namespace {
// A grid point past 2^64 - 1 saturates there: it lies past every tile and every stop.
std::uint64_t firstOnGrid(std::uint64_t at, std::uint64_t start, std::uint64_t incr) {
  if (start >= at) return start;
  const std::uint64_t gap = (incr - (at - start) % incr) % incr;
  return gap > UINT64_MAX - at ? UINT64_MAX : at + gap;
}
}  // namespace

std::uint64_t firstRegionCol(std::uint64_t x, const PixelRegion& region) {
  return firstOnGrid(x, region.colStart, region.colIncr);
}

std::uint64_t firstRegionRow(std::uint64_t y, const PixelRegion& region) {
  return firstOnGrid(y, region.rowStart, region.rowIncr);
}
