// The bilevel fast path: a whole one-bit, one-sample stripped image read scanline by scanline
// into a logical array. Packed scanlines are gathered in blocks of rows; a block's bytes are
// transposed as bytes, so that each byte then holds eight columns of consecutive rows, and
// every bit of it is spread into its column's run of elements, sixteen rows at a time.
#include <tiffio.h>

#include <algorithm>
#include <cstring>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "chunk_decoder.hpp"
#include "column_block.hpp"
#include "geometry.hpp"
#include "readers.hpp"
#include "region_rows.hpp"
#include "region_sink.hpp"

namespace {

// Output column run [0, count) from the transposed bytes `bytes`: element r is 1 when bit
// `mask` of bytes[r] is set. With `stream`, whole aligned runs go past the caches.
void spreadBit(std::uint8_t* out, const std::uint8_t* bytes, std::uint64_t count, std::uint8_t mask, bool stream) {
  std::uint64_t r = 0;
#if defined(__SSE2__)
  const __m128i bit = _mm_set1_epi8(static_cast<char>(mask));
  const __m128i one = _mm_set1_epi8(1);
  const bool aligned = stream && reinterpret_cast<std::uintptr_t>(out) % 16 == 0;
  for (; r + 16 <= count; r += 16) {
    const __m128i clear = _mm_cmpeq_epi8(
        _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + r)), bit), _mm_setzero_si128());
    const __m128i values = _mm_andnot_si128(clear, one);
    if (aligned) {
      _mm_stream_si128(reinterpret_cast<__m128i*>(out + r), values);
    } else {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + r), values);
    }
  }
#else
  (void)stream;
#endif
  for (; r < count; ++r) out[r] = (bytes[r] & mask) != 0;
}

// Packed scanlines of up to kMaxBlockRows consecutive rows, and their transpose. Given workers,
// blocks are written by them while the next ones are read, their bytes split between them; the
// batches run one at a time, so the one transpose buffer serves them all.
class BitBlockWriter {
 public:
  BitBlockWriter(std::uint8_t* data, std::uint64_t rows, std::uint64_t cols, bool rowMajor, WorkerPool* workers)
      : data_(data),
        rowMajor_(rowMajor),
        rows_(rows),
        cols_(cols),
        lineBytes_(cols / 8 + (cols % 8 != 0)),
        blocks_(workers ? static_cast<unsigned>(
                              std::clamp<std::uint64_t>(kLinesBytes / (kMaxBlockRows * lineBytes_), 2, kMaxBlocks))
                        : 1),
        lines_(std::make_unique_for_overwrite<std::uint8_t[]>(kMaxBlockRows * lineBytes_ * blocks_)),
        transposed_(std::make_unique_for_overwrite<std::uint8_t[]>(kMaxBlockRows * lineBytes_)),
        stream_(rows * cols >= kStreamBytes),
        workers_(workers) {}
  BitBlockWriter(const BitBlockWriter&) = delete;
  BitBlockWriter& operator=(const BitBlockWriter&) = delete;
  // A block still being written reads the lines and the transpose.
  ~BitBlockWriter() {
    if (workers_) workers_->wait();
  }

  // Takes the packed scanline of the next row (rows come in order from 0).
  void add(const std::uint8_t* line) {
    std::memcpy(lines_.get() + kMaxBlockRows * lineBytes_ * current_ + lineBytes_ * count_, line, lineBytes_);
    if (++count_ == kMaxBlockRows) handOver();
  }

  // Writes every row taken so far; the next row taken is output row `row`.
  void skipTo(std::uint64_t row) {
    handOver();
    firstRow_ = row;
  }

  // Writes every row taken so far, and returns once they are in the output.
  void finish() {
    handOver();
    if (workers_) workers_->wait();
  }

 private:
  // Less than this of packed bytes per part is not worth a thread.
  static constexpr std::uint64_t kPartLineBytes = 64;
  // Blocks of lines being gathered or written: the reading thread runs ahead by up to this many,
  // fewer where they would hold more than kLinesBytes.
  static constexpr unsigned kMaxBlocks = 16;
  static constexpr std::uint64_t kLinesBytes = std::uint64_t{4} << 20;

  void handOver() {
    if (count_ == 0) return;
    const Block block{lines_.get() + kMaxBlockRows * lineBytes_ * current_, firstRow_, count_};
    firstRow_ += count_;
    count_ = 0;
    if (!workers_) {
      write(block, 0, 1);
      return;
    }
    const auto parts =
        static_cast<unsigned>(std::min<std::uint64_t>(workers_->size(), lineBytes_ / kPartLineBytes + 1));
    written_[current_] =
        workers_->start([this, block](unsigned part, unsigned count) { write(block, part, count); }, parts);
    current_ = (current_ + 1) % blocks_;
    workers_->waitFor(written_[current_]);
  }

  struct Block {
    const std::uint8_t* lines;
    std::uint64_t firstRow;
    std::uint64_t count;
  };

  // Bytes [from, to) of every line of `block`, with from and to the edges of range `part` of `parts`.
  void write(const Block& block, unsigned part, unsigned parts) const {
    const auto edge = [&](unsigned p) { return p == parts ? lineBytes_ : lineBytes_ * p / parts / 16 * 16; };
    const std::uint64_t from = edge(part), to = edge(part + 1);
    if (from >= to) return;
    if (rowMajor_) {
      // Row-major: each line's bits straight into its output row.
      for (std::uint64_t i = 0; i < block.count; ++i) {
        const std::uint8_t* line = block.lines + lineBytes_ * i;
        std::uint8_t* out = data_ + cols_ * (block.firstRow + i);
        const std::uint64_t end = std::min(cols_, 8 * to);
        for (std::uint64_t c = 8 * from; c < end; ++c) out[c] = (line[c >> 3] >> (7 - (c & 7))) & 1;
      }
      return;
    }
    const std::uint8_t* rows[kMaxBlockRows];
    for (std::uint64_t i = 0; i < block.count; ++i) rows[i] = block.lines + lineBytes_ * i + from;
    // Byte i of the block's row r goes to transposed_[kMaxBlockRows * i + r].
    writeColumnBlock(ColumnBlock<std::uint8_t>{transposed_.get() + kMaxBlockRows * from, rows, block.count, to - from,
                                               1, 1, kMaxBlockRows, kMaxBlockRows * lineBytes_, false});
    for (std::uint64_t i = from; i < to; ++i) {
      const std::uint8_t* bytes = transposed_.get() + kMaxBlockRows * i;
      // Bits past the last column are padding.
      const unsigned bits = static_cast<unsigned>(std::min<std::uint64_t>(8, cols_ - 8 * i));
      for (unsigned b = 0; b < bits; ++b) {
        spreadBit(data_ + rows_ * (8 * i + b) + block.firstRow, bytes, block.count,
                  static_cast<std::uint8_t>(0x80U >> b), stream_ && block.count % 64 == 0);
      }
    }
#if defined(__SSE2__)
    _mm_sfence();
#endif
  }

  std::uint8_t* data_;
  bool rowMajor_;
  std::uint64_t rows_;
  std::uint64_t cols_;
  std::uint64_t lineBytes_;
  unsigned blocks_;
  std::unique_ptr<std::uint8_t[]> lines_;   // blocks_ blocks of lines
  std::uint64_t written_[kMaxBlocks] = {};  // per block of lines: the batch that writes it
  std::unique_ptr<std::uint8_t[]> transposed_;
  bool stream_;
  WorkerPool* workers_;
  unsigned current_ = 0;
  std::uint64_t firstRow_ = 0;
  std::uint64_t count_ = 0;
};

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
  auto* data = sink.data<std::uint8_t>();
  sink.run(jobs, rows * static_cast<std::uint64_t>(scanlineSize), info.compression != COMPRESSION_NONE,
           [&](DecodeHandle& handle) {
             auto writer = std::make_unique<BitBlockWriter>(data, rows, cols, sink.rowMajor(), sink.writeBehind());
             return ScanlineLane{ChunkDecoder(sink, handle, static_cast<std::uint64_t>(scanlineSize), info.compression),
                                 std::move(writer),
                                 &sink,
                                 rowsPerJob,
                                 rowsPerStrip,
                                 rows};
           });
  sink.finish();
}
