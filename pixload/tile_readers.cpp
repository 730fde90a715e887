// The tile readers: the region of a tiled image, samples of a pixel together or one plane per
// sample, through libtiff's tile interface. The plan is the tiles the region's ranges meet, row
// of tiles by row of tiles, each plane in turn; a job is one tile, so tiles decode side by side
// on the lanes of the region sink. Tiles outside the region's ranges are never read. Widths of
// 8, 16, 32 and 64 bits are copied as raw patterns; every other width is unpacked sample by
// sample into staged rows.
#include <tiffio.h>

#include <type_traits>
#include <vector>

#include "chunk_decoder.hpp"
#include "element_width.hpp"
#include "geometry.hpp"
#include "horizontal_differences.hpp"
#include "lane_writers.hpp"
#include "output_pages.hpp"
#include "readers.hpp"
#include "region_sink.hpp"
#include "sink_lane.hpp"
#include "tile_walk.hpp"
#include "walk_lane.hpp"

namespace {

constexpr const char* kTiles = "tiles";

// The size of a tile's decode buffer, from libtiff, after checking that `length` rows of
// `rowBytes` bytes (what the walk will index) fit in it.
std::uint64_t tileBytes(const TiffImageInfo& info, TileSize tile, std::uint64_t rowBytes) {
  const std::int64_t tileSize = TIFFTileSize(info.tiff);
  requireRowsFit(tile.length, rowBytes, tileSize, kTiles);
  return static_cast<std::uint64_t>(tileSize);
}

std::vector<RegionTile> regionTiles(TileSize tile, const PixelRegion& region) {
  std::vector<RegionTile> tiles;
  forEachRegionTile(tile, region, [&](const RegionTile& t) { tiles.push_back(t); });
  return tiles;
}

// Reads one tile (one plane of it) whole into the decoder's buffer.
bool decodeTile(ChunkDecoder& decoder, std::size_t chunk, const RegionTile& t, unsigned plane) {
  return decoder.decode(chunk, [&](TIFF* tiff, void* bytes, std::int64_t) {
    return TIFFReadTile(tiff, bytes, static_cast<std::uint32_t>(t.x), static_cast<std::uint32_t>(t.y), 0,
                        static_cast<std::uint16_t>(plane));
  });
}

// Typed walk, both planar configurations: `planes` decoded planes (1: samples together).
template <typename T>
void readTilesTyped(const TiffImageInfo& info, const PixelRegion& region, unsigned planes) {
  const TileSize tile = fetchTileSize(info);
  const unsigned samples = planes == 1 ? info.samplesPerPixel : 1;
  const std::uint64_t rowElements = geometryProduct(tile.width, samples, kTiles);
  const std::uint64_t bytes = tileBytes(info, tile, geometryProduct(rowElements, sizeof(T), kTiles));
  const std::vector<RegionTile> tiles = regionTiles(tile, region);
  RegionSink sink(withOwnPredictor(info), tiles.size() * planes, kTiles);
  const bool ownPredictor = sink.source().ownPredictor;
  const std::uint64_t maxCols = maxRegionColsPerTile(tile, region);

  const auto put = [&](auto& lane, std::size_t job) {
    const RegionTile& t = tiles[job];
    for (unsigned p = 0; p < planes; ++p) {
      if (!decodeTile(lane.decoder, (job * planes + p), t, p)) continue;
      if (t.rowCount == 0 || t.colCount == 0) continue;
      lane.writers.window(0, p, t.firstOutCol, t.colCount);
      T* const firstRow = lane.decoder.buffer().template as<T>() + (t.firstRow - t.y) * rowElements;
      if (ownPredictor) {
        // The region's rows, up to its last column in the tile.
        const std::uint64_t used = (t.firstCol - t.x + (t.colCount - 1) * region.colIncr + 1) * samples;
        undoHorizontalDifferences(firstRow, rowElements * region.rowIncr * sizeof(T), t.rowCount, used, samples,
                                  sizeof(T));
      }
      const T* first = firstRow + (t.firstCol - t.x) * samples;
      lane.writers.put(0, first, rowElements * region.rowIncr, t.rowCount, t.firstOutRow, t.colCount, samples,
                       region.colIncr * samples);
    }
  };
  const JobSplit jobs(tiles.size());
  const auto job = orderedTileRuns(tile, region, jobs, sink.rowMajor(), put);
  OutputPages pages(sink.layout());
  sink.run(jobs.count(), tiles.size() * planes * bytes, info.compression != COMPRESSION_NONE,
           [&](DecodeHandle& handle) {
             pages.faultInNext();
             return sinkLane<T>(sink, handle, bytes, info.compression, samples, maxCols, job);
           });
  sink.finish();
}

// The unpacking walks: one unpacker call per output element (`unpack`, see withUnpacker) into
// staged rows of the output's element width `E`. Tile rows start on a byte, as libtiff decodes
// them, so a tile width that is not a multiple of 8 still reads right.
void unpackTiles(const TiffImageInfo& info, const PixelRegion& region, unsigned planes) {
  const TileSize tile = fetchTileSize(info);
  const unsigned samples = planes == 1 ? info.samplesPerPixel : 1;
  const std::uint64_t rowBytes = packedRowBytes(tile.width, samples, info.bitsPerSample, kTiles);
  const std::uint64_t bytes = tileBytes(info, tile, rowBytes);
  const std::vector<RegionTile> tiles = regionTiles(tile, region);
  RegionSink sink(info, tiles.size() * planes, kTiles);
  const std::uint64_t maxCols = maxRegionColsPerTile(tile, region);

  withElementWidth(sink.data<void>(), sink.elementBytes(), [&](auto* data) {
    using E = std::remove_pointer_t<decltype(data)>;
    withUnpacker(info, [&](auto unpack) {
      const auto put = [&](auto& lane, std::size_t job) {
        const RegionTile& t = tiles[job];
        for (unsigned p = 0; p < planes; ++p) {
          if (!decodeTile(lane.decoder, (job * planes + p), t, p)) continue;
          if (t.rowCount == 0 || t.colCount == 0) continue;
          lane.writers.window(0, p, t.firstOutCol, t.colCount);
          const std::uint8_t* tileBytes = lane.decoder.buffer().bytes();
          for (std::uint64_t i = 0, row = t.firstRow - t.y; i < t.rowCount; ++i, row += region.rowIncr) {
            const std::uint8_t* source = tileBytes + row * rowBytes;
            E* staged = lane.writers[0].row(t.firstOutRow + i);
            std::uint64_t sampleIndex = samples * (t.firstCol - t.x);
            for (std::uint64_t j = 0; j < t.colCount; ++j, sampleIndex += samples * region.colIncr) {
              for (unsigned s = 0; s < samples; ++s) unpack(staged, j * samples + s, source, sampleIndex + s, info);
            }
          }
        }
      };
      const JobSplit jobs(tiles.size());
      const auto job = chunkRuns(jobs, put);
      sink.run(jobs.count(), tiles.size() * planes * bytes, info.compression != COMPRESSION_NONE,
               [&](DecodeHandle& handle) {
                 return sinkLane<E>(sink, handle, bytes, info.compression, samples, maxCols, job);
               });
      sink.finish();
    });
  });
}

}  // namespace

void readTilesContig(const TiffImageInfo& info, const PixelRegion& region) {
  if (withPatternWidth(info.bitsPerSample, [&](auto t) { readTilesTyped<decltype(t)>(info, region, 1); })) return;
  unpackTiles(info, region, 1);
}

void readTilesSeparate(const TiffImageInfo& info, const PixelRegion& region) {
  const unsigned planes = info.samplesPerPixel;
  if (withPatternWidth(info.bitsPerSample, [&](auto t) { readTilesTyped<decltype(t)>(info, region, planes); })) {
    return;
  }
  unpackTiles(info, region, planes);
}
