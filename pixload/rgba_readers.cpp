// The RGBA readers: YCbCr images converted to RGB by libtiff's RGBA interface, strip by strip
// or tile by tile, on the lanes of the region sink; red, green and blue are kept, alpha is
// dropped. A strip is converted again for each of its region rows while its conversions fail,
// as the single-thread walk does; each tile that meets the region's ranges is converted once.
// JPEG tiles are decoded in the colour mode the interface would set, without the interface.
#include <tiffio.h>

#include <algorithm>
#include <vector>

#include "chunk_decoder.hpp"
#include "geometry.hpp"
#include "lane_writers.hpp"
#include "output_pages.hpp"
#include "readers.hpp"
#include "region_sink.hpp"
#include "rgba_rows.hpp"
#include "sink_lane.hpp"
#include "strip_walk.hpp"
#include "tile_walk.hpp"
#include "walk_lane.hpp"

namespace {

// libtiff's RGBA interface turns the raster to honour the Orientation tag; the readers index
// the raster in stored order, so each handle's directory in memory is told the image is stored
// top-left.
TiffImageInfo storedOrder(const TiffImageInfo& info) {
  TiffImageInfo stored = info;
  stored.decodeSource.storedOrder = true;
  return stored;
}

// JPEG-compressed YCbCr tiles of three 8-bit samples a pixel, no extra ones: libtiff's RGBA
// interface has libjpeg convert them to RGB (its JPEG colour mode) and only packs each pixel
// with an opaque alpha, so the same tiles decoded in that colour mode give the same red, green
// and blue without the packing, the turn of the raster and its set-up on every tile (a third of
// a tile's time). Any other image goes through the interface itself.
bool jpegToRgb(const TiffImageInfo& info) {
  std::uint16_t extraCount = 0;
  std::uint16_t* extraTypes = nullptr;
  TIFFGetFieldDefaulted(info.tiff, TIFFTAG_EXTRASAMPLES, &extraCount, &extraTypes);
  return info.compression == COMPRESSION_JPEG && info.planarConfig == PLANARCONFIG_CONTIG && info.bitsPerSample == 8 &&
         info.samplesPerPixel == 3 && info.sampleFormat == SAMPLEFORMAT_UINT && extraCount == 0;
}

// The tiles of `tiles` as libjpeg's RGB, each decoded whole and its region rows handed to the sink.
// The decode buffer is the raster's size (`rasterBytes`), as on the interface's way, so that a
// tile too large to hold fails alike.
void readJpegTilesAsRgb(const TiffImageInfo& info, const PixelRegion& region, TileSize tile,
                        const std::vector<RegionTile>& tiles, RegionSink& sink, std::uint64_t rasterBytes) {
  const std::uint64_t rowBytes = tile.width * 3;
  const std::uint64_t maxCols = maxRegionColsPerTile(tile, region);
  const auto put = [&](auto& lane, std::size_t job) {
    const RegionTile& t = tiles[job];
    const bool ok = lane.decoder.decode(job, [&](TIFF* tiff, void* rgb, std::int64_t size) {
      // Set as the RGBA interface sets it before each tile (a handle read again forgets it).
      TIFFSetField(tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
      if (TIFFTileSize64(tiff) > static_cast<std::uint64_t>(size)) return tmsize_t{-1};
      return TIFFReadTile(tiff, rgb, static_cast<std::uint32_t>(t.x), static_cast<std::uint32_t>(t.y), 0, 0);
    });
    if (!ok || t.rowCount == 0 || t.colCount == 0) return;
    lane.writers.window(0, 0, t.firstOutCol, t.colCount);
    const std::uint8_t* first = lane.decoder.buffer().bytes() + (t.firstRow - t.y) * rowBytes + (t.firstCol - t.x) * 3;
    lane.writers.put(0, first, rowBytes * region.rowIncr, t.rowCount, t.firstOutRow, t.colCount, 3, 3 * region.colIncr);
  };
  const JobSplit jobs(tiles.size());
  const auto job = orderedTileRuns(tile, region, jobs, sink.rowMajor(), put);
  OutputPages pages(sink.layout());
  sink.run(jobs.count(), tiles.size() * rasterBytes, true, [&](DecodeHandle& handle) {
    pages.faultInNext();
    auto lane = sinkLane<std::uint8_t>(sink, handle, rasterBytes, info.compression, 3, maxCols, job);
    // A decoded tile is its rows of RGB, a quarter less than the raster the buffer is sized for.
    lane.decoder.readsOnly(rowBytes * tile.length);
    return lane;
  });
  sink.finish();
}

}  // namespace

void readRgbaStrips(const TiffImageInfo& info, const PixelRegion& region) {
  const std::uint64_t rowsPerStrip = info.rowsPerStrip;
  const std::uint64_t width = info.imageWidth;
  if (rowsPerStrip == 0) raiseGeometry("strips");
  const std::uint64_t entries = geometryProduct(std::min(rowsPerStrip, info.imageLength), width, "strips");
  const std::uint64_t rasterBytes = geometryProduct(entries, sizeof(std::uint32_t), "strips");
  std::vector<RegionStrip> strips;
  forEachRegionStrip(rowsPerStrip, region, [&](const RegionStrip& s) { strips.push_back(s); });
  RegionSink sink(storedOrder(info), strips.size(), "strips");
  const std::uint64_t cols = region.numOutCols;

  const auto put = [&](auto& lane, std::size_t j) {
    const RegionStrip& s = strips[j];
    const std::uint64_t f = s.firstImageRow;
    const std::uint64_t n = std::min(rowsPerStrip, info.imageLength - f);  // short only for the last strip
    bool ok = false;
    for (std::uint64_t i = 0, row = s.firstRow; i < s.rowCount; ++i, row += region.rowIncr) {
      if (!ok) {
        ok = lane.decoder.decode((j),
                                 [&](TIFF* tiff, void* raster, std::int64_t) {
                                   return TIFFReadRGBAStrip(tiff, static_cast<std::uint32_t>(f),
                                                            static_cast<std::uint32_t*>(raster));
                                 },
                                 ChunkDecoder::Result::rgba);
      }
      if (!ok) continue;
      const std::uint32_t* line =
          lane.decoder.buffer().template as<std::uint32_t>() + (n - 1 - (row - f)) * width + region.colStart;
      putRgbRow(lane.writers, s.firstOutRow + i, line, cols, region.colIncr);
    }
  };
  const JobSplit jobs(strips.size());
  const auto job = chunkRuns(jobs, put);
  sink.run(jobs.count(), strips.size() * rasterBytes, true, [&](DecodeHandle& handle) {
    auto lane = sinkLane<std::uint8_t>(sink, handle, rasterBytes, info.compression, 3, cols, job);
    lane.writers.window(0, 0, 0, cols);
    return lane;
  });
  sink.finish();
}

void readRgbaTiles(const TiffImageInfo& info, const PixelRegion& region) {
  const TileSize tile = fetchTileSize(info);
  const std::uint64_t entries = geometryProduct(tile.width, tile.length, "tiles");
  const std::uint64_t rasterBytes = geometryProduct(entries, sizeof(std::uint32_t), "tiles");
  std::vector<RegionTile> tiles;
  forEachRegionTile(tile, region, [&](const RegionTile& t) { tiles.push_back(t); });
  RegionSink sink(storedOrder(info), tiles.size(), "tiles");
  if (jpegToRgb(info)) return readJpegTilesAsRgb(info, region, tile, tiles, sink, rasterBytes);
  const std::uint64_t maxCols = maxRegionColsPerTile(tile, region);

  const auto put = [&](auto& lane, std::size_t job) {
    const RegionTile& t = tiles[job];
    const bool ok = lane.decoder.decode((job),
                                        [&](TIFF* tiff, void* raster, std::int64_t) {
                                          return TIFFReadRGBATile(tiff, static_cast<std::uint32_t>(t.x),
                                                                  static_cast<std::uint32_t>(t.y),
                                                                  static_cast<std::uint32_t*>(raster));
                                        },
                                        ChunkDecoder::Result::rgba);
    if (!ok || t.rowCount == 0 || t.colCount == 0) return;
    // The raster's rows are stored bottom-up.
    const std::uint32_t* first = lane.decoder.buffer().template as<std::uint32_t>() + (t.firstCol - t.x);
    putRgbRows(lane.writers, t.rowCount, t.firstOutRow, t.firstOutCol, t.colCount, region.colIncr,
               [&](std::uint64_t i) {
                 return first + (tile.length - 1 - (t.firstRow - t.y + i * region.rowIncr)) * tile.width;
               });
  };
  const JobSplit jobs(tiles.size());
  const auto job = chunkRuns(jobs, put);
  sink.run(jobs.count(), tiles.size() * rasterBytes, true, [&](DecodeHandle& handle) {
    return sinkLane<std::uint8_t>(sink, handle, rasterBytes, info.compression, 3, maxCols, job);
  });
  sink.finish();
}
