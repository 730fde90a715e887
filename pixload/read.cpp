// pixtiff::read: a region of one directory or of a stack of directories into the caller's
// output, page after page, each through the readers of its layout.
#include <tiffio.h>

#include <algorithm>
#include <memory>
#include <new>

#include "libqrtiffgwutils/qrtiffgwutils.hpp"
#include "library_errors.hpp"
#include "pixel_region.hpp"
#include "readers.hpp"

namespace pixtiff {

ReadContext*& ReadContext::current() {
  thread_local ReadContext* context = nullptr;
  return context;
}

void throwCancelled() { pixload::throwCancelled(); }

void checkDescription(const Description& d, std::vector<Warning>& warnings) {
  warnings.insert(warnings.end(), d.readWarnings.begin(), d.readWarnings.end());
  if (!d.compressionSupported) pixload::throwUnsupportedCompressionScheme(d.compression);
  if (d.libtiffError) throwLibtiffError(d.libtiffError->first, d.libtiffError->second);
}

namespace {

TiffImageInfo imageInfo(const Description& d, TIFF* tiff) {
  TiffImageInfo info;
  info.imageWidth = d.width;
  info.imageLength = d.length;
  info.imageDepth = d.depth;
  info.rowsPerStrip = d.tiled ? 0 : d.rowsPerStrip;
  info.samplesPerPixel = d.samplesPerPixel;
  info.bitsPerSample = d.bitsPerSample;
  info.photometric = d.photometric.value_or(65535);
  info.compression = d.compression;
  info.isTiled = d.tiled;
  info.sampleFormat = d.sampleFormat;
  info.planarConfig = d.planarConfig;
  info.tiff = tiff;
  info.unpackSample = info.bitsPerSample == 1 ? unpackBitSample : unpackBitFieldSample;
  return info;
}

void dispatch(const TiffImageInfo& info, const PixelRegion& region) {
  if (info.photometric == PHOTOMETRIC_YCBCR) {
    return info.isTiled ? readRgbaTiles(info, region) : readRgbaStrips(info, region);
  }
  if (info.isTiled) {
    return info.planarConfig == PLANARCONFIG_CONTIG ? readTilesContig(info, region) : readTilesSeparate(info, region);
  }
  return info.planarConfig == PLANARCONFIG_CONTIG ? readStripsContig(info, region) : readStripsSeparate(info, region);
}

struct FreeBuffer {
  void operator()(void* p) const noexcept { std::free(p); }
};

void readPage(const File& file, const Description& d, const PixelRegion& region, const Output& out) {
  File::Handle handle = file.handleAt(d.offset);
  if (!handle.tiff) {
    const auto e = handle.takeError();
    throwLibtiffError(e ? e->first : "TIFFClientOpen", e ? e->second : "the directory could not be read again");
  }
  TiffImageInfo info = imageInfo(d, handle.tiff);
  // libtiff converts YCbCr to 8-bit RGB; validation has already required 8 bits.
  if (info.photometric == PHOTOMETRIC_YCBCR) info.bitsPerSample = 8;
  info.decodeSource = DecodeSource{&file, d.offset, false};
  if (!d.halfFloat()) {
    info.out = out;
    dispatch(info, region);
    return;
  }
  // Half-precision samples come from the readers as raw 16-bit patterns, widened after.
  const std::uint64_t count = out.pageElements();
  std::unique_ptr<void, FreeBuffer> halves(std::calloc(count, 2));
  if (!halves && count > 0) throw std::bad_alloc();
  info.out = out;
  info.out.data = halves.get();
  info.out.elementBytes = 2;
  dispatch(info, region);
  qrtiffgwutils::widenHalves(static_cast<float*>(out.data), static_cast<const std::uint16_t*>(halves.get()), count);
}

PixelRegion regionOf(const Description& d, Range rows, Range cols) {
  if (d.width == 0 || d.length == 0) pixload::throwEmptyImage(d.width, d.length);
  const auto check = [](const char* axis, Range r, std::uint64_t extent) {
    if (r.step == 0 || r.start >= r.stop || r.stop > extent) {
      pixload::throwInvalidPixelRegion(axis, r.start, r.step, r.stop > 0 ? r.stop - 1 : 0, extent);
    }
  };
  check("rows", rows, d.length);
  check("columns", cols, d.width);
  PixelRegion region;
  region.rowStart = rows.start;
  region.rowIncr = rows.step;
  region.rowStop = rows.start + (rows.count() - 1) * rows.step;
  region.colStart = cols.start;
  region.colIncr = cols.step;
  region.colStop = cols.start + (cols.count() - 1) * cols.step;
  region.numOutRows = rows.count();
  region.numOutCols = cols.count();
  return region;
}

}  // namespace

ReadResult read(File& file, const std::vector<std::shared_ptr<const Description>>& pages, Range rows, Range cols,
                const Output& out, const ReadOptions& options) {
  ReadResult result;
  ReadContext context;
  context.fileName = file.name();
  context.warnings = options.warnings ? options.warnings : &result.warnings;
  context.reason = options.reason;
  context.threads = options.threads;
  context.progress = options.progress ? &options.progress : nullptr;
  const ReadScope scope(context);
  for (std::size_t k = 0; k < pages.size(); ++k) {
    const Description& d = *pages[k];
    if (!options.checked) checkDescription(d, *context.warnings);
    const PixelRegion region = regionOf(d, rows, cols);
    if (!options.checked) validateDescription(d, *context.warnings);
    if (region.numOutRows != out.rows || region.numOutCols != out.cols || d.outputSamples() != out.samples ||
        d.elementBytes() != out.elementBytes) {
      pixload::throwInconsistentGeometry(file.name(), "pages");
    }
    Output page = out;
    page.data = static_cast<std::uint8_t*>(out.data) + k * out.pageElements() * out.elementBytes;
    readPage(file, d, region, page);
  }
  if (options.warnings) result.warnings = *options.warnings;
  return result;
}

}  // namespace pixtiff
