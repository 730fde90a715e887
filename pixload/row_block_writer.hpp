// Writes a region's rows, handed over one at a time with the samples of a pixel together, into
// the column-major planes of an output array. Rows are gathered in a block and written out
// column by column (column_block.hpp), so that consecutive stores to the output are neighbours
// instead of a whole output column apart; every reader that fills a numeric or logical array
// shares this. A row is either staged (copied into the writer) or used in place, when the
// caller's buffer holds it until the block is written.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>

#include "column_block.hpp"

// Rows of a block: up to 64, a multiple of 16 where possible (whole squares for the transposes),
// with the staging kept near `kStageBytes`.
inline std::uint64_t blockRowsFor(std::uint64_t stagedBytesPerRow, std::uint64_t outRows) {
  constexpr std::uint64_t kStageBytes = 4u << 20;
  std::uint64_t rows = std::min(kStageBytes / std::max<std::uint64_t>(stagedBytesPerRow, 1), kMaxBlockRows);
  if (rows >= 16) rows = rows / 16 * 16;
  return std::clamp<std::uint64_t>(std::min(rows, outRows), 1, kMaxBlockRows);
}

template <typename T>
class RowBlockWriter {
 public:
  // `outRows`: the output's first dimension; `planeSize`: elements per output plane;
  // `samples`: samples per staged pixel (each goes to its own plane); `maxCols`: the widest
  // window; `blockRows`: rows gathered before they are written.
  RowBlockWriter(std::uint64_t outRows, std::uint64_t planeSize, unsigned samples, std::uint64_t maxCols,
                 std::uint64_t blockRows)
      : outRows_(outRows),
        planeSize_(planeSize),
        samples_(samples),
        blockRows_(blockRows),
        stagedLength_(paddedLength(maxCols * samples)) {}

  // Sends later rows to output columns [firstCol, firstCol + cols) of the planes that start at
  // `plane0` (sample s goes to plane0 + s * planeSize). Rows used in place may carry
  // `sourceSamples` samples per pixel, of which the first `samples` are written. Writes what is
  // gathered first.
  void setWindow(T* plane0, std::uint64_t firstCol, std::uint64_t cols, unsigned sourceSamples = 0) {
    flush();
    plane0_ = plane0;
    firstCol_ = firstCol;
    cols_ = cols;
    sourceSamples_ = sourceSamples ? sourceSamples : samples_;
  }

  // Whether `rows` consecutive rows of one read fill whole blocks, and so are better used in
  // place than staged; fewer are staged, so that rows of several reads make up one block and
  // the output runs are as long as the block allows.
  bool fillsBlocks(std::uint64_t rows) const { return rows >= blockRows_; }

  // The staging row for output row r: cols * samples elements, to be filled before the next call.
  T* row(std::uint64_t r) {
    startRow(r, false);
    if (!staging_) staging_ = std::make_unique_for_overwrite<T[]>(blockRows_ * stagedLength_);
    T* staged = staging_.get() + stagedLength_ * count_;
    rows_[count_++] = staged;
    return staged;
  }

  // Output row r is `source` as it stands (the window's pixel 0 first), read when the block is
  // written: at the latest by the next flush(), which the caller makes before `source` changes.
  void rowInPlace(std::uint64_t r, const T* source) {
    startRow(r, true);
    rows_[count_++] = source;
  }

  // Writes every gathered row to the output.
  void flush() {
    if (count_ == 0) return;
    const ColumnBlock<T> block{plane0_ + outRows_ * firstCol_ + firstRow_,
                               rows_,
                               count_,
                               cols_,
                               inPlace_ ? sourceSamples_ : samples_,
                               samples_,
                               outRows_,
                               planeSize_,
                               planeSize_ * sizeof(T) >= kStreamBytes};
    count_ = 0;
    writeColumnBlock(block);
  }

 private:
  // A block holds consecutive rows, all staged or all in place.
  void startRow(std::uint64_t r, bool inPlace) {
    if (count_ > 0 && (count_ == blockRows_ || r != firstRow_ + count_ || inPlace != inPlace_)) flush();
    if (count_ == 0) {
      firstRow_ = r;
      inPlace_ = inPlace;
    }
  }

  // Staging rows an odd number of cache lines apart: at a power-of-two distance the rows of a
  // block would all fall in the same cache sets and evict each other while being read down.
  static std::uint64_t paddedLength(std::uint64_t elements) {
    constexpr std::uint64_t kLine = 64;
    std::uint64_t lines = (elements * sizeof(T) + kLine - 1) / kLine;
    if (lines % 2 == 0) ++lines;
    return lines * kLine / sizeof(T);
  }

  std::uint64_t outRows_;
  std::uint64_t planeSize_;
  unsigned samples_;
  std::uint64_t blockRows_;
  std::uint64_t stagedLength_;
  std::unique_ptr<T[]> staging_;  // made on the first staged row
  const T* rows_[kMaxBlockRows] = {};
  T* plane0_ = nullptr;
  std::uint64_t firstCol_ = 0;
  std::uint64_t cols_ = 0;
  unsigned sourceSamples_ = 1;
  std::uint64_t firstRow_ = 0;
  std::uint64_t count_ = 0;
  bool inPlace_ = false;
};
