// pixtiff::read: a region of one directory or of a stack of directories into the caller's
// output, page after page, each through the readers of its layout.
#include <tiffio.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "byte_source.hpp"
#include "column_block.hpp"
#include "element_width.hpp"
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

// Pages of up to this many bytes of output are read directly when they can be (readsDirectly):
// beyond it the readers' lanes read faster.
constexpr std::uint64_t kSmallPageBytesDirect = std::uint64_t{256} << 10;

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

void readPlain(const File& file, const Description& d, const PixelRegion& region, const Output& out) {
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

// Small uncompressed pages of whole-byte samples that the library described itself are read
// without libtiff: per plane, each strip the region touches in one positioned read of the rows
// from its first region row to its last, bits reversed and bytes swapped as libtiff would, then
// put into the output (or read straight into it when the rows are the output's). Only what
// the own parse found whole in the file is read this way; a strip that comes up short (the file
// changed since) stays zero with the warning, or error, and reason the plain path's own reads
// of uncompressed rows give.
bool readsDirectly(const Description& d, const Output& out) {
  return d.ownParse && !d.tiled && d.compression == COMPRESSION_NONE && !d.halfFloat() &&
         d.photometric != PHOTOMETRIC_YCBCR &&
         (d.bitsPerSample == 8 || d.bitsPerSample == 16 || d.bitsPerSample == 32 || d.bitsPerSample == 64) &&
         out.pageElements() * out.elementBytes <= kSmallPageBytesDirect;
}

template <typename T>
void swapped(T* p, std::size_t n) {
  const auto count = static_cast<tmsize_t>(n);
  if constexpr (sizeof(T) == 2) TIFFSwabArrayOfShort(reinterpret_cast<std::uint16_t*>(p), count);
  if constexpr (sizeof(T) == 4) TIFFSwabArrayOfLong(reinterpret_cast<std::uint32_t*>(p), count);
  if constexpr (sizeof(T) == 8) TIFFSwabArrayOfLong8(reinterpret_cast<std::uint64_t*>(p), count);
}

// What the plain path's own positioned reads of uncompressed rows say of a strip the file no
// longer holds (it was described whole: only a file that changed since then comes up short).
std::string shortStripReason(std::uint64_t strip) {
  return "pixload: Read error on strip " + std::to_string(strip) + ": the file ends before its data, or cannot be read";
}

// Puts the staged rows of plane `p` (row r of the region at rows[r], from its first region
// column) into the output: loops in the output's order, so that its writes are contiguous.
template <typename T>
void putStagedRows(const std::vector<const T*>& rows, unsigned p, unsigned samples, std::uint64_t colStep,
                   const Output& out) {
  T* const data = static_cast<T*>(out.data);
  const std::uint64_t n = out.rows, cols = out.cols, all = out.samples;
  switch (out.order) {
    case Order::columnMajor:
      if (colStep == samples) {
        // Adjacent columns: the readers' own cache-blocked, vectorised transposes.
        for (std::uint64_t r = 0; r < n; r += kMaxBlockRows) {
          ColumnBlock<T> block{data + r + n * cols * p,
                               rows.data() + r,
                               std::min(kMaxBlockRows, n - r),
                               cols,
                               samples,
                               samples,
                               n,
                               n * cols,
                               false};
          writeColumnBlock(block);
        }
        break;
      }
      for (unsigned s = 0; s < samples; ++s) {
        for (std::uint64_t c = 0; c < cols; ++c) {
          T* to = data + n * (c + cols * (p + s));
          const std::uint64_t at = c * colStep + s;
          for (std::uint64_t r = 0; r < n; ++r) to[r] = rows[r][at];
        }
      }
      break;
    case Order::rowMajor:
      for (std::uint64_t r = 0; r < n; ++r) {
        T* to = data + r * cols * all + p;
        const T* from = rows[r];
        for (std::uint64_t c = 0; c < cols; ++c) {
          for (unsigned s = 0; s < samples; ++s) to[c * all + s] = from[c * colStep + s];
        }
      }
      break;
    case Order::planar:
      for (unsigned s = 0; s < samples; ++s) {
        for (std::uint64_t r = 0; r < n; ++r) {
          T* to = data + ((p + s) * n + r) * cols;
          const T* from = rows[r] + s;
          for (std::uint64_t c = 0; c < cols; ++c) to[c] = from[c * colStep];
        }
      }
      break;
  }
}

template <typename T>
void readDirectTyped(const ByteSource& source, bool byteSwapped, const Description& d, const PixelRegion& region,
                     const Output& out) {
  const bool separate = d.planarConfig == PLANARCONFIG_SEPARATE && d.samplesPerPixel > 1;
  const unsigned planes = separate ? d.samplesPerPixel : 1;
  const unsigned samples = separate ? 1 : d.samplesPerPixel;  // of a pixel in a row of a plane
  const std::uint64_t rowElements = d.width * samples;
  const std::uint64_t rowBytes = rowElements * sizeof(T);
  const std::uint64_t rowsPerStrip = d.rowsPerStrip;
  const std::uint64_t stripsPerPlane = d.chunkOffsets.size() / planes;
  const std::uint64_t rows = out.rows, cols = out.cols, all = out.samples;
  T* const data = static_cast<T*>(out.data);
  // Rows of a plane that are the output's own: every column, one row after the other.
  const bool planarRows = out.order == Order::planar && (planes > 1 || all == 1);
  const bool whole = region.rowIncr == 1 && region.colIncr == 1 && cols == d.width &&
                     (planarRows || (out.order == Order::rowMajor && planes == 1));
  // Otherwise a plane's region rows are staged, then put; the rows of a strip that could not
  // be read are put from a row of zeros, which leaves them as they were.
  const std::uint64_t firstByte = region.colStart * samples * sizeof(T);
  const std::uint64_t rowSpan = ((cols - 1) * region.colIncr * samples + samples) * sizeof(T);
  // A plane's reads: each region row's span, or whole rows where they follow one another.
  const auto staged =
      std::make_unique_for_overwrite<std::uint8_t[]>(whole ? 0 : rows * (region.rowIncr == 1 ? rowBytes : rowSpan));
  std::vector<T> zeros;
  constexpr std::uint64_t kZeroRow = UINT64_MAX;
  std::vector<std::uint64_t> rowStarts(whole ? 0 : rows);  // bytes into the staged plane, or kZeroRow
  std::vector<const T*> rowsAt(whole ? 0 : rows);
  if (!whole && zeros.size() < rowElements) zeros.assign(rowElements, T{});
  // As the plain path counts: chunks of the plan (each region strip, each plane in turn), and
  // the reason of the first in that order that could not be read.
  std::uint64_t chunks = 0, unread = 0, firstUnread = UINT64_MAX;
  std::string reason;
  for (unsigned p = 0; p < planes; ++p) {
    std::uint64_t regionStrip = 0;
    std::uint64_t stagedBytes = 0;
    for (std::uint64_t r = 0; r < rows; ++regionStrip) {
      const std::uint64_t row = region.rowStart + r * region.rowIncr;
      const std::uint64_t strip = row / rowsPerStrip;
      const std::uint64_t stripEnd = std::min(d.length, (strip + 1) * rowsPerStrip);
      // The region rows in this strip: r .. r + n - 1.
      const std::uint64_t n = std::min(rows - r, (stripEnd - 1 - row) / region.rowIncr + 1);
      const std::uint64_t number = p * stripsPerPlane + strip;
      const std::uint64_t stripAt = d.chunkOffsets[number] + (row - strip * rowsPerStrip) * rowBytes;
      if (p == 0) chunks += planes;
      // Consecutive rows in one read; rows a step apart one by one, each from the region's first
      // column to its last (as the plain path reads them).
      const bool together = region.rowIncr == 1;
      const std::uint64_t readBytes = together ? n * rowBytes : rowSpan;
      bool ok = true;
      for (std::uint64_t i = 0; ok && i < (together ? 1 : n); ++i) {
        const std::uint64_t at = together ? stripAt : stripAt + i * region.rowIncr * rowBytes + firstByte;
        std::uint8_t* into;
        if (whole) {
          into = reinterpret_cast<std::uint8_t*>(data +
                                                 (planarRows ? (std::uint64_t{p} * rows + r) * cols : r * cols * all));
        } else {
          into = staged.get() + stagedBytes;
        }
        const std::size_t got = source.readDataAt(into, readBytes, at);
        if (got != readBytes) {
          if (whole) std::memset(into, 0, got);  // the strip stays zero, as when it is not read
          ok = false;
          break;
        }
        if (d.fillOrder == FILLORDER_LSB2MSB) TIFFReverseBits(into, static_cast<tmsize_t>(readBytes));
        if (byteSwapped && sizeof(T) > 1) swapped(reinterpret_cast<T*>(into), readBytes / sizeof(T));
        if (!whole) {
          if (together) {
            for (std::uint64_t k = 0; k < n; ++k) rowStarts[r + k] = stagedBytes + k * rowBytes + firstByte;
          } else {
            rowStarts[r + i] = stagedBytes;
          }
          stagedBytes += readBytes;
        }
      }
      if (!ok) {
        ++unread;
        const std::uint64_t planned = regionStrip * planes + p;
        if (planned < firstUnread) {
          firstUnread = planned;
          reason = shortStripReason(number);
        }
        for (std::uint64_t k = 0; k < n && !whole; ++k) rowStarts[r + k] = kZeroRow;
      }
      r += n;
    }
    if (!whole) {
      // Each row as a pointer into the staged plane.
      for (std::uint64_t r = 0; r < rows; ++r) {
        rowsAt[r] = rowStarts[r] == kZeroRow ? zeros.data() : reinterpret_cast<const T*>(staged.get() + rowStarts[r]);
      }
      putStagedRows(rowsAt, p, samples, region.colIncr * samples, out);
    }
  }
  if (unread == 0) return;
  ReadContext* context = ReadContext::current();
  if (unread == chunks) {
    if (context && context->reason) *context->reason = reason;
    pixload::throwUnableToReadFile(readFileName(), "strips");
  }
  warn<VELTRA::pictdata::pixload::unreadableData>(readFileName(), unread, chunks, std::string("strips"), reason);
}

// Reads page `d` directly (see readsDirectly).
void readDirect(const File& file, const Description& d, const PixelRegion& region, const Output& out) {
  withPatternWidth(d.bitsPerSample,
                   [&](auto t) { readDirectTyped<decltype(t)>(file.source(), file.byteSwapped(), d, region, out); });
}

void readPage(const File& file, const Description& d, const PixelRegion& region, const Output& out) {
  if (readsDirectly(d, out) && ReadContext::current()->direct) return readDirect(file, d, region, out);
  readPlain(file, d, region, out);
}

// Rows of page `d` that are the output's own: every column, one row after the other.
bool rowsAreOutputs(const Description& d, const PixelRegion& region, const Output& out) {
  const bool planes = d.planarConfig == PLANARCONFIG_SEPARATE && d.samplesPerPixel > 1;
  return region.rowIncr == 1 && region.colIncr == 1 && region.numOutCols == d.width &&
         ((out.order == Order::planar && (planes || out.samples == 1)) || (out.order == Order::rowMajor && !planes));
}

// One stretch of a strip's rows and where in the output it goes.
struct Piece {
  std::uint64_t at;
  std::uint64_t bytes;
  std::uint8_t* into;
  bool reversed;  // FillOrder 2
};

// A stack of small uncompressed pages whose rows are the output's own, read as tifffile reads a
// series: in runs of the file, each one vectored positioned read straight into the output (what
// lies between two pages' data, a directory, goes into scratch), the runs side by side on the
// lanes. False when the pages are not such; when a read comes up short (the file changed), the
// output is zero again and false too: the pages are then read one by one.
constexpr std::uint64_t kSeriesGapBytes = 4096;  // at most this much between pieces of one run
constexpr std::uint64_t kSeriesRunBytes = std::uint64_t{1} << 20;
constexpr std::size_t kSeriesRunParts = 1024;  // the system's limit of one vectored read

bool readSeriesDirectly(const File& file, const std::vector<std::shared_ptr<const Description>>& pages,
                        const std::vector<PixelRegion>& regions, const Output& out) {
  const std::uint64_t pageBytes = out.pageElements() * out.elementBytes;
  for (std::size_t k = 0; k < pages.size(); ++k) {
    if (!readsDirectly(*pages[k], out) || !rowsAreOutputs(*pages[k], regions[k], out)) return false;
  }
  std::vector<Piece> pieces;
  for (std::size_t k = 0; k < pages.size(); ++k) {
    const Description& d = *pages[k];
    const PixelRegion& region = regions[k];
    const bool separate = d.planarConfig == PLANARCONFIG_SEPARATE && d.samplesPerPixel > 1;
    const unsigned planes = separate ? d.samplesPerPixel : 1;
    const std::uint64_t rowBytes = d.width * (separate ? 1 : d.samplesPerPixel) * out.elementBytes;
    const std::uint64_t stripsPerPlane = d.chunkOffsets.size() / planes;
    std::uint8_t* page = static_cast<std::uint8_t*>(out.data) + k * pageBytes;
    for (unsigned p = 0; p < planes; ++p) {
      for (std::uint64_t r = 0; r < out.rows;) {
        const std::uint64_t row = region.rowStart + r;
        const std::uint64_t strip = row / d.rowsPerStrip;
        const std::uint64_t n = std::min(out.rows - r, std::min(d.length, (strip + 1) * d.rowsPerStrip) - row);
        const std::uint64_t at = d.chunkOffsets[p * stripsPerPlane + strip] + (row - strip * d.rowsPerStrip) * rowBytes;
        pieces.push_back(
            {at, n * rowBytes, page + (std::uint64_t{p} * out.rows + r) * rowBytes, d.fillOrder == FILLORDER_LSB2MSB});
        r += n;
      }
    }
  }
  if (pieces.empty()) return false;
  // Runs of pieces that follow one another in the file, close enough to read what lies between.
  std::vector<std::size_t> runStarts{0};
  std::uint64_t runBytes = 0;
  std::size_t runParts = 0;
  for (std::size_t i = 1; i < pieces.size(); ++i) {
    const Piece& before = pieces[i - 1];
    const std::uint64_t end = before.at + before.bytes;
    runBytes += before.bytes;
    runParts += 2;
    const bool joins = pieces[i].at >= end && pieces[i].at - end <= kSeriesGapBytes && runBytes < kSeriesRunBytes &&
                       runParts + 2 <= kSeriesRunParts;
    if (!joins) {
      runStarts.push_back(i);
      runBytes = 0;
      runParts = 0;
    }
  }
  runStarts.push_back(pieces.size());
  const std::size_t runs = runStarts.size() - 1;
  std::uint64_t total = 0;
  for (const Piece& piece : pieces) total += piece.bytes;
  const bool swap = file.byteSwapped() && out.elementBytes > 1;
  std::atomic<bool> failed{false};
  runLanes(laneThreads(total, false, runs), runs, [&](unsigned, const std::function<bool(std::size_t&)>& next) {
    std::vector<ByteSource::Part> parts;
    std::vector<std::uint8_t> scratch;
    std::size_t job = 0;
    while (!failed.load(std::memory_order_relaxed) && next(job)) {
      parts.clear();
      std::uint64_t wanted = 0;
      for (std::size_t i = runStarts[job]; i < runStarts[job + 1]; ++i) {
        if (i > runStarts[job]) {
          const std::uint64_t gap = pieces[i].at - (pieces[i - 1].at + pieces[i - 1].bytes);
          if (gap > 0) {
            if (scratch.size() < gap) scratch.resize(kSeriesGapBytes);
            parts.push_back({scratch.data(), static_cast<std::size_t>(gap)});
            wanted += gap;
          }
        }
        parts.push_back({pieces[i].into, static_cast<std::size_t>(pieces[i].bytes)});
        wanted += pieces[i].bytes;
      }
      if (file.source().readDataRun(parts.data(), parts.size(), pieces[runStarts[job]].at) != wanted) {
        failed = true;
        break;
      }
      for (std::size_t i = runStarts[job]; i < runStarts[job + 1]; ++i) {
        const Piece& piece = pieces[i];
        if (piece.reversed) TIFFReverseBits(piece.into, static_cast<tmsize_t>(piece.bytes));
        if (!swap) continue;
        withPatternWidth(out.elementBytes * 8,
                         [&](auto t) { swapped(reinterpret_cast<decltype(t)*>(piece.into), piece.bytes / sizeof(t)); });
      }
    }
  });
  // Zero again for the page-by-page read that follows.
  if (failed) std::memset(out.data, 0, pageBytes * pages.size());
  return !failed;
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
               own.direct = context.direct;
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

// Zeros an output that held something else (ReadOptions::outputZeroed false), before a read
// that writes only what it decodes. Pieces of a large one are cleared on the read's lanes side
// by side: a few MiB cleared by one thread cost as much as decoding a crop into them.
void clearOutput(const Output& out, std::size_t pages, int threads) {
  constexpr std::size_t kPiece = std::size_t{256} << 10;
  const std::size_t bytes = out.pageElements() * out.elementBytes * pages;
  const std::size_t jobs = (bytes + kPiece - 1) / kPiece;
  if (jobs <= 2) {
    std::memset(out.data, 0, bytes);
    return;
  }
  const unsigned wanted = threads >= 0 ? static_cast<unsigned>(threads) : laneThreads(bytes, false, jobs);
  auto* data = static_cast<std::uint8_t*>(out.data);
  runLanes(static_cast<unsigned>(std::min<std::size_t>(wanted, jobs - 1)), jobs,
           [&](unsigned, const std::function<bool(std::size_t&)>& next) {
             std::size_t job = 0;
             while (next(job)) std::memset(data + job * kPiece, 0, std::min(kPiece, bytes - job * kPiece));
           });
}

}  // namespace

bool writesEveryByte(const std::vector<std::shared_ptr<const Description>>& pages, Range rows, Range cols,
                     Order order) {
  if (pages.empty()) return false;
  const Description& first = *pages.front();
  const Output out{nullptr, rows.count(), cols.count(), first.outputSamples(), first.elementBytes(), order};
  for (const auto& page : pages) {
    const Description& d = *page;
    if (d.width == 0 || d.length == 0 || rows.step == 0 || cols.step == 0 || rows.start >= rows.stop ||
        rows.stop > d.length || cols.start >= cols.stop || cols.stop > d.width) {
      return false;
    }
    if (!readsDirectly(d, out) || !rowsAreOutputs(d, regionOf(d, rows, cols), out)) return false;
  }
  return true;
}

ReadResult read(File& file, const std::vector<std::shared_ptr<const Description>>& pages, Range rows, Range cols,
                const Output& out, const ReadOptions& options) {
  ReadResult result;
  ReadContext context;
  context.fileName = file.name();
  context.warnings = options.warnings ? options.warnings : &result.warnings;
  context.reason = options.reason;
  context.threads = options.threads;
  context.progress = options.progress ? &options.progress : nullptr;
  context.direct = options.direct;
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
  // A series read straight into the output writes every byte of it; the other ways write only
  // what they decode.
  if (!context.direct || !readSeriesDirectly(file, pages, regions, out)) {
    if (!options.outputZeroed) clearOutput(out, pages.size(), options.threads);
    if (pages.size() > 1 && out.pageElements() * out.elementBytes <= kSmallPageBytes) {
      readPages(file, pages, regions, out, context);
    } else {
      context.total = 0;
      for (std::size_t k = 0; k < pages.size(); ++k) {
        Output page = out;
        page.data = static_cast<std::uint8_t*>(out.data) + k * out.pageElements() * out.elementBytes;
        readPage(file, *pages[k], regions[k], page);
        // A page read directly is one job: reported once it is done, as the lanes report
        // their last, and the callback may still cancel.
        if (context.direct && readsDirectly(*pages[k], page) && context.progress && *context.progress) {
          context.doneBefore += 1;
          if (!(*context.progress)(context.doneBefore, std::max(context.total, context.doneBefore))) throwCancelled();
        }
      }
    }
  }
  if (options.warnings) result.warnings = *options.warnings;
  return result;
}

}  // namespace pixtiff
