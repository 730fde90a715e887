// One block of source rows written into the column-major planes of an output array: the copy
// every typed reader ends in. Rows are reached through pointers, so that they can be staged
// rows or rows of a decode buffer alike; the work goes to the widest transposes the processor
// has (chosen once, at run time).
#pragma once

#include <algorithm>
#include <cstdint>

// Rows of the usual block.
inline constexpr std::uint64_t kMaxBlockRows = 64;
// Rows a block may hold: 1-byte elements take blocks twice as tall where a lane's staging holds
// them, because streamed runs of one cache line per output column are written about half as
// fast as runs of two (192 MiB of 64-byte runs a column apart: 33 ms on one core; of 128-byte
// runs: 17; sequential: 8).
inline constexpr std::uint64_t kMostBlockRows = 128;
// The tallest block worth its staging for elements of T: runs of at least two cache lines.
template <typename T>
inline constexpr std::uint64_t kTallRows = std::max<std::uint64_t>(kMaxBlockRows, 128 / sizeof(T));
// Rows of T whose elements of one output column fill a cache line (for 1-byte T, a whole block).
template <typename T>
inline constexpr std::uint64_t kLineRows = std::min<std::uint64_t>(kMaxBlockRows,
                                                                   64 / sizeof(T) > 16 ? 64 / sizeof(T) : 16);
// Output planes from this size on are written past the caches.
inline constexpr std::uint64_t kStreamBytes = std::uint64_t{1} << 20;

// Where an output's elements lie: element (r, c, s) of a page at data + r * row + c * col +
// s * sample elements. Column-major (the host's order): 1, rows, rows * cols; row-major
// (numpy's default): cols * samples, samples, 1; planar: cols, 1, rows * cols.
struct OutLayout {
  void* data = nullptr;
  std::uint64_t rows = 0;  // the output's rows
  std::uint64_t row = 1, col = 1, sample = 1;
  std::uint64_t bytes = 0;  // of the whole page
  // Half floats read as 16-bit patterns and written as singles: `data` holds floats, and the
  // writers' element positions count floats.
  bool widenHalves = false;
};

template <typename T>
struct ColumnBlock {
  T* first;                     // output element of the block's first row, window column 0, plane 0
  const T* const* rows;         // each row's element of window column 0, sample 0
  std::uint64_t rowCount;       // at most kMostBlockRows
  std::uint64_t cols;           // window columns
  unsigned sourceSamples;       // samples per pixel in the rows
  unsigned keptSamples;         // the first this many go to planes 0, 1, ...; the others are dropped
  std::uint64_t outRows;        // elements from one output column to the next (column-major: the rows)
  std::uint64_t planeSize;      // elements from one sample to the next (column-major: a plane)
  bool stream;                  // the output is too large for the caches to help
  std::uint64_t rowStride = 1;  // elements from one output row to the next: 1 in column-major order
  // Set for half floats widened as they are written: the output's element 0 as a T pointer (the
  // memory holds singles; `first` counts elements from it).
  const T* halfBase = nullptr;
};

// Window columns [from, to) of `block`, as a block of their own whose row pointers are `rows`.
template <typename T>
ColumnBlock<T> columnRange(const ColumnBlock<T>& block, std::uint64_t from, std::uint64_t to,
                           const T* (&rows)[kMostBlockRows]) {
  for (std::uint64_t i = 0; i < block.rowCount; ++i) rows[i] = block.rows[i] + from * block.sourceSamples;
  ColumnBlock<T> part = block;
  part.first = block.first + block.outRows * from;
  part.rows = rows;
  part.cols = to - from;
  return part;
}

// Element (i, c * sourceSamples + s) of the block, s < keptSamples, goes to
// first[i * rowStride + outRows * c + planeSize * s]. For 1, 2, 4 and 8-byte T. Row-major
// blocks (rowStride > 1) are copied row by row, whole rows at once where the samples allow.
template <typename T>
void writeColumnBlock(const ColumnBlock<T>& block);

// The same without the wider transposes, whatever the processor has: for comparing the two.
template <typename T>
void writeColumnBlockBaseline(const ColumnBlock<T>& block);
