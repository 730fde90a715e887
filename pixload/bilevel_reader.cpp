// The bilevel fast path: a whole one-bit, one-sample stripped image read scanline by scanline
// into a logical array. The reader plans the jobs (runs of whole strips) and reads the
// scanlines; the sink's bit writer spreads them into the output.
#include <tiffio.h>

#include <algorithm>
#include <memory>

#include "bit_block_writer.hpp"
#include "chunk_decoder.hpp"
#include "geometry.hpp"
#include "readers.hpp"
#include "region_rows.hpp"
#include "region_sink.hpp"

namespace {

// A lane's scanlines: a job is a run of whole strips, read scanline by scanline in order. A
// scanline that fails is not written (its row stays false) and the next is read, as in the
// single-thread walk. A read on the calling thread alone, such as one of a single strip, hands
// its blocks to the sink's write-behind threads.
struct ScanlineLane {
  ChunkDecoder decoder;
  std::unique_ptr<BitBlockWriter> writer;
  RegionSink* sink;
  std::uint64_t rowsPerJob;
  std::uint64_t rowsPerStrip;
  std::uint64_t rows;

  void run(std::size_t job) {
    const std::uint64_t first = job * rowsPerJob;
    const std::uint64_t end = std::min(rows, first + rowsPerJob);
    writer->skipTo(first);
    for (std::uint64_t row = first; row < end; ++row) {
      const bool ok = decoder.decode(
          row,
          [&](TIFF* tiff, void* line, std::int64_t) {
            return TIFFReadScanline(tiff, line, static_cast<std::uint32_t>(row), 0);
          },
          ChunkDecoder::Result::scanline);
      if (ok) {
        writer->add(decoder.buffer().bytes());
        continue;
      }
      // A strip whose bytes are not in the file fails every one of its scanlines as it failed
      // this one: judged once, its other rows stay false and count as unread.
      const std::uint64_t stripEnd = std::min(end, (row / rowsPerStrip + 1) * rowsPerStrip);
      const auto strip = static_cast<std::uint32_t>(row / rowsPerStrip);
      if (stripEnd > row + 1 && !stripInFile(decoder.tiff(), strip, decoder.handle().fileSize())) {
        decoder.done();
        row = stripEnd - 1;
      }
      writer->skipTo(row + 1);
    }
  }
  void finish() {
    decoder.done();
    writer->finish();
  }
};

}  // namespace

void readBilevelScanlines(const TiffImageInfo& info) {
  const std::uint64_t rows = info.imageLength;
  const std::uint64_t cols = info.imageWidth;
  const std::int64_t scanlineSize = TIFFScanlineSize(info.tiff);
  requireRowsFit(1, cols / 8 + (cols % 8 != 0), scanlineSize, "strips");

  // Jobs of whole strips, at least a block of rows each.
  const std::uint64_t rowsPerStrip = std::max<std::uint64_t>(info.rowsPerStrip, 1);
  const std::uint64_t rowsPerJob = (kMaxBlockRows + rowsPerStrip - 1) / rowsPerStrip * rowsPerStrip;
  const std::size_t jobs = static_cast<std::size_t>((rows + rowsPerJob - 1) / rowsPerJob);
  RegionSink sink(info, rows, "strips", "scanlines");
  sink.run(jobs, rows * static_cast<std::uint64_t>(scanlineSize), info.compression != COMPRESSION_NONE,
           [&](DecodeHandle& handle) {
             auto writer = std::make_unique<BitBlockWriter>(sink.layout(), cols, sink.writeBehind());
             return ScanlineLane{ChunkDecoder(sink, handle, static_cast<std::uint64_t>(scanlineSize), info.compression),
                                 std::move(writer),
                                 &sink,
                                 rowsPerJob,
                                 rowsPerStrip,
                                 rows};
           });
  sink.finish();
}
