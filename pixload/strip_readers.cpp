// The strip readers: the region of a stripped image, samples of a pixel together or one plane
// per sample, through libtiff's strip interface. The plan is the strips the region touches in
// the single-thread walk's order (per strip, each plane in turn); jobs of a few strips run on
// the lanes of the region sink. Widths of 8, 16, 32 and 64 bits are copied as raw patterns;
// every other width is unpacked sample by sample. Uncompressed rows whose output rows are laid
// out as the file's go from the file into the output, strips that follow each other in the file
// in one read.
#include <tiffio.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "chunk_decoder.hpp"
#include "element_width.hpp"
#include "geometry.hpp"
#include "horizontal_differences.hpp"
#include "lane_writers.hpp"
#include "readers.hpp"
#include "region_rows.hpp"
#include "region_sink.hpp"
#include "strip_walk.hpp"
#include "walk_lane.hpp"

namespace {

constexpr const char* kStrips = "strips";

// Output rows a job should give a lane's writers: a full block, so that one-row strips still
// write whole blocks.
constexpr std::uint64_t kJobRows = kMaxBlockRows;

// `bytes` rounded up to an odd number of cache lines.
std::uint64_t oddLines(std::uint64_t bytes) {
  constexpr std::uint64_t kLine = 64;
  const std::uint64_t lines = (bytes + kLine - 1) / kLine;
  return (lines | 1) * kLine;
}

std::vector<RegionStrip> regionStrips(const StripGeometry& geometry, const PixelRegion& region) {
  std::vector<RegionStrip> strips;
  forEachRegionStrip(geometry.rowsPerStrip, region, [&](const RegionStrip& s) { strips.push_back(s); });
  return strips;
}

// Jobs of whole strips giving a lane's writers at least a full block of rows each (`jobRows`),
// so that one-row strips still write whole blocks.
JobSplit jobsOf(std::size_t strips, std::uint64_t regionRowsPerStrip, std::uint64_t jobRows = kJobRows) {
  return JobSplit(strips, static_cast<std::size_t>(
                              std::max<std::uint64_t>(jobRows / std::max<std::uint64_t>(regionRowsPerStrip, 1), 1)));
}

// Jobs of tall blocks are cut only where there are still this many, one for each of the most
// lanes a read runs: taller jobs never take lanes from a read.
constexpr std::uint64_t kTallJobsFrom = 64;

// Reads strip `strip` whole into the decoder's buffer. An uncompressed strip whose bytes are all
// in its byte count and in the file is read straight into it (libtiff's own path when told the
// buffer's size; for any other strip that path would read past its byte count or the file's
// end where the usual one fails, so that one goes the usual way).
bool decodeStrip(ChunkDecoder& decoder, std::size_t chunk, std::uint32_t strip, bool uncompressed,
                 std::uint64_t rowsInStrip) {
  return decoder.decode(chunk, [&](TIFF* tiff, void* bytes, std::int64_t size) {
    tmsize_t asked = -1;
    if (uncompressed) {
      const std::uint64_t expected = TIFFVStripSize64(tiff, static_cast<std::uint32_t>(rowsInStrip));
      if (expected > 0 && TIFFGetStrileByteCount(tiff, strip) >= expected &&
          stripInFile(tiff, strip, decoder.handle().fileSize())) {
        asked = size;
      }
    }
    return TIFFReadEncodedStrip(tiff, strip, bytes, asked);
  });
}

std::uint64_t rowsIn(const RegionStrip& s, const TiffImageInfo& info, const StripGeometry& geometry) {
  return std::min(geometry.rowsPerStrip, info.imageLength - s.firstImageRow);
}

// Whether an output row of the region is the file's row as it stands, from the region's first
// column on: rows of `samples` samples of T per pixel (a plane's, or a pixel's together), at
// column step 1, into output rows whose elements follow each other in that order and whose rows
// follow each other too (row-major with every sample, or planar order for separate planes).
template <typename T>
bool rowsAsInFile(const TiffImageInfo& info, const RegionSink& sink, const PixelRegion& region, unsigned planes,
                  unsigned samples) {
  const OutLayout& out = sink.layout();
  return region.colIncr == 1 && !out.widenHalves && sink.elementBytes() == sizeof(T) &&
         info.out.samples == std::uint64_t{planes} * samples && out.col == samples &&
         (samples == 1 || out.sample == 1) && out.row == region.numOutCols * samples;
}

// Typed walk, both planar configurations: `planes` decoded planes (1: samples together).
template <typename T>
void readStripsTyped(const TiffImageInfo& info, const PixelRegion& region, unsigned planes) {
  const unsigned samples = planes == 1 ? info.samplesPerPixel : 1;  // per pixel of a decoded row
  const std::uint64_t rowElements = geometryProduct(info.imageWidth, samples, kStrips);
  const StripGeometry geometry = checkStripGeometry(info, geometryProduct(rowElements, sizeof(T), kStrips));
  const std::vector<RegionStrip> strips = regionStrips(geometry, region);
  std::vector<std::uint32_t> numbers;
  for (const RegionStrip& s : strips) {
    for (unsigned p = 0; p < planes; ++p) numbers.push_back(TIFFComputeStrip(info.tiff, s.firstRow, p));
  }
  RegionSink sink(withOwnPredictor(info), numbers.size(), kStrips);
  const bool ownPredictor = sink.source().ownPredictor;
  const std::uint64_t rows = region.numOutRows;
  const std::uint64_t cols = region.numOutCols;
  const bool uncompressed = info.compression == COMPRESSION_NONE;
  const std::uint64_t fileRowBytes = rowElements * sizeof(T);
  // Uncompressed, the region's rows are read, of each only from its first column to its last.
  const std::uint64_t spanBytes = ((cols - 1) * region.colIncr * samples + samples) * sizeof(T);
  const bool intoOutput = uncompressed && rowsAsInFile<T>(info, sink, region, planes, samples);
  // Uncompressed rows of 1-byte elements at column step 1 go into column-major blocks of
  // kTallRows<T> rows where a lane's staging holds one (a run of few lanes): whole strips make
  // them up, or strips of a block or more, and jobs are as tall.
  const std::uint64_t stripRowCount = strips.empty() ? 1 : strips.front().rowCount;
  const std::uint64_t regionRows = std::uint64_t{strips.size()} * stripRowCount;
  const bool tall = kTallRows<T> > kMaxBlockRows && uncompressed && !intoOutput && !sink.rowMajor() &&
                    region.colIncr == 1 && (stripRowCount >= kTallRows<T> || kTallRows<T> % stripRowCount == 0) &&
                    regionRows / kTallRows<T> >= kTallJobsFrom;
  const JobSplit jobs = jobsOf(strips.size(), stripRowCount, tall ? kTallRows<T> : kJobRows);
  const OutLayout& out = sink.layout();
  // Rows a column-major writer uses in place lie in the lane's buffer an odd number of cache
  // lines apart, read there from the file as they lie in it: at the file's own row length, a
  // power of two times some lines in most files, the rows a transpose reads down together fall
  // in the same cache sets and evict each other (the transposes of a block about half as fast).
  const std::uint64_t pitch = !sink.rowMajor() && region.colIncr == 1 ? oddLines(spanBytes) : spanBytes;

  const auto stripRows = [&](std::size_t j, unsigned p) {
    const RegionStrip& s = strips[j];
    return StripRows{numbers[j * planes + p],
                     rowsIn(s, info, geometry),
                     s.firstRow - s.firstImageRow,
                     s.rowCount,
                     region.rowIncr,
                     region.colStart * samples * sizeof(T),
                     spanBytes};
  };
  const auto outputRows = [&](std::size_t j, unsigned p) {
    return reinterpret_cast<std::uint8_t*>(sink.data<T>() + strips[j].firstOutRow * out.row + p * out.sample);
  };
  // Strip j of plane p (readsDirectly holds) and the strips after it, up to `end`, that
  // readsDirectly holds for, to at most `mostRows` region rows; `adjacent`: only while each
  // strip's rows follow the last one's in the file.
  struct Span {
    std::size_t end;   // the strip after the last one taken
    std::uint64_t at;  // where the first strip's rows begin in the file
    std::uint64_t bytes;
    bool oneRead;  // every strip's rows follow the last one's: one read takes them all
  };
  const auto spanOf = [&](ChunkDecoder& decoder, std::size_t j, unsigned p, std::size_t end, std::uint64_t mostRows,
                          bool adjacent) {
    TIFF* tiff = decoder.tiff();
    const StripRows first = stripRows(j, p);
    Span span{j + 1, regionRowsAt(tiff, first, fileRowBytes), first.count * first.bytes, first.together(fileRowBytes)};
    for (std::uint64_t rows = first.count; span.end < end && rows + strips[span.end].rowCount <= mostRows; ++span.end) {
      if (adjacent && !span.oneRead) break;
      const StripRows next = stripRows(span.end, p);
      if (!readsDirectly(tiff, next, fileRowBytes, decoder.handle().fileSize())) break;
      const bool follows = regionRowsAt(tiff, next, fileRowBytes) == span.at + span.bytes;
      if (adjacent && !follows) break;
      span.oneRead = span.oneRead && follows;
      span.bytes += next.count * next.bytes;
      rows += next.count;
    }
    return span;
  };
  // The span's strips from j on in one read into `into`, when it takes more than one: those the
  // read fills whole are put in the machine's order and marked read. A read cut short (the file
  // changed) leaves the others to be read by themselves, as they would have been. Returns the
  // first strip not read.
  // The rows go `rowPitch` bytes apart.
  const auto readSpan = [&](ChunkDecoder& decoder, std::size_t j, unsigned p, const Span& span, std::uint8_t* into,
                            std::uint64_t rowPitch) {
    if (!span.oneRead || span.end == j + 1) return j;
    decoder.done();
    const std::uint64_t got =
        readRowsAtPitch(decoder.handle().source(), into, spanBytes, span.bytes / spanBytes, rowPitch, span.at);
    std::uint64_t placed = 0;
    for (; j < span.end && got - placed >= strips[j].rowCount * spanBytes; ++j) {
      rowsToMachineOrder(decoder.tiff(), into + placed / spanBytes * rowPitch, spanBytes, strips[j].rowCount, rowPitch,
                         sizeof(T));
      sink.markRead(j * planes + p);
      placed += strips[j].rowCount * spanBytes;
    }
    return j;
  };
  // Strip m's rows of plane p read by themselves into `into`, `rowPitch` bytes apart.
  const auto readStrip = [&](ChunkDecoder& decoder, std::size_t m, unsigned p, std::uint8_t* into,
                             std::uint64_t rowPitch) {
    const StripRows part = stripRows(m, p);
    return decoder.decode(
        m * planes + p,
        [&](TIFF* tiff, void*, std::int64_t) {
          return readRegionRows(tiff, decoder.handle().source(), part, fileRowBytes, sizeof(T), into, rowPitch);
        },
        ChunkDecoder::Result::exact);
  };

  // Into the output: strip j of plane p and the strips after it whose rows follow its rows in
  // the file. The output keeps zeros where a strip's read fails, as for any strip not read.
  // Returns the strip after the run.
  const auto readRun = [&](ChunkDecoder& decoder, std::size_t j, unsigned p, std::size_t end) {
    const Span span = spanOf(decoder, j, p, end, UINT64_MAX, true);
    for (std::size_t m = readSpan(decoder, j, p, span, outputRows(j, p), spanBytes); m < span.end; ++m) {
      if (!readStrip(decoder, m, p, outputRows(m, p), spanBytes)) {
        std::memset(outputRows(m, p), 0, strips[m].rowCount * spanBytes);
      }
    }
    return span.end;
  };

  // Staged at column step 1, strips of fewer region rows than a block are read a block at a
  // time into the lane's buffer, strips that follow each other in the file in one read, so that
  // the writer uses the rows in place instead of copying them into its staging. Only there: rows
  // gathered pixel by pixel read faster from one strip in the cache than from a block past it.
  // Strip j of plane p and those after it, up to `end`, as many as a block takes; a strip whose
  // read fails ends the block, and is left unread. Returns the strip after the last one taken.
  const bool blocksInPlace = uncompressed && !intoOutput && region.colIncr == 1;
  const auto readBlock = [&](auto& lane, std::size_t j, unsigned p, std::size_t end) {
    const Span span = spanOf(lane.decoder, j, p, end, lane.writers[p].blockRows(), false);
    // Every plane's block in the same bytes: each is written (or staged) before the next is
    // read, and one block's worth stays in the caches where three would not (separate float
    // planes of 4096 columns on one core: 6% faster than a part of the buffer per plane).
    std::uint8_t* into = lane.decoder.buffer().bytes();
    std::size_t m = readSpan(lane.decoder, j, p, span, into, pitch);
    for (; m < span.end; ++m) {
      if (!readStrip(lane.decoder, m, p, into + (strips[m].firstOutRow - strips[j].firstOutRow) * pitch, pitch)) break;
    }
    const std::uint64_t rows = m > j ? strips[m - 1].firstOutRow + strips[m - 1].rowCount - strips[j].firstOutRow : 0;
    if (rows > 0 && putRows(lane.writers[p], reinterpret_cast<const T*>(into), pitch / sizeof(T), rows,
                            strips[j].firstOutRow, cols, samples, region.colIncr * samples)) {
      lane.writers.handOver(p);
    }
    return m < span.end ? m + 1 : span.end;
  };

  const auto job = [&](auto& lane, std::size_t job) {
    // Per plane, the strips up to which a run has read it.
    std::vector<std::size_t> readThrough(uncompressed ? planes : 0, 0);
    for (std::size_t j = jobs.first(job); j < jobs.end(job); ++j) {
      const RegionStrip& s = strips[j];
      for (unsigned p = 0; p < planes; ++p) {
        const std::size_t chunk = j * planes + p;
        if (uncompressed && j < readThrough[p]) continue;
        if (uncompressed) {
          const StripRows part = stripRows(j, p);
          if (readsDirectly(lane.decoder.tiff(), part, fileRowBytes, lane.decoder.handle().fileSize())) {
            if (intoOutput) {
              readThrough[p] = readRun(lane.decoder, j, p, jobs.end(job));
              continue;
            }
            if (blocksInPlace && s.rowCount < lane.writers[p].blockRows()) {
              readThrough[p] = readBlock(lane, j, p, jobs.end(job));
              continue;
            }
            // Rows used in place at the pitch, staged ones back to back.
            const std::uint64_t rowPitch = lane.writers[p].fillsBlocks(s.rowCount) ? pitch : part.bytes;
            if (readStrip(lane.decoder, j, p, lane.decoder.buffer().bytes(), rowPitch) &&
                putRows(lane.writers[p], lane.decoder.buffer().template as<T>(), rowPitch / sizeof(T), s.rowCount,
                        s.firstOutRow, cols, samples, region.colIncr * samples)) {
              lane.writers.handOver(p);
            }
            continue;
          }
        }
        if (!decodeStrip(lane.decoder, chunk, numbers[chunk], uncompressed, rowsIn(s, info, geometry))) {
          continue;
        }
        T* const firstRow = lane.decoder.buffer().template as<T>() + (s.firstRow - s.firstImageRow) * rowElements;
        if (ownPredictor) {
          undoHorizontalDifferences(firstRow, rowElements * region.rowIncr * sizeof(T), s.rowCount,
                                    region.colStart * samples + spanBytes / sizeof(T), samples, sizeof(T));
        }
        const T* first = firstRow + region.colStart * samples;
        // Rows used in place are written before the buffer takes the next strip.
        if (putRows(lane.writers[p], first, rowElements * region.rowIncr, s.rowCount, s.firstOutRow, cols, samples,
                    region.colIncr * samples)) {
          lane.writers.handOver(p);
        }
      }
    }
  };
  const std::uint64_t work = uncompressed ? rows * planes * spanBytes : numbers.size() * geometry.stripSize;
  // Strips of a block of region rows or more are used in place, not staged: their blocks may
  // be as tall as a block gets, whose whole cache lines of output write fastest.
  const bool inPlace = region.colIncr == 1 && !strips.empty() && strips.front().rowCount >= kMaxBlockRows;
  const std::uint64_t inPlaceBlockBytes = kMaxBlockRows * cols * samples * sizeof(T) * planes;
  // Staged blocks at least as tall as a cache line of one output column holds: a shorter run is
  // written part of a line at a time, each part read in from memory first.
  const std::uint64_t lineBlockBytes = kLineRows<T> * cols * samples * sizeof(T) * planes;
  const std::uint64_t tallBlockBytes = kTallRows<T> * cols * samples * sizeof(T) * planes;
  sink.run(
      jobs.count(), work, !uncompressed,
      [&](DecodeHandle& handle) {
        std::uint64_t stageBytes = inPlace ? inPlaceBlockBytes : std::max(sink.laneStageBytes(), lineBlockBytes);
        const bool tallHere = tall && sink.laneStageBytes() >= tallBlockBytes;
        if (tallHere) stageBytes = std::max(stageBytes, tallBlockBytes);
        LaneWriters<T> writers(sink.layout(), planes, samples, cols, stageBytes, sink.writeBehind(),
                               tallHere ? kTallRows<T> : kMaxBlockRows);
        writers.faultInWith(sink.columnPages());
        // Uncompressed and staged, the buffer takes a block of any plane (see readBlock), within
        // the staging the writers would otherwise use; blocks of one row are never read so.
        const std::uint64_t blockRows = writers[0].blockRows();
        const std::uint64_t blockBytes = blocksInPlace && blockRows > 1 ? blockRows * pitch : 0;
        const std::uint64_t pitchedStripBytes = uncompressed ? geometry.rowsPerStrip * pitch : 0;
        WalkLane<LaneWriters<T>, const decltype(job)> lane{
            ChunkDecoder(sink, handle, std::max({geometry.stripSize, blockBytes, pitchedStripBytes}), info.compression),
            std::move(writers), &job};
        for (unsigned p = 0; p < planes; ++p) lane.writers.window(p, p, 0, cols);
        return lane;
      },
      inPlace || intoOutput ? 0 : lineBlockBytes);
  sink.finish();
}

// One staged row of an unpacking walk: element (c, p) of `cols` pixels of `samples` samples
// from sample `first` of `source` on, `step` samples from one pixel to the next. Kept out of
// line: inlined into a lane's job the loop ran 9% slower (measured when the strip walks had
// lanes of their own; a 12-bit RGB read now takes a quarter fewer instructions than then).
template <typename E, typename Unpack>
[[gnu::noinline]] void unpackRow(E* staged, const std::uint8_t* source, std::uint64_t first, std::uint64_t step,
                                 std::uint64_t cols, unsigned samples, const Unpack& unpack,
                                 const TiffImageInfo& info) {
  std::uint64_t sampleIndex = first;
  for (std::uint64_t c = 0; c < cols; ++c, sampleIndex += step) {
    for (unsigned p = 0; p < samples; ++p) unpack(staged, c * samples + p, source, sampleIndex + p, info);
  }
}

// The unpacking walks call the unpacker (`unpack`, see withUnpacker) once per output element into
// staged rows of the output's element width `E`, which the lane's writer puts into the planes a
// block at a time. A strip is read again for each of its region rows while its reads fail, as
// the single-thread walk does; rows before the read that succeeds stay zero.
template <typename E, typename Unpack>
void unpackStripsContigAs(const TiffImageInfo& info, const PixelRegion& region, RegionSink& sink,
                          const StripGeometry& geometry, const std::vector<RegionStrip>& strips, std::uint64_t rowBytes,
                          Unpack unpack) {
  const unsigned samples = info.samplesPerPixel;
  const std::uint64_t cols = region.numOutCols;
  const JobSplit jobs = jobsOf(strips.size(), strips.empty() ? 1 : strips.front().rowCount);
  const auto put = [&](auto& lane, std::size_t j) {
    const RegionStrip& s = strips[j];
    bool ok = false;
    for (std::uint64_t i = 0, row = s.firstRow; i < s.rowCount; ++i, row += region.rowIncr) {
      if (!ok) {
        ok = decodeStrip(lane.decoder, j, TIFFComputeStrip(lane.decoder.tiff(), static_cast<std::uint32_t>(row), 0),
                         false, 0);
      }
      if (!ok) continue;
      unpackRow(lane.writers[0].row(s.firstOutRow + i),
                lane.decoder.buffer().bytes() + (row - s.firstImageRow) * rowBytes, samples * region.colStart,
                samples * region.colIncr, cols, samples, unpack, info);
    }
  };
  const auto job = chunkRuns(jobs, put);
  sink.run(jobs.count(), strips.size() * geometry.stripSize, info.compression != COMPRESSION_NONE,
           [&](DecodeHandle& handle) {
             WalkLane<LaneWriters<E>, const decltype(job)> lane{
                 ChunkDecoder(sink, handle, geometry.stripSize, info.compression),
                 LaneWriters<E>(sink.layout(), 1, samples, cols, sink.laneStageBytes(), sink.writeBehind()), &job};
             lane.writers.window(0, 0, 0, cols);
             lane.writers.faultInWith(sink.columnPages());
             return lane;
           });
  sink.finish();
}

// Separate planes: a job is a run of planes (at most kPlaneJobs runs, cut by the plan alone, so
// that a handle reads its directory again at most that often: an image of 65,530 planes would
// otherwise re-read it, with arrays for every plane's strips, once per plane). The strip holding
// the first region row decides for the whole plane: unreadable, the plane stays 0 and none of
// its other strips is read.
constexpr std::size_t kPlaneJobs = 64;

template <typename E, typename Unpack>
void unpackStripsSeparateAs(const TiffImageInfo& info, const PixelRegion& region, RegionSink& sink,
                            const StripGeometry& geometry, const std::vector<RegionStrip>& strips,
                            std::uint64_t rowBytes, Unpack unpack) {
  const std::uint64_t cols = region.numOutCols;
  const auto runPlane = [&](auto& lane, std::size_t plane) {
    lane.writers.window(0, static_cast<unsigned>(plane), 0, cols);
    TIFF* tiff = lane.decoder.tiff();
    const auto s = static_cast<std::uint16_t>(plane);
    for (std::size_t j = 0; j < strips.size(); ++j) {
      const RegionStrip& strip = strips[j];
      const std::size_t record = plane * strips.size() + j;
      bool ok = false;
      if (j == 0) {
        ok = decodeStrip(lane.decoder, record, TIFFComputeStrip(tiff, static_cast<std::uint32_t>(region.rowStart), s),
                         false, 0);
        if (!ok) return;
      }
      for (std::uint64_t i = 0, row = strip.firstRow; i < strip.rowCount; ++i, row += region.rowIncr) {
        if (!ok) {
          ok = decodeStrip(lane.decoder, record, TIFFComputeStrip(tiff, static_cast<std::uint32_t>(row), s), false, 0);
        }
        if (!ok) continue;
        unpackRow(lane.writers[0].row(strip.firstOutRow + i),
                  lane.decoder.buffer().bytes() + (row - strip.firstImageRow) * rowBytes, region.colStart,
                  region.colIncr, cols, 1, unpack, info);
      }
    }
  };
  const std::size_t planes = info.samplesPerPixel;
  const std::size_t jobCount = std::min(planes, kPlaneJobs);
  const auto job = [&](auto& lane, std::size_t job) {
    for (std::size_t plane = job * planes / jobCount; plane < (job + 1) * planes / jobCount; ++plane) {
      runPlane(lane, plane);
    }
  };
  sink.run(jobCount, strips.size() * info.samplesPerPixel * geometry.stripSize, info.compression != COMPRESSION_NONE,
           [&](DecodeHandle& handle) {
             return WalkLane<LaneWriters<E>, const decltype(job)>{
                 ChunkDecoder(sink, handle, geometry.stripSize, info.compression),
                 LaneWriters<E>(sink.layout(), 1, 1, cols, sink.laneStageBytes(), sink.writeBehind()), &job};
           });
  sink.finish();
}
void unpackStrips(const TiffImageInfo& info, const PixelRegion& region, bool separate) {
  const std::uint64_t rowBytes =
      packedRowBytes(info.imageWidth, separate ? 1 : info.samplesPerPixel, info.bitsPerSample, kStrips);
  const StripGeometry geometry = checkStripGeometry(info, rowBytes);
  const std::vector<RegionStrip> strips = regionStrips(geometry, region);
  const std::size_t chunks = strips.size() * (separate ? info.samplesPerPixel : 1);
  RegionSink sink(info, chunks, kStrips);
  withElementWidth(sink.data<void>(), sink.elementBytes(), [&](auto* data) {
    using E = std::remove_pointer_t<decltype(data)>;
    withUnpacker(info, [&](auto unpack) {
      if (separate) {
        unpackStripsSeparateAs<E>(info, region, sink, geometry, strips, rowBytes, unpack);
      } else {
        unpackStripsContigAs<E>(info, region, sink, geometry, strips, rowBytes, unpack);
      }
    });
  });
}

}  // namespace

void readStripsContig(const TiffImageInfo& info, const PixelRegion& region) {
  if (withPatternWidth(info.bitsPerSample, [&](auto t) { readStripsTyped<decltype(t)>(info, region, 1); })) return;
  if (info.bitsPerSample == 1 && info.samplesPerPixel == 1 && region.numOutRows == info.imageLength &&
      region.numOutCols == info.imageWidth) {
    readBilevelScanlines(info);
    return;
  }
  unpackStrips(info, region, false);
}

void readStripsSeparate(const TiffImageInfo& info, const PixelRegion& region) {
  const unsigned planes = info.samplesPerPixel;
  if (withPatternWidth(info.bitsPerSample, [&](auto t) { readStripsTyped<decltype(t)>(info, region, planes); })) {
    return;
  }
  unpackStrips(info, region, true);
}
