// Writes a region's rows, handed over one at a time with the samples of a pixel together, into
// the column-major planes of an output array. Rows are staged in a small block and written out
// column by column, so that consecutive stores to the output are neighbours instead of a whole
// output column apart; every reader that fills a numeric or logical array shares this.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

// Rows of a block such that the staging stays near `kStageBytes` and each written run fills
// about a cache line or more.
inline std::uint64_t blockRowsFor(std::uint64_t stagedBytesPerRow, std::uint64_t outRows) {
  constexpr std::uint64_t kStageBytes = 1u << 20;
  constexpr std::uint64_t kMaxRows = 64;
  const std::uint64_t rows = kStageBytes / std::max<std::uint64_t>(stagedBytesPerRow, 1);
  return std::clamp<std::uint64_t>(std::min(rows, outRows), 1, kMaxRows);
}

template <typename T>
class RowBlockWriter {
 public:
  // `outRows`: the output's first dimension; `planeSize`: elements per output plane;
  // `samples`: samples per staged pixel (each goes to its own plane); `maxCols`: the widest
  // window; `blockRows`: rows staged before they are written.
  RowBlockWriter(std::uint64_t outRows, std::uint64_t planeSize, unsigned samples, std::uint64_t maxCols,
                 std::uint64_t blockRows)
      : outRows_(outRows),
        planeSize_(planeSize),
        samples_(samples),
        blockRows_(blockRows),
        staging_(blockRows * paddedLength(maxCols * samples)) {}

  // Sends later rows to output columns [firstCol, firstCol + cols) of the planes that start at
  // `plane0` (sample s goes to plane0 + s * planeSize). Writes what is staged first.
  void setWindow(T* plane0, std::uint64_t firstCol, std::uint64_t cols) {
    flush();
    plane0_ = plane0;
    firstCol_ = firstCol;
    rowLength_ = cols * samples_;
    stride_ = paddedLength(rowLength_);
  }

  // The staging row for output row r: cols * samples elements, to be filled before the next call.
  T* row(std::uint64_t r) {
    if (count_ > 0 && (count_ == blockRows_ || r != firstRow_ + count_)) flush();
    if (count_ == 0) firstRow_ = r;
    return staging_.data() + stride_ * count_++;
  }

  // Writes every staged row to the output. Everything the loops use is local: stores through a
  // byte pointer may alias the members, which would be reloaded after every element otherwise.
  void flush() {
    if (count_ == 0) return;
    const Block block{plane0_ + outRows_ * firstCol_ + firstRow_, staging_.data(), count_, stride_,
                      rowLength_ / samples_, outRows_, planeSize_};
    count_ = 0;
    writeColumns(block, samples_);
  }

 private:
  // Staging rows an odd number of cache lines apart: at a power-of-two distance the rows of a
  // block would all fall in the same cache sets and evict each other while being read down.
  static std::uint64_t paddedLength(std::uint64_t elements) {
    constexpr std::uint64_t kLine = 64;
    std::uint64_t lines = (elements * sizeof(T) + kLine - 1) / kLine;
    if (lines % 2 == 0) ++lines;
    return lines * kLine / sizeof(T);
  }

  struct Block {
    T* first;            // output element of the block's first row and the window's first column
    const T* source;     // staged rows
    std::uint64_t rows;  // staged rows
    std::uint64_t stride;
    std::uint64_t cols;
    std::uint64_t outRows;
    std::uint64_t planeSize;
  };

  // One run of block rows per column and sample; the block is taken by value, so that no
  // store can be taken to change it.
  static void writeColumns(const Block b, unsigned samples) {
    const std::uint64_t n = b.rows;
    const std::uint64_t stride = b.stride;
    for (std::uint64_t c = 0; c < b.cols; ++c) {
      for (unsigned s = 0; s < samples; ++s) {
        T* __restrict out = b.first + b.outRows * c + b.planeSize * s;
        const T* __restrict in = b.source + c * samples + s;
        for (std::uint64_t r = 0; r < n; ++r) out[r] = in[r * stride];
      }
    }
  }

  std::uint64_t outRows_;
  std::uint64_t planeSize_;
  unsigned samples_;
  std::uint64_t blockRows_;
  std::vector<T> staging_;
  T* plane0_ = nullptr;
  std::uint64_t firstCol_ = 0;
  std::uint64_t rowLength_ = 0;
  std::uint64_t stride_ = 0;
  std::uint64_t firstRow_ = 0;
  std::uint64_t count_ = 0;
};
