// The strip readers: the region of a stripped image, samples of a pixel together or one plane
// per sample, through libtiff's strip interface. The plan is the strips the region touches in
// the single-thread walk's order (per strip, each plane in turn); jobs of a few strips run on
// the lanes of the region sink. Widths of 8, 16, 32 and 64 bits are copied as raw patterns;
// every other width is unpacked sample by sample.
#include <tiffio.h>

#include <algorithm>
#include <vector>

#include "chunk_decoder.hpp"
#include "element_width.hpp"
#include "geometry.hpp"
#include "lane_writers.hpp"
#include "readers.hpp"
#include "region_rows.hpp"
#include "region_sink.hpp"
#include "strip_walk.hpp"

namespace {

constexpr const char* kStrips = "strips";

// Output rows a job should give a lane's writers: a full block, so that one-row strips still
// write whole blocks.
constexpr std::uint64_t kJobRows = kMaxBlockRows;

std::vector<RegionStrip> regionStrips(const StripGeometry& geometry, const PixelRegion& region) {
  std::vector<RegionStrip> strips;
  forEachRegionStrip(geometry.rowsPerStrip, region, [&](const RegionStrip& s) { strips.push_back(s); });
  return strips;
}

// Jobs of whole strips giving a lane's writers at least a full block of rows each, so that
// one-row strips still write whole blocks.
JobSplit jobsOf(std::size_t strips, std::uint64_t regionRowsPerStrip) {
  return JobSplit(strips, static_cast<std::size_t>(
                              std::max<std::uint64_t>(kJobRows / std::max<std::uint64_t>(regionRowsPerStrip, 1), 1)));
}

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
  RegionSink sink(info, numbers.size(), kStrips);
  const std::uint64_t rows = region.numOutRows;
  const std::uint64_t cols = region.numOutCols;
  const JobSplit jobs = jobsOf(strips.size(), strips.empty() ? 1 : strips.front().rowCount);
  const bool uncompressed = info.compression == COMPRESSION_NONE;
  const std::uint64_t fileRowBytes = rowElements * sizeof(T);
  // Uncompressed, the region's rows are read, of each only from its first column to its last.
  const std::uint64_t spanBytes = ((cols - 1) * region.colIncr * samples + samples) * sizeof(T);

  struct Lane {
    ChunkDecoder decoder;
    LaneWriters<T> writers;
    void finish() {
      decoder.done();
      writers.finish();
    }
    std::function<void(Lane&, std::size_t)> job;
    void run(std::size_t j) { job(*this, j); }
  };
  const auto runJob = [&](Lane& lane, std::size_t job) {
    for (std::size_t j = jobs.first(job); j < jobs.end(job); ++j) {
      const RegionStrip& s = strips[j];
      for (unsigned p = 0; p < planes; ++p) {
        const std::size_t chunk = j * planes + p;
        if (uncompressed) {
          const StripRows part{numbers[chunk],
                               rowsIn(s, info, geometry),
                               s.firstRow - s.firstImageRow,
                               s.rowCount,
                               region.rowIncr,
                               region.colStart * samples * sizeof(T),
                               spanBytes};
          if (readsDirectly(lane.decoder.tiff(), part, fileRowBytes, lane.decoder.handle().fileSize())) {
            const bool ok = lane.decoder.decode(
                chunk,
                [&](TIFF* tiff, void* bytes, std::int64_t) {
                  return readRegionRows(tiff, lane.decoder.handle().source(), part, fileRowBytes, sizeof(T),
                                        static_cast<std::uint8_t*>(bytes));
                },
                ChunkDecoder::Result::exact);
            if (ok && putRows(lane.writers[p], lane.decoder.buffer().template as<T>(), part.bytes / sizeof(T),
                              s.rowCount, s.firstOutRow, cols, samples, region.colIncr * samples)) {
              lane.writers.handOver(p);
            }
            continue;
          }
        }
        if (!decodeStrip(lane.decoder, chunk, numbers[chunk], uncompressed, rowsIn(s, info, geometry))) {
          continue;
        }
        const T* first = lane.decoder.buffer().template as<T>() + (s.firstRow - s.firstImageRow) * rowElements +
                         region.colStart * samples;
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
  sink.run(jobs.count(), work, !uncompressed, [&](DecodeHandle& handle) {
    Lane lane{ChunkDecoder(sink, handle, geometry.stripSize, info.compression),
              LaneWriters<T>(sink.layout(), planes, samples, cols, inPlace ? inPlaceBlockBytes : sink.laneStageBytes(),
                             sink.writeBehind()),
              runJob};
    for (unsigned p = 0; p < planes; ++p) lane.writers.window(p, p, 0, cols);
    return lane;
  });
  sink.finish();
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
  struct Lane {
    ChunkDecoder decoder;
    LaneWriters<E> writers;
    std::function<void(Lane&, std::size_t)> job;
    void run(std::size_t j) { job(*this, j); }
    void finish() {
      decoder.done();
      writers.finish();
    }
  };
  const auto runJob = [&](Lane& lane, std::size_t job) {
    for (std::size_t j = jobs.first(job); j < jobs.end(job); ++j) {
      const RegionStrip& s = strips[j];
      bool ok = false;
      for (std::uint64_t i = 0, row = s.firstRow; i < s.rowCount; ++i, row += region.rowIncr) {
        if (!ok)
          ok = decodeStrip(lane.decoder, (j), TIFFComputeStrip(lane.decoder.tiff(), static_cast<std::uint32_t>(row), 0),
                           false, 0);
        if (!ok) continue;
        const std::uint8_t* source = lane.decoder.buffer().bytes() + (row - s.firstImageRow) * rowBytes;
        E* staged = lane.writers[0].row(s.firstOutRow + i);
        std::uint64_t sampleIndex = samples * region.colStart;
        const std::uint64_t sampleStep = samples * region.colIncr;
        for (std::uint64_t c = 0; c < cols; ++c, sampleIndex += sampleStep) {
          for (unsigned p = 0; p < samples; ++p) unpack(staged, c * samples + p, source, sampleIndex + p, info);
        }
      }
    }
  };
  sink.run(jobs.count(), strips.size() * geometry.stripSize, info.compression != COMPRESSION_NONE,
           [&](DecodeHandle& handle) {
             Lane lane{ChunkDecoder(sink, handle, geometry.stripSize, info.compression),
                       LaneWriters<E>(sink.layout(), 1, samples, cols, sink.laneStageBytes(), sink.writeBehind()),
                       runJob};
             lane.writers.window(0, 0, 0, cols);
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
  struct Lane {
    ChunkDecoder decoder;
    LaneWriters<E> writers;
    std::function<void(Lane&, std::size_t)> job;
    void run(std::size_t j) { job(*this, j); }
    void finish() {
      decoder.done();
      writers.finish();
    }
  };
  const auto runPlane = [&](Lane& lane, std::size_t plane) {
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
        if (!ok)
          ok = decodeStrip(lane.decoder, record, TIFFComputeStrip(tiff, static_cast<std::uint32_t>(row), s), false, 0);
        if (!ok) continue;
        const std::uint8_t* source = lane.decoder.buffer().bytes() + (row - strip.firstImageRow) * rowBytes;
        E* staged = lane.writers[0].row(strip.firstOutRow + i);
        std::uint64_t col = region.colStart;
        for (std::uint64_t c = 0; c < cols; ++c, col += region.colIncr) unpack(staged, c, source, col, info);
      }
    }
  };
  const std::size_t planes = info.samplesPerPixel;
  const std::size_t jobCount = std::min(planes, kPlaneJobs);
  const auto runJob = [&](Lane& lane, std::size_t job) {
    for (std::size_t plane = job * planes / jobCount; plane < (job + 1) * planes / jobCount; ++plane) {
      runPlane(lane, plane);
    }
  };
  sink.run(jobCount, strips.size() * info.samplesPerPixel * geometry.stripSize, info.compression != COMPRESSION_NONE,
           [&](DecodeHandle& handle) {
             return Lane{ChunkDecoder(sink, handle, geometry.stripSize, info.compression),
                         LaneWriters<E>(sink.layout(), 1, 1, cols, sink.laneStageBytes(), sink.writeBehind()), runJob};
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
