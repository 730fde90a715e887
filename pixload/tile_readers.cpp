// The tile readers: the region of a tiled image, samples of a pixel together or one plane per
// sample, through libtiff's tile interface. Tiles outside the region's ranges are never read.
// Widths of 8, 16, 32 and 64 bits are copied as raw patterns through the same staging writer
// as the strips; every other width is unpacked sample by sample into staged rows of it.
#include <tiffio.h>

#include <type_traits>
#include <vector>

#include "current_file.hpp"
#include "element_width.hpp"
#include "geometry.hpp"
#include "messages.hpp"
#include "read_buffer.hpp"
#include "readers.hpp"
#include "row_block_writer.hpp"
#include "tile_walk.hpp"
#include "typed_gather.hpp"

namespace {

[[noreturn]] void raiseNoTileRead() { pixload::raiseUnableToReadFile(currentFileName(), "tiles"); }

// The size of a tile's decode buffer, from libtiff, after checking that `length` rows of
// `rowBytes` bytes (what the walk will index) fit in it.
std::uint64_t tileBytes(const TiffImageInfo& info, TileSize tile, std::uint64_t rowBytes) {
  const std::int64_t tileSize = TIFFTileSize(info.tiff);
  requireRowsFit(tile.length, rowBytes, tileSize, "tiles");
  return static_cast<std::uint64_t>(tileSize);
}

// Reads one tile (one plane of it) whole; a failed or short read leaves zeros where data is missing.
bool readTile(const TiffImageInfo& info, const RegionTile& t, unsigned plane, ReadBuffer& buffer) {
  const auto x = static_cast<std::uint32_t>(t.x);
  const auto y = static_cast<std::uint32_t>(t.y);
  return buffer.accept(TIFFReadTile(info.tiff, buffer.bytes(), x, y, 0, static_cast<std::uint16_t>(plane)));
}

// Copies the region's grid inside one decoded tile (or tile plane) of `samples` samples per
// pixel, rows `rowElements` elements long, to the writer's current window.
template <typename T>
void copyTile(RowBlockWriter<T>& writer, DecodeBuffers& buffers, const RegionTile& t, const T* tile,
              std::uint64_t rowElements, unsigned samples, const PixelRegion& region) {
  const T* first = tile + (t.firstCol - t.x) * samples;
  const bool inPlace = region.colIncr == 1 && writer.fillsBlocks(t.rowCount);
  for (std::uint64_t i = 0, row = t.firstRow - t.y; i < t.rowCount; ++i, row += region.rowIncr) {
    const T* source = first + row * rowElements;
    if (inPlace) {
      writer.rowInPlace(t.firstOutRow + i, source);
    } else {
      gatherPixels(writer.row(t.firstOutRow + i), source, t.colCount, samples, region.colIncr * samples);
    }
  }
  if (inPlace) buffers.heldInPlace();
}

template <typename T>
hvArrayPtr readTilesContigTyped(const TiffImageInfo& info, const PixelRegion& region) {
  hvArrayPtr out = createOutputArray(region, info);
  T* data = static_cast<T*>(hvGetData(out.get()));
  const TileSize tile = fetchTileSize(info);
  const unsigned samples = info.samplesPerPixel;
  const std::uint64_t rowElements = geometryProduct(tile.width, samples, "tiles");
  const std::uint64_t bytes = tileBytes(info, tile, geometryProduct(rowElements, sizeof(T), "tiles"));
  const auto workers = writeWorkersFor(out.get(), info);
  DecodeBuffers buffers(bytes, workers.get(),
                        DecodeBuffers::perGroupForOutput(tile.length * tile.width * samples * sizeof(T), bytes));
  const std::uint64_t rows = region.numOutRows;
  const std::uint64_t maxCols = maxRegionColsPerTile(tile, region);
  RowBlockWriter<T> writer(rows, rows * region.numOutCols, samples, maxCols,
                           blockRowsFor(maxCols * samples * sizeof(T), rows), workers.get());

  std::uint64_t reads = 0;
  forEachRegionTile(tile, region, [&](const RegionTile& t) {
    ReadBuffer& buffer = buffers.next();
    reads += readTile(info, t, 0, buffer);
    if (t.rowCount > 0 && t.colCount > 0) {
      writer.setWindow(data, t.firstOutCol, t.colCount);
      copyTile(writer, buffers, t, buffer.as<T>(), rowElements, samples, region);
    }
    buffers.handOverIfDue([&] { writer.handOver(); });
  });
  writer.finish();
  if (reads == 0) raiseNoTileRead();
  return out;
}

template <typename T>
hvArrayPtr readTilesSeparateTyped(const TiffImageInfo& info, const PixelRegion& region) {
  hvArrayPtr out = createOutputArray(region, info);
  T* data = static_cast<T*>(hvGetData(out.get()));
  const TileSize tile = fetchTileSize(info);
  const std::uint64_t bytes = tileBytes(info, tile, geometryProduct(tile.width, sizeof(T), "tiles"));
  const auto workers = writeWorkersFor(out.get(), info);
  DecodeBuffers buffers(bytes, workers.get(),
                        DecodeBuffers::perGroupForOutput(tile.length * tile.width * sizeof(T), bytes));
  const std::uint64_t rows = region.numOutRows;
  const std::uint64_t planeSize = rows * region.numOutCols;
  const std::uint64_t maxCols = maxRegionColsPerTile(tile, region);
  RowBlockWriter<T> writer(rows, planeSize, 1, maxCols, blockRowsFor(maxCols * sizeof(T), rows), workers.get());

  std::uint64_t reads = 0;
  forEachRegionTile(tile, region, [&](const RegionTile& t) {
    for (unsigned s = 0; s < info.samplesPerPixel; ++s) {
      ReadBuffer& buffer = buffers.next();
      reads += readTile(info, t, s, buffer);
      if (t.rowCount > 0 && t.colCount > 0) {
        writer.setWindow(data + planeSize * s, t.firstOutCol, t.colCount);
        copyTile(writer, buffers, t, buffer.as<T>(), tile.width, 1, region);
      }
      buffers.handOverIfDue([&] { writer.handOver(); });
    }
  });
  writer.finish();
  if (reads == 0) raiseNoTileRead();
  return out;
}

// The unpacking walks call the unpacker (`unpack`, see withUnpacker) once per output element, as
// the walk visits them, into staged rows of the output's element width `E` (as the strip walks
// do), which the writer puts into the column-major planes a block at a time. Tile rows start on
// a byte, as libtiff decodes them, so a tile width that is not a multiple of 8 still reads right.
// `samples`: samples per pixel in the buffer, all staged; `plane`: the output plane of sample 0.
template <typename E, typename Unpack>
void unpackTile(RowBlockWriter<E>& writer, E* plane0, const TiffImageInfo& info, const RegionTile& t,
                const std::uint8_t* tile, std::uint64_t rowBytes, unsigned samples, const PixelRegion& region,
                Unpack unpack) {
  if (t.rowCount == 0 || t.colCount == 0) return;
  writer.setWindow(plane0, t.firstOutCol, t.colCount);
  for (std::uint64_t i = 0, row = t.firstRow - t.y; i < t.rowCount; ++i, row += region.rowIncr) {
    const std::uint8_t* source = tile + row * rowBytes;
    E* staged = writer.row(t.firstOutRow + i);
    std::uint64_t sampleIndex = samples * (t.firstCol - t.x);
    for (std::uint64_t j = 0; j < t.colCount; ++j, sampleIndex += samples * region.colIncr) {
      for (unsigned s = 0; s < samples; ++s) unpack(staged, j * samples + s, source, sampleIndex + s, info);
    }
  }
}

hvArrayPtr unpackTilesContig(const TiffImageInfo& info, const PixelRegion& region) {
  hvArrayPtr out = createOutputArray(region, info);
  const TileSize tile = fetchTileSize(info);
  const unsigned samples = info.samplesPerPixel;
  const std::uint64_t rowBytes = packedRowBytes(tile.width, samples, info.bitsPerSample, "tiles");
  ReadBuffer buffer(tileBytes(info, tile, rowBytes));
  const auto workers = writeWorkersFor(out.get(), info);
  const std::uint64_t rows = region.numOutRows;
  const std::uint64_t maxCols = maxRegionColsPerTile(tile, region);

  const std::uint64_t reads = withElementWidth(out.get(), [&](auto* data) {
    using E = std::remove_pointer_t<decltype(data)>;
    RowBlockWriter<E> writer(rows, rows * region.numOutCols, samples, maxCols,
                             blockRowsFor(maxCols * samples * sizeof(E), rows), workers.get());
    return withUnpacker(info, [&](auto unpack) {
      std::uint64_t count = 0;
      forEachRegionTile(tile, region, [&](const RegionTile& t) {
        count += readTile(info, t, 0, buffer);
        unpackTile(writer, data, info, t, buffer.bytes(), rowBytes, samples, region, unpack);
      });
      writer.finish();
      return count;
    });
  });
  if (reads == 0) raiseNoTileRead();
  return out;
}

hvArrayPtr unpackTilesSeparate(const TiffImageInfo& info, const PixelRegion& region) {
  hvArrayPtr out = createOutputArray(region, info);
  const TileSize tile = fetchTileSize(info);
  const std::uint64_t rowBytes = packedRowBytes(tile.width, 1, info.bitsPerSample, "tiles");
  ReadBuffer buffer(tileBytes(info, tile, rowBytes));
  const auto workers = writeWorkersFor(out.get(), info);
  const std::uint64_t rows = region.numOutRows;
  const std::uint64_t planeSize = rows * region.numOutCols;
  const std::uint64_t maxCols = maxRegionColsPerTile(tile, region);

  const std::uint64_t reads = withElementWidth(out.get(), [&](auto* data) {
    using E = std::remove_pointer_t<decltype(data)>;
    RowBlockWriter<E> writer(rows, planeSize, 1, maxCols, blockRowsFor(maxCols * sizeof(E), rows), workers.get());
    return withUnpacker(info, [&](auto unpack) {
      std::uint64_t count = 0;
      forEachRegionTile(tile, region, [&](const RegionTile& t) {
        for (unsigned s = 0; s < info.samplesPerPixel; ++s) {
          count += readTile(info, t, s, buffer);
          unpackTile(writer, data + planeSize * s, info, t, buffer.bytes(), rowBytes, 1, region, unpack);
        }
      });
      writer.finish();
      return count;
    });
  });
  if (reads == 0) raiseNoTileRead();
  return out;
}

}  // namespace

hvArrayPtr readTilesContig(const TiffImageInfo& info, const PixelRegion& region) {
  switch (info.bitsPerSample) {
    case 8: return readTilesContigTyped<std::uint8_t>(info, region);
    case 16: return readTilesContigTyped<std::uint16_t>(info, region);
    case 32: return readTilesContigTyped<std::uint32_t>(info, region);
    case 64: return readTilesContigTyped<std::uint64_t>(info, region);
    default: return unpackTilesContig(info, region);
  }
}

hvArrayPtr readTilesSeparate(const TiffImageInfo& info, const PixelRegion& region) {
  switch (info.bitsPerSample) {
    case 8: return readTilesSeparateTyped<std::uint8_t>(info, region);
    case 16: return readTilesSeparateTyped<std::uint16_t>(info, region);
    case 32: return readTilesSeparateTyped<std::uint32_t>(info, region);
    case 64: return readTilesSeparateTyped<std::uint64_t>(info, region);
    default: return unpackTilesSeparate(info, region);
  }
}
