// The strips a region touches, in order, each with the region rows it holds: what the typed
// strip walks read and copy. Strips without a region row are never visited.
#pragma once

#include <algorithm>
#include <cstdint>

#include "readers.hpp"

struct RegionStrip {
  std::uint64_t firstImageRow;  // the strip's first row
  std::uint64_t firstRow;       // its first region row
  std::uint64_t rowCount;       // region rows in the strip
  std::uint64_t firstOutRow;    // output row of firstRow
};

// Calls visit(const RegionStrip&) for every strip of `rowsPerStrip` rows holding a region row.
template <typename Visit>
void forEachRegionStrip(std::uint64_t rowsPerStrip, const PixelRegion& region, Visit&& visit) {
  std::uint64_t outRow = 0;
  for (std::uint64_t f = region.rowStart - region.rowStart % rowsPerStrip; f <= region.rowStop; f += rowsPerStrip) {
    const std::uint64_t first = firstRegionRow(f, region);
    const std::uint64_t last = std::min(f + rowsPerStrip - 1, region.rowStop);
    if (first > last) continue;
    const std::uint64_t count = (last - first) / region.rowIncr + 1;
    visit(RegionStrip{f, first, count, outRow});
    outRow += count;
  }
}
