// The tiles a region's ranges meet, row of tiles by row of tiles, each with the part of the
// region's grid it holds: what every tile reader reads and copies.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "lanes.hpp"
#include "readers.hpp"
#include "walk_lane.hpp"

struct TileSize {
  std::uint64_t width;
  std::uint64_t length;
};

// TileWidth and TileLength of the current directory; zero or absent ones raise the geometry error.
TileSize fetchTileSize(const TiffImageInfo& info);

// One tile and the region's grid inside it (rowCount or colCount may be 0: a tile that meets
// the region's ranges without holding one of its grid points).
struct RegionTile {
  std::uint64_t x, y;                // the tile's top-left image pixel
  std::uint64_t firstRow, rowCount;  // region rows inside the tile
  std::uint64_t firstCol, colCount;  // region columns inside the tile
  std::uint64_t firstOutRow, firstOutCol;
};

// The widest run of region columns one tile can hold.
inline std::uint64_t maxRegionColsPerTile(TileSize tile, const PixelRegion& region) {
  return std::min(region.numOutCols, (tile.width - 1) / region.colIncr + 1);
}

// The order the lanes take the jobs of a tile walk in (the jobs and what each reads stay the
// plan's, so nothing read depends on it). Jobs of one tile, into output rows that are
// contiguous (`rowsContiguous`: row-major, planar), go down each column of tiles in turn: lanes
// side by side then write different output rows, rather than fault in the same pages at once.
// Any other walk goes in the plan's order.
std::vector<std::size_t> jobOrder(TileSize tile, const PixelRegion& region, const JobSplit& jobs, bool rowsContiguous);

// The job of a tile walk: the plan's runs of tiles, put(lane, tile) each (chunkRuns), taken in
// jobOrder's order.
template <typename Put>
auto orderedTileRuns(TileSize tile, const PixelRegion& region, const JobSplit& jobs, bool rowsContiguous,
                     const Put& put) {
  return [runs = chunkRuns(jobs, put), order = jobOrder(tile, region, jobs, rowsContiguous)](
             auto& lane, std::size_t j) { runs(lane, order[j]); };
}

// Calls visit(const RegionTile&) for every tile whose ranges meet the region's.
template <typename Visit>
void forEachRegionTile(TileSize tile, const PixelRegion& region, Visit&& visit) {
  // The grid points from `first` up to the tile's end and the stop, and the output index of the first.
  auto span = [](std::uint64_t tileEnd, std::uint64_t stop, std::uint64_t first, std::uint64_t origin,
                 std::uint64_t incr, std::uint64_t& count, std::uint64_t& out) {
    const std::uint64_t last = std::min(tileEnd, stop);
    count = first > last ? 0 : (last - first) / incr + 1;
    out = count ? (first - origin) / incr : 0;
  };
  for (std::uint64_t y = region.rowStart - region.rowStart % tile.length; y <= region.rowStop; y += tile.length) {
    RegionTile t{};
    t.y = y;
    t.firstRow = firstRegionRow(y, region);
    span(y + tile.length - 1, region.rowStop, t.firstRow, region.rowStart, region.rowIncr, t.rowCount, t.firstOutRow);
    for (std::uint64_t x = region.colStart - region.colStart % tile.width; x <= region.colStop; x += tile.width) {
      t.x = x;
      t.firstCol = firstRegionCol(x, region);
      span(x + tile.width - 1, region.colStop, t.firstCol, region.colStart, region.colIncr, t.colCount, t.firstOutCol);
      visit(t);
    }
  }
}
