// Tile dimensions as the tile readers need them: present and non-zero.
#include "tile_walk.hpp"
#include "geometry.hpp"

TileSize fetchTileSize(const TiffImageInfo& info) {
  std::uint32_t width = 0;
  std::uint32_t length = 0;
  TIFFGetField(info.tiff, TIFFTAG_TILEWIDTH, &width);
  TIFFGetField(info.tiff, TIFFTAG_TILELENGTH, &length);
  if (width == 0 || length == 0) raiseGeometry("tiles");
  return {width, length};
}
