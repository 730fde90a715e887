// Writes packed one-bit scanlines into a logical output, one element per bit: the writer of the
// bilevel reads. Scanlines are gathered in blocks of rows. Column-major, a block's bytes are
// transposed as bytes, so that each byte then holds eight columns of consecutive rows, and every
// bit of it is spread into its column's run of elements, sixteen rows at a time; row-major, each
// scanline's bits are spread straight into its output row, sixteen at a time.
#pragma once

#include <cstdint>
#include <memory>

#include "column_block.hpp"
#include "worker_pool.hpp"

// Packed scanlines of up to kMaxBlockRows consecutive rows, and their transpose. Given workers,
// blocks are written by them while the next ones are read, their bytes split between them; the
// batches run one at a time, so the one transpose buffer serves them all.
class BitBlockWriter {
 public:
  // `layout`: the output (one byte an element); `cols`: its columns, the bits of a scanline.
  BitBlockWriter(const OutLayout& layout, std::uint64_t cols, WorkerPool* workers);
  BitBlockWriter(const BitBlockWriter&) = delete;
  BitBlockWriter& operator=(const BitBlockWriter&) = delete;
  // A block still being written reads the lines and the transpose.
  ~BitBlockWriter();

  // Takes the packed scanline of the next row (rows come in order from 0).
  void add(const std::uint8_t* line);

  // Writes every row taken so far; the next row taken is output row `row`.
  void skipTo(std::uint64_t row);

  // Writes every row taken so far, and returns once they are in the output.
  void finish();

 private:
  // Less than this of packed bytes per part is not worth a thread.
  static constexpr std::uint64_t kPartLineBytes = 64;
  // Blocks of lines being gathered or written: the reading thread runs ahead by up to this many,
  // fewer where they would hold more than kLinesBytes.
  static constexpr unsigned kMaxBlocks = 16;
  static constexpr std::uint64_t kLinesBytes = std::uint64_t{4} << 20;

  struct Block {
    const std::uint8_t* lines;
    std::uint64_t firstRow;
    std::uint64_t count;
  };

  void handOver();
  // Bytes [from, to) of every line of `block`, with from and to the edges of range `part` of `parts`.
  void write(const Block& block, unsigned part, unsigned parts) const;
  void writeRows(const Block& block, std::uint64_t from, std::uint64_t to) const;
  void writeColumns(const Block& block, std::uint64_t from, std::uint64_t to) const;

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
