// The strip readers: the region of a stripped image, samples of a pixel together or one plane
// per sample, through libtiff's strip interface. Widths of 8, 16, 32 and 64 bits are copied
// as raw patterns; every other width is unpacked sample by sample.
#include <tiffio.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <new>
#include <vector>

#include "current_file.hpp"
#include "element_width.hpp"
#include "geometry.hpp"
#include "messages.hpp"
#include "read_buffer.hpp"
#include "readers.hpp"
#include "row_block_writer.hpp"
#include "strip_walk.hpp"
#include "typed_gather.hpp"

namespace {

constexpr std::uint64_t kNoStrip = UINT64_MAX;

[[noreturn]] void raiseNoStripRead() { pixload::raiseUnableToReadFile(currentFileName(), "strips"); }

// Reads strip `strip` whole into `buffer`; a failed or short read leaves zeros where data is missing.
bool readStrip(const TiffImageInfo& info, std::uint32_t strip, ReadBuffer& buffer) {
  return buffer.accept(TIFFReadEncodedStrip(info.tiff, strip, buffer.bytes(), -1));
}

// Strips per decode buffer group: with workers, enough region rows to fill a block are used in
// place across several short strips rather than staged (see DecodeBuffers).
std::uint64_t groupFor(const PixelRegion& region, const StripGeometry& geometry, std::uint64_t blockRows,
                       std::uint64_t bytesPerStrip) {
  if (region.colIncr != 1) return 1;
  const std::uint64_t regionRowsPerStrip = std::max<std::uint64_t>(geometry.rowsPerStrip / region.rowIncr, 1);
  return DecodeBuffers::perGroupFor((blockRows + regionRowsPerStrip - 1) / regionRowsPerStrip, bytesPerStrip);
}

template <typename T>
hvArrayPtr readStripsContigTyped(const TiffImageInfo& info, const PixelRegion& region) {
  const unsigned samples = info.samplesPerPixel;
  const std::uint64_t rowElements = geometryProduct(info.imageWidth, samples, "strips");
  const StripGeometry geometry = checkStripGeometry(info, geometryProduct(rowElements, sizeof(T), "strips"));
  hvArrayPtr out = createOutputArray(region, info);
  const auto workers = writeWorkersFor(out.get(), info);
  const std::uint64_t rows = region.numOutRows;
  const std::uint64_t cols = region.numOutCols;
  const std::uint64_t blockRows = blockRowsFor(cols * samples * sizeof(T), rows);
  std::unique_ptr<DecodeBuffers> buffers;
  try {
    buffers = std::make_unique<DecodeBuffers>(geometry.stripSize, workers.get(),
                                              groupFor(region, geometry, blockRows, geometry.stripSize));
  } catch (const std::bad_alloc&) {
    pixload::raiseOutOfMemory(currentFileName());
  }
  T* data = static_cast<T*>(hvGetData(out.get()));
  RowBlockWriter<T> writer(rows, rows * cols, samples, cols, blockRows, workers.get());
  writer.setWindow(data, 0, cols);

  std::uint64_t reads = 0;
  forEachRegionStrip(geometry.rowsPerStrip, region, [&](const RegionStrip& strip) {
    ReadBuffer& buffer = buffers->next();
    reads += readStrip(info, TIFFComputeStrip(info.tiff, strip.firstRow, 0), buffer);
    const T* strip0 = buffer.as<T>() + region.colStart * samples;
    const bool inPlace = region.colIncr == 1 && (buffers->perGroup() > 1 || writer.fillsBlocks(strip.rowCount));
    for (std::uint64_t i = 0, row = strip.firstRow - strip.firstImageRow; i < strip.rowCount;
         ++i, row += region.rowIncr) {
      const T* source = strip0 + row * rowElements;
      if (inPlace) {
        writer.rowInPlace(strip.firstOutRow + i, source);
      } else {
        gatherPixels(writer.row(strip.firstOutRow + i), source, cols, samples, region.colIncr * samples);
      }
    }
    if (inPlace) buffers->heldInPlace();
    buffers->handOverIfDue([&] { writer.handOver(); });
  });
  writer.finish();
  if (reads == 0) raiseNoStripRead();
  return out;
}

template <typename T>
hvArrayPtr readStripsSeparateTyped(const TiffImageInfo& info, const PixelRegion& region) {
  const unsigned samples = info.samplesPerPixel;
  const std::uint64_t width = info.imageWidth;
  const StripGeometry geometry = checkStripGeometry(info, geometryProduct(width, sizeof(T), "strips"));
  hvArrayPtr out = createOutputArray(region, info);
  const auto workers = writeWorkersFor(out.get(), info);
  T* data = static_cast<T*>(hvGetData(out.get()));
  const std::uint64_t rows = region.numOutRows;
  const std::uint64_t cols = region.numOutCols;
  const std::uint64_t blockRows = blockRowsFor(cols * samples * sizeof(T), rows);
  // A group holds every plane of its strips.
  DecodeBuffers buffers(geometry.stripSize, workers.get(),
                        groupFor(region, geometry, blockRows, geometry.stripSize * samples) * samples);
  std::deque<RowBlockWriter<T>> planes;
  for (unsigned s = 0; s < samples; ++s) {
    planes.emplace_back(rows, rows * cols, 1, cols, blockRows, workers.get());
    planes.back().setWindow(data + rows * cols * s, 0, cols);
  }

  std::uint64_t reads = 0;
  forEachRegionStrip(geometry.rowsPerStrip, region, [&](const RegionStrip& strip) {
    for (unsigned s = 0; s < samples; ++s) {
      ReadBuffer& buffer = buffers.next();
      reads += readStrip(info, TIFFComputeStrip(info.tiff, strip.firstRow, s), buffer);
      const T* strip0 = buffer.as<T>() + region.colStart;
      const bool inPlace = region.colIncr == 1 && (buffers.perGroup() > 1 || planes[s].fillsBlocks(strip.rowCount));
      for (std::uint64_t i = 0, row = strip.firstRow - strip.firstImageRow; i < strip.rowCount;
           ++i, row += region.rowIncr) {
        const T* source = strip0 + row * width;
        if (inPlace) {
          planes[s].rowInPlace(strip.firstOutRow + i, source);
        } else {
          gatherPixels(planes[s].row(strip.firstOutRow + i), source, cols, 1, region.colIncr);
        }
      }
      // With workers a group ends with a strip's last plane; without, every buffer is a group.
      if (inPlace) buffers.heldInPlace();
      buffers.handOverIfDue([&] {
        for (auto& plane : planes) plane.handOver();
      });
    }
  });
  for (auto& plane : planes) plane.finish();
  if (reads == 0) raiseNoStripRead();
  return out;
}

// The unpacking walks call the unpacker (`unpack`, see withUnpacker) once per output element, as
// the walk visits them, but into a staged row of the output's element width `E`: the rows are
// then written into the column-major planes a block at a time instead of one scattered store
// per element.
template <typename E, typename Unpack>
std::uint64_t unpackStripsContigAs(const TiffImageInfo& info, const PixelRegion& region, E* data,
                                   const StripGeometry& geometry, ReadBuffer& buffer, std::uint64_t rowBytes,
                                   WriteWorkers* workers, Unpack unpack) {
  const unsigned samples = info.samplesPerPixel;
  const std::uint64_t rows = region.numOutRows;
  const std::uint64_t cols = region.numOutCols;
  RowBlockWriter<E> writer(rows, rows * cols, samples, cols, blockRowsFor(cols * samples * sizeof(E), rows), workers);
  writer.setWindow(data, 0, cols);

  std::uint64_t reads = 0;
  std::uint64_t cached = kNoStrip;
  std::uint64_t row = region.rowStart;
  for (std::uint64_t r = 0; r < rows; ++r, row += region.rowIncr) {
    const std::uint64_t k = row / geometry.rowsPerStrip;
    if (k != cached) {
      // A failed read leaves zeros and no cached strip, so the strip's next region row tries again.
      const bool ok = readStrip(info, TIFFComputeStrip(info.tiff, row, 0), buffer);
      reads += ok;
      cached = ok ? k : kNoStrip;
    }
    const std::uint8_t* source = buffer.bytes() + (row - k * geometry.rowsPerStrip) * rowBytes;
    E* staged = writer.row(r);
    std::uint64_t sampleIndex = samples * region.colStart;
    const std::uint64_t sampleStep = samples * region.colIncr;
    if (samples == 1) {  // the common case, without the inner loop
      for (std::uint64_t c = 0; c < cols; ++c, sampleIndex += sampleStep) unpack(staged, c, source, sampleIndex, info);
      continue;
    }
    for (std::uint64_t c = 0; c < cols; ++c, sampleIndex += sampleStep) {
      for (unsigned s = 0; s < samples; ++s) unpack(staged, c * samples + s, source, sampleIndex + s, info);
    }
  }
  writer.finish();
  return reads;
}

template <typename E, typename Unpack>
std::uint64_t unpackStripsSeparateAs(const TiffImageInfo& info, const PixelRegion& region, E* data,
                                     const StripGeometry& geometry, ReadBuffer& buffer, std::uint64_t rowBytes,
                                     WriteWorkers* workers, Unpack unpack) {
  const unsigned samples = info.samplesPerPixel;
  const std::uint64_t rows = region.numOutRows;
  const std::uint64_t cols = region.numOutCols;
  const std::uint64_t planeSize = rows * cols;
  RowBlockWriter<E> writer(rows, planeSize, 1, cols, blockRowsFor(cols * sizeof(E), rows), workers);

  std::uint64_t reads = 0;
  for (unsigned s = 0; s < samples; ++s) {
    // The strip holding the first region row decides for the whole plane: unreadable, the plane stays 0.
    if (!readStrip(info, TIFFComputeStrip(info.tiff, region.rowStart, s), buffer)) {
      std::fill_n(data + planeSize * s, planeSize, E{0});
      continue;
    }
    ++reads;
    writer.setWindow(data + planeSize * s, 0, cols);
    std::uint64_t cached = region.rowStart / geometry.rowsPerStrip;
    std::uint64_t row = region.rowStart;
    for (std::uint64_t r = 0; r < rows; ++r, row += region.rowIncr) {
      const std::uint64_t k = row / geometry.rowsPerStrip;
      if (k != cached) {
        const bool ok = readStrip(info, TIFFComputeStrip(info.tiff, row, s), buffer);
        reads += ok;
        cached = ok ? k : kNoStrip;
      }
      const std::uint8_t* source = buffer.bytes() + (row - k * geometry.rowsPerStrip) * rowBytes;
      E* staged = writer.row(r);
      std::uint64_t col = region.colStart;
      for (std::uint64_t c = 0; c < cols; ++c, col += region.colIncr) unpack(staged, c, source, col, info);
    }
  }
  writer.finish();
  return reads;
}

hvArrayPtr unpackStripsContig(const TiffImageInfo& info, const PixelRegion& region) {
  const std::uint64_t rowBytes = packedRowBytes(info.imageWidth, info.samplesPerPixel, info.bitsPerSample, "strips");
  const StripGeometry geometry = checkStripGeometry(info, rowBytes);
  ReadBuffer buffer(geometry.stripSize);
  hvArrayPtr out = createOutputArray(region, info);
  const auto workers = writeWorkersFor(out.get(), info);
  const std::uint64_t reads = withElementWidth(out.get(), [&](auto* data) {
    return withUnpacker(info, [&](auto unpack) {
      return unpackStripsContigAs(info, region, data, geometry, buffer, rowBytes, workers.get(), unpack);
    });
  });
  if (reads == 0) raiseNoStripRead();
  return out;
}

hvArrayPtr unpackStripsSeparate(const TiffImageInfo& info, const PixelRegion& region) {
  const std::uint64_t rowBytes = packedRowBytes(info.imageWidth, 1, info.bitsPerSample, "strips");
  const StripGeometry geometry = checkStripGeometry(info, rowBytes);
  ReadBuffer buffer(geometry.stripSize);
  hvArrayPtr out = createOutputArray(region, info);
  const auto workers = writeWorkersFor(out.get(), info);
  const std::uint64_t reads = withElementWidth(out.get(), [&](auto* data) {
    return withUnpacker(info, [&](auto unpack) {
      return unpackStripsSeparateAs(info, region, data, geometry, buffer, rowBytes, workers.get(), unpack);
    });
  });
  if (reads == 0) raiseNoStripRead();
  return out;
}

}  // namespace

hvArrayPtr readStripsContig(const TiffImageInfo& info, const PixelRegion& region) {
  switch (info.bitsPerSample) {
    case 8: return readStripsContigTyped<std::uint8_t>(info, region);
    case 16: return readStripsContigTyped<std::uint16_t>(info, region);
    case 32: return readStripsContigTyped<std::uint32_t>(info, region);
    case 64: return readStripsContigTyped<std::uint64_t>(info, region);
    case 1:
      if (info.samplesPerPixel == 1 && region.numOutRows == info.imageLength && region.numOutCols == info.imageWidth) {
        return readBilevelScanlines(info);
      }
      return unpackStripsContig(info, region);
    default: return unpackStripsContig(info, region);
  }
}

hvArrayPtr readStripsSeparate(const TiffImageInfo& info, const PixelRegion& region) {
  switch (info.bitsPerSample) {
    case 8: return readStripsSeparateTyped<std::uint8_t>(info, region);
    case 16: return readStripsSeparateTyped<std::uint16_t>(info, region);
    case 32: return readStripsSeparateTyped<std::uint32_t>(info, region);
    case 64: return readStripsSeparateTyped<std::uint64_t>(info, region);
    default: return unpackStripsSeparate(info, region);
  }
}
