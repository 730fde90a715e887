// The RGBA readers: YCbCr images converted to RGB by libtiff's RGBA interface, strip by strip
// or tile by tile, on the lanes of the region sink; red, green and blue are kept, alpha is
// dropped. A strip is converted again for each of its region rows while its conversions fail,
// as the single-thread walk does; each tile that meets the region's ranges is converted once.
#include <tiffio.h>

#include <algorithm>
#include <vector>

#include "chunk_decoder.hpp"
#include "geometry.hpp"
#include "lane_writers.hpp"
#include "readers.hpp"
#include "region_sink.hpp"
#include "rgba_rows.hpp"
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
    WalkLane<LaneWriters<std::uint8_t>, const decltype(job)> lane{
        ChunkDecoder(sink, handle, rasterBytes, info.compression),
        LaneWriters<std::uint8_t>(sink.layout(), 1, 3, cols, sink.laneStageBytes(), sink.writeBehind()), &job};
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
    return WalkLane<LaneWriters<std::uint8_t>, const decltype(job)>{
        ChunkDecoder(sink, handle, rasterBytes, info.compression),
        LaneWriters<std::uint8_t>(sink.layout(), 1, 3, maxCols, sink.laneStageBytes(), sink.writeBehind()), &job};
  });
  sink.finish();
}
