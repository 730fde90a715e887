// Writes a region's rows, handed over one at a time with the samples of a pixel together, into
// the column-major planes of an output array. Rows are staged in a small block and written out
// column by column, so that consecutive stores to the output are neighbours instead of a whole
// output column apart; every reader that fills a numeric or logical array shares this.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "block_transpose.hpp"

inline constexpr std::uint64_t kMaxBlockRows = 64;
// Output planes from this size on are written past the caches.
inline constexpr std::uint64_t kStreamBytes = std::uint64_t{8} << 20;

// Rows of a block: up to 64, a multiple of 16 where possible (whole squares for the transposes),
// with the staging kept near `kStageBytes`.
inline std::uint64_t blockRowsFor(std::uint64_t stagedBytesPerRow, std::uint64_t outRows) {
  constexpr std::uint64_t kStageBytes = 4u << 20;
  constexpr std::uint64_t kMaxRows = kMaxBlockRows;
  std::uint64_t rows = std::min(kStageBytes / std::max<std::uint64_t>(stagedBytesPerRow, 1), kMaxRows);
  if (rows >= 16) rows = rows / 16 * 16;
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
    const Block block{plane0_ + outRows_ * firstCol_ + firstRow_,
                      staging_.data(),
                      count_,
                      stride_,
                      rowLength_ / samples_,
                      outRows_,
                      planeSize_,
                      planeSize_ * sizeof(T) >= kStreamBytes};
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
    bool stream;  // the output is too large for the caches to help
  };

  // One run of block rows per column and sample; the block is taken by value, so that no
  // store can be taken to change it. Narrow samples go through square transposes where whole
  // squares fit; the rest, and every wider sample, element by element.
  static void writeColumns(const Block b, unsigned samples) {
    constexpr unsigned kSide = kTransposeSide<T>;
    std::uint64_t squareRows = 0;
    std::uint64_t squareElements = 0;
    if constexpr (kSide != 0) {
      squareRows = b.rows / kSide * kSide;
      squareElements = b.cols * samples / kSide * kSide;
      // The squares of kSide staged elements go to a small column buffer first, so that each
      // output run is then written whole, in one go: written square by square, runs a power of
      // two apart would share cache sets and be fetched again for every square.
      alignas(16) T columns[kSide][kMaxBlockRows];
      T* into[kSide];
      for (std::uint64_t e0 = 0; e0 < squareElements; e0 += kSide) {
        for (unsigned j = 0; j < kSide; ++j) into[j] = columns[j];
        for (std::uint64_t r0 = 0; r0 < squareRows; r0 += kSide) {
          transposeSquare(b.source + r0 * b.stride + e0, b.stride, into);
          for (unsigned j = 0; j < kSide; ++j) into[j] += kSide;
        }
        // Staged element e is sample e % samples of window column e / samples.
        std::uint64_t c = e0 / samples;
        unsigned s = static_cast<unsigned>(e0 % samples);
        for (unsigned j = 0; j < kSide; ++j) {
          storeRun(b.first + b.outRows * c + b.planeSize * s, columns[j], squareRows * sizeof(T), b.stream);
          if (++s == samples) s = 0, ++c;
        }
      }
    }
    finishRuns();
    writeElements(b, samples, 0, squareElements, squareRows, b.rows);
    writeElements(b, samples, squareElements, b.cols * samples, 0, b.rows);
  }

  // Staged elements [fromElement, toElement) of rows [fromRow, toRow), one at a time.
  static void writeElements(const Block b, unsigned samples, std::uint64_t fromElement, std::uint64_t toElement,
                            std::uint64_t fromRow, std::uint64_t toRow) {
    const std::uint64_t stride = b.stride;
    for (std::uint64_t e = fromElement; e < toElement; ++e) {
      T* __restrict out = b.first + b.outRows * (e / samples) + b.planeSize * (e % samples);
      const T* __restrict in = b.source + e;
      for (std::uint64_t r = fromRow; r < toRow; ++r) out[r] = in[r * stride];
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
