// The RGBA readers: YCbCr images converted to RGB by libtiff's RGBA interface, strip by strip
// or tile by tile, each converted once; red, green and blue are kept, alpha is dropped.
#include <tiffio.h>

#include <bit>

#include "current_file.hpp"
#include "geometry.hpp"
#include "messages.hpp"
#include "read_buffer.hpp"
#include "readers.hpp"
#include "row_block_writer.hpp"
#include "tile_walk.hpp"

namespace {

constexpr std::uint64_t kNoStrip = UINT64_MAX;

// uint8 [rows, cols, 3]: the class rule of an 8-bit unsigned three-sample image.
hvArrayPtr createRgbArray(const TiffImageInfo& info, const PixelRegion& region) {
  TiffImageInfo rgb = info;
  rgb.samplesPerPixel = 3;
  rgb.bitsPerSample = 8;
  rgb.sampleFormat = SAMPLEFORMAT_UINT;
  return createOutputArray(region, rgb);
}

// libtiff's RGBA interface turns the raster to honour the Orientation tag; the readers index
// the raster in stored order, so the directory in memory is told the image is stored top-left.
void keepStoredOrder(const TiffImageInfo& info) { TIFFSetField(info.tiff, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT); }

// Red, green and blue of `count` packed pixels, `step` entries apart, in one pass.
void gatherRgb(std::uint8_t* out, const std::uint32_t* raster, std::uint64_t count, std::uint64_t step) {
  for (std::uint64_t c = 0; c < count; ++c) {
    const std::uint32_t pixel = raster[c * step];
    out[3 * c] = static_cast<std::uint8_t>(TIFFGetR(pixel));
    out[3 * c + 1] = static_cast<std::uint8_t>(TIFFGetG(pixel));
    out[3 * c + 2] = static_cast<std::uint8_t>(TIFFGetB(pixel));
  }
}

// Copies the region's grid inside one converted tile raster (bottom-up rows) to the output.
void copyRaster(RowBlockWriter<std::uint8_t>& writer, DecodeBuffers& rasters, const RegionTile& t, ReadBuffer& raster,
                TileSize tile, std::uint8_t* data, const PixelRegion& region) {
  // Packed pixels hold red, green, blue and alpha in memory order on a little-endian machine:
  // with every column wanted, raster rows are used in place as four samples of which three are kept.
  const bool inPlace = std::endian::native == std::endian::little && region.colIncr == 1 &&
                       writer.fillsBlocks(t.rowCount);
  writer.setWindow(data, t.firstOutCol, t.colCount, inPlace ? 4 : 3);
  const std::uint32_t* first = raster.as<std::uint32_t>() + (t.firstCol - t.x);
  for (std::uint64_t i = 0, row = t.firstRow - t.y; i < t.rowCount; ++i, row += region.rowIncr) {
    const std::uint32_t* line = first + (tile.length - 1 - row) * tile.width;
    if (inPlace) {
      writer.rowInPlace(t.firstOutRow + i, reinterpret_cast<const std::uint8_t*>(line));
    } else {
      gatherRgb(writer.row(t.firstOutRow + i), line, t.colCount, region.colIncr);
    }
  }
  if (inPlace) rasters.heldInPlace();
}

}  // namespace

hvArrayPtr readRgbaStrips(const TiffImageInfo& info, const PixelRegion& region) {
  hvArrayPtr out = createRgbArray(info, region);
  auto* data = static_cast<std::uint8_t*>(hvGetData(out.get()));
  const std::uint64_t rowsPerStrip = info.rowsPerStrip;
  const std::uint64_t width = info.imageWidth;
  if (rowsPerStrip == 0) raiseGeometry("strips");
  const std::uint64_t entries = geometryProduct(std::min(rowsPerStrip, info.imageLength), width, "strips");
  ReadBuffer raster(geometryProduct(entries, sizeof(std::uint32_t), "strips"));
  keepStoredOrder(info);

  const std::uint64_t rows = region.numOutRows;
  const std::uint64_t cols = region.numOutCols;
  const auto workers = writeWorkersFor(out.get(), info);
  RowBlockWriter<std::uint8_t> writer(rows, rows * cols, 3, cols, blockRowsFor(cols * 3, rows), workers.get());
  writer.setWindow(data, 0, cols);
  std::uint64_t reads = 0;
  std::uint64_t cached = kNoStrip;
  std::uint64_t row = region.rowStart;
  for (std::uint64_t r = 0; r < rows; ++r, row += region.rowIncr) {
    const std::uint64_t k = row / rowsPerStrip;
    const std::uint64_t f = k * rowsPerStrip;
    if (k != cached) {
      // A failed conversion leaves zeros and no cached strip, so the next region row tries again.
      const bool ok = TIFFReadRGBAStrip(info.tiff, static_cast<std::uint32_t>(f), raster.as<std::uint32_t>()) != 0;
      if (!ok) raster.clear();
      reads += ok;
      cached = ok ? k : kNoStrip;
    }
    const std::uint64_t n = std::min(rowsPerStrip, info.imageLength - f);  // short only for the last strip
    const std::uint32_t* line = raster.as<std::uint32_t>() + (n - 1 - (row - f)) * width + region.colStart;
    gatherRgb(writer.row(r), line, cols, region.colIncr);
  }
  writer.finish();
  if (reads == 0) pixload::raiseUnableToReadFile(currentFileName(), "strips");
  return out;
}

hvArrayPtr readRgbaTiles(const TiffImageInfo& info, const PixelRegion& region) {
  hvArrayPtr out = createRgbArray(info, region);
  auto* data = static_cast<std::uint8_t*>(hvGetData(out.get()));
  const TileSize tile = fetchTileSize(info);
  const std::uint64_t entries = geometryProduct(tile.width, tile.length, "tiles");
  const auto workers = writeWorkersFor(out.get(), info);
  const std::uint64_t rasterBytes = geometryProduct(entries, sizeof(std::uint32_t), "tiles");
  DecodeBuffers rasters(rasterBytes, workers.get(), DecodeBuffers::perGroupForOutput(entries * 3, rasterBytes));
  keepStoredOrder(info);

  const std::uint64_t rows = region.numOutRows;
  const std::uint64_t maxCols = maxRegionColsPerTile(tile, region);
  RowBlockWriter<std::uint8_t> writer(rows, rows * region.numOutCols, 3, maxCols, blockRowsFor(maxCols * 3, rows),
                                      workers.get());
  std::uint64_t reads = 0;
  forEachRegionTile(tile, region, [&](const RegionTile& t) {
    ReadBuffer& raster = rasters.next();
    const bool ok = TIFFReadRGBATile(info.tiff, static_cast<std::uint32_t>(t.x), static_cast<std::uint32_t>(t.y),
                                     raster.as<std::uint32_t>()) != 0;
    if (!ok) raster.clear();
    reads += ok;
    if (t.rowCount > 0 && t.colCount > 0) copyRaster(writer, rasters, t, raster, tile, data, region);
    rasters.handOverIfDue([&] { writer.handOver(); });
  });
  writer.finish();
  if (reads == 0) pixload::raiseUnableToReadFile(currentFileName(), "tiles");
  return out;
}
