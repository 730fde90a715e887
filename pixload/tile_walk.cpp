// Tile dimensions as the tile readers need them, present and non-zero, and the order of a walk's jobs.
#include "tile_walk.hpp"

#include "geometry.hpp"

// Fetches tile dimensions, refusing zero ones, and permutes a walk's jobs so that lanes go down
// columns of tiles when output rows are contiguous.
TileSize fetchTileSize(const TiffImageInfo& info) {
  std::uint32_t width = 0;
  std::uint32_t length = 0;
  TIFFGetField(info.tiff, TIFFTAG_TILEWIDTH, &width);
  TIFFGetField(info.tiff, TIFFTAG_TILELENGTH, &length);
  if (width == 0 || length == 0) raiseGeometry("tiles");
  return {width, length};
}

std::vector<std::size_t> jobOrder(TileSize tile, const PixelRegion& region, const JobSplit& jobs, bool rowsContiguous) {
  std::vector<std::size_t> order(jobs.count());
  for (std::size_t j = 0; j < order.size(); ++j) order[j] = j;
  const std::uint64_t across = region.colStop / tile.width - region.colStart / tile.width + 1;
  // The permutation needs one tile per job and full rows of tiles.
  if (!rowsContiguous || across <= 1 || jobs.count() % across != 0 || jobs.end(0) != 1) return order;
  const std::size_t down = jobs.count() / across;
  // With 3 tiles across and 2 down, the order is 0, 3, 1, 4, 2, 5.
  for (std::size_t j = 0; j < order.size(); ++j) order[j] = (j % down) * across + j / down;
  return order;
}
