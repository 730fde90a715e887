// pixtiff::read: a region of one directory or of a stack of directories into the caller's
// output, page after page, each through the readers of its layout.
#include <tiffio.h>

#include <algorithm>
#include <memory>
#include <new>

#include "lanes.hpp"
#include "libqrtiffgwutils/qrtiffgwutils.hpp"
#include "library_errors.hpp"
#include "pixel_region.hpp"
#include "readers.hpp"
#include "worker_pool.hpp"

namespace pixtiff {

namespace {
// In the static TLS block: the library is loaded with the module (dlopen), whose dynamic TLS
// LeakSanitizer's thread scan trips over.
[[gnu::tls_model("initial-exec")]] thread_local ReadContext* currentContext = nullptr;
}  // namespace

ReadContext*& ReadContext::current() { return currentContext; }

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

void readPage(const File& file, const Description& d, const PixelRegion& region, const Output& out) {
  File::Handle handle = file.acquire(d.offset);
  // Kept for the next read once this one is done, however it ends.
  struct Release {
    const File& file;
    File::Handle& handle;
    ~Release() { file.release(std::move(handle)); }
  } release{file, handle};
  if (!handle.tiff) {
    const auto e = handle.takeError();
    throwLibtiffError(e ? e->first : "TIFFClientOpen", e ? e->second : "the directory could not be read again");
  }
  TiffImageInfo info = imageInfo(d, handle.tiff);
  // libtiff converts YCbCr to 8-bit RGB; validation has already required 8 bits.
  if (info.photometric == PHOTOMETRIC_YCBCR) info.bitsPerSample = 8;
  info.decodeSource = DecodeSource{&file, d.offset, false, &handle};
  info.out = out;
  if (d.halfFloat()) {
    // The readers copy 16-bit patterns, which the writers widen as they write them.
    info.out.elementBytes = 2;
    info.widenHalves = true;
  }
  dispatch(info, region);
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

// Pages up to this size are read side by side, one page a job, each on one thread: a page of a
// few kilobytes costs more to start (libtiff reads its directory) than to decode, and spreading
// its few chunks over threads would only add hand-overs.
constexpr std::uint64_t kSmallPageBytes = std::uint64_t{256} << 10;

struct PageOutcome {
  std::vector<Warning> warnings;
  std::string reason;
  std::exception_ptr error;
};

// Threads beside the calling one for `pages` small pages of `pageBytes` each.
unsigned pageThreads(std::size_t pages, std::uint64_t pageBytes) {
  const long configured = configuredPixloadThreads();
  const std::uint64_t wanted =
      configured >= 0 ? static_cast<std::uint64_t>(configured)
                      : std::min<std::uint64_t>(usableProcessors() - 1, pages * pageBytes / (kSmallPageBytes / 4));
  return static_cast<unsigned>(std::min<std::uint64_t>({wanted, pages - 1, 63}));
}

void readPages(const File& file, const std::vector<std::shared_ptr<const Description>>& pages,
               const std::vector<PixelRegion>& regions, const Output& out, ReadContext& context) {
  std::vector<PageOutcome> outcomes(pages.size());
  std::atomic<bool> failed{false};
  runLanes(pageThreads(pages.size(), out.pageElements() * out.elementBytes), pages.size(),
           [&](unsigned, const std::function<bool(std::size_t&)>& next) {
             std::size_t k = 0;
             while (!failed.load(std::memory_order_relaxed) && next(k)) {
               PageOutcome& o = outcomes[k];
               ReadContext own;
               own.fileName = context.fileName;
               own.warnings = &o.warnings;
               own.reason = &o.reason;
               own.threads = 0;
               const ReadScope scope(own);
               Output page = out;
               page.data = static_cast<std::uint8_t*>(out.data) + k * out.pageElements() * out.elementBytes;
               try {
                 readPage(file, *pages[k], regions[k], page);
               } catch (...) {
                 o.error = std::current_exception();
                 failed = true;
               }
             }
           });
  // As a page-by-page read would end: the warnings of each page in order, up to the first that failed.
  for (PageOutcome& o : outcomes) {
    context.warnings->insert(context.warnings->end(), o.warnings.begin(), o.warnings.end());
    if (o.error) {
      if (context.reason && !o.reason.empty()) *context.reason = o.reason;
      std::rethrow_exception(o.error);
    }
  }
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
  std::vector<PixelRegion> regions;
  for (const auto& page : pages) {
    const Description& d = *page;
    if (!options.checked) checkDescription(d, *context.warnings);
    regions.push_back(regionOf(d, rows, cols));
    if (!options.checked) validateDescription(d, *context.warnings);
    if (regions.back().numOutRows != out.rows || regions.back().numOutCols != out.cols ||
        d.outputSamples() != out.samples || d.elementBytes() != out.elementBytes) {
      pixload::throwInconsistentGeometry(file.name(), "pages");
    }
  }
  if (pages.size() > 1 && out.pageElements() * out.elementBytes <= kSmallPageBytes) {
    readPages(file, pages, regions, out, context);
  } else {
    context.total = 0;
    for (std::size_t k = 0; k < pages.size(); ++k) {
      Output page = out;
      page.data = static_cast<std::uint8_t*>(out.data) + k * out.pageElements() * out.elementBytes;
      readPage(file, *pages[k], regions[k], page);
    }
  }
  if (options.warnings) result.warnings = *options.warnings;
  return result;
}

}  // namespace pixtiff
