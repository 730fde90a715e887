// The bilevel writer: scanlines gathered in blocks, handed to the write-behind threads or written
// at once, bits spread into elements of 0 and 1.
#include "bit_block_writer.hpp"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

#if defined(__SSE2__)
// Sixteen elements from the two bytes repeated eight times each in `pair`: the bits of the
// first byte, most significant first, then those of the second.
inline __m128i bitsOf(__m128i pair) {
  const __m128i masks = _mm_set_epi8(1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128);
  return _mm_and_si128(_mm_cmpeq_epi8(_mm_and_si128(pair, masks), masks), _mm_set1_epi8(1));
}

inline void put(std::uint8_t* out, __m128i v, bool stream) {
  if (stream) {
    _mm_stream_si128(reinterpret_cast<__m128i*>(out), v);
  } else {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
  }
}
#endif

// Elements [8 * from, end) of one output row from the packed bytes `line`: element c is bit
// 7 - c % 8 of line[c / 8]. With `stream`, an aligned row goes past the caches.
void spreadLine(std::uint8_t* out, const std::uint8_t* line, std::uint64_t from, std::uint64_t end, bool stream) {
  std::uint64_t c = 8 * from;
#if defined(__SSE2__)
  // Sixteen packed bytes at a time, each repeated eight times by three rounds of interleaves.
  stream = stream && reinterpret_cast<std::uintptr_t>(out + c) % 16 == 0;
  for (; c + 128 <= end; c += 128) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + c / 8));
    const __m128i halves[2] = {_mm_unpacklo_epi8(v, v), _mm_unpackhi_epi8(v, v)};
    for (unsigned h = 0; h < 2; ++h) {
      const __m128i quads[2] = {_mm_unpacklo_epi16(halves[h], halves[h]), _mm_unpackhi_epi16(halves[h], halves[h])};
      for (unsigned q = 0; q < 2; ++q) {
        std::uint8_t* at = out + c + 64 * h + 32 * q;
        put(at, bitsOf(_mm_unpacklo_epi32(quads[q], quads[q])), stream);
        put(at + 16, bitsOf(_mm_unpackhi_epi32(quads[q], quads[q])), stream);
      }
    }
  }
#else
  (void)stream;
#endif
  for (; c < end; ++c) out[c] = (line[c >> 3] >> (7 - (c & 7))) & 1;
}

}  // namespace

BitBlockWriter::BitBlockWriter(const OutLayout& layout, std::uint64_t cols, WorkerPool* workers)
    : data_(static_cast<std::uint8_t*>(layout.data)),
      rowMajor_(layout.row != 1),
      rows_(layout.rows),
      cols_(cols),
      lineBytes_(cols / 8 + (cols % 8 != 0)),
      blocks_(workers ? static_cast<unsigned>(
                            std::clamp<std::uint64_t>(kLinesBytes / (kMaxBlockRows * lineBytes_), 2, kMaxBlocks))
                      : 1),
      lines_(std::make_unique_for_overwrite<std::uint8_t[]>(kMaxBlockRows * lineBytes_ * blocks_)),
      transposed_(rowMajor_ ? nullptr : std::make_unique_for_overwrite<std::uint8_t[]>(kMaxBlockRows * lineBytes_)),
      stream_(layout.rows * cols >= kStreamBytes),
      workers_(workers) {}

BitBlockWriter::~BitBlockWriter() {
  if (workers_) workers_->wait();
}

void BitBlockWriter::add(const std::uint8_t* line) {
  std::memcpy(lines_.get() + kMaxBlockRows * lineBytes_ * current_ + lineBytes_ * count_, line, lineBytes_);
  if (++count_ == kMaxBlockRows) handOver();
}

void BitBlockWriter::skipTo(std::uint64_t row) {
  handOver();
  firstRow_ = row;
}

void BitBlockWriter::finish() {
  handOver();
  if (workers_) workers_->wait();
}

void BitBlockWriter::handOver() {
  if (count_ == 0) return;
  const Block block{lines_.get() + kMaxBlockRows * lineBytes_ * current_, firstRow_, count_};
  firstRow_ += count_;
  count_ = 0;
  if (!workers_) {
    write(block, 0, 1);
    return;
  }
  const auto parts = static_cast<unsigned>(std::min<std::uint64_t>(workers_->size(), lineBytes_ / kPartLineBytes + 1));
  written_[current_] =
      workers_->start([this, block](unsigned part, unsigned count) { write(block, part, count); }, parts);
  current_ = (current_ + 1) % blocks_;
  workers_->waitFor(written_[current_]);
}

void BitBlockWriter::write(const Block& block, unsigned part, unsigned parts) const {
  const auto edge = [&](unsigned p) { return p == parts ? lineBytes_ : lineBytes_ * p / parts / 16 * 16; };
  const std::uint64_t from = edge(part), to = edge(part + 1);
  if (from >= to) return;
  if (rowMajor_) {
    writeRows(block, from, to);
  } else {
    writeColumns(block, from, to);
  }
#if defined(__SSE2__)
  _mm_sfence();
#endif
}

void BitBlockWriter::writeRows(const Block& block, std::uint64_t from, std::uint64_t to) const {
  const std::uint64_t end = std::min(cols_, 8 * to);
  for (std::uint64_t i = 0; i < block.count; ++i) {
    spreadLine(data_ + cols_ * (block.firstRow + i), block.lines + lineBytes_ * i, from, end, stream_);
  }
}

void BitBlockWriter::writeColumns(const Block& block, std::uint64_t from, std::uint64_t to) const {
  const std::uint8_t* rows[kMaxBlockRows];
  for (std::uint64_t i = 0; i < block.count; ++i) rows[i] = block.lines + lineBytes_ * i + from;
  // Byte i of the block's row r goes to transposed_[kMaxBlockRows * i + r].
  writeColumnBlock(ColumnBlock<std::uint8_t>{transposed_.get() + kMaxBlockRows * from, rows, block.count, to - from, 1,
                                             1, kMaxBlockRows, kMaxBlockRows * lineBytes_, false});
  for (std::uint64_t i = from; i < to; ++i) {
    const std::uint8_t* bytes = transposed_.get() + kMaxBlockRows * i;
    // Bits past the last column are padding.
    const unsigned bits = static_cast<unsigned>(std::min<std::uint64_t>(8, cols_ - 8 * i));
    for (unsigned b = 0; b < bits; ++b) {
      spreadBit(data_ + rows_ * (8 * i + b) + block.firstRow, bytes, block.count, static_cast<std::uint8_t>(0x80U >> b),
                stream_ && block.count % 64 == 0);
    }
  }
}
