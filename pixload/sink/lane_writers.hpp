// Where a lane's decoded rows go: the column writers of the planes it fills, and the choice
// between using a chunk's rows in place and staging them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "row_block_writer.hpp"
#include "typed_gather.hpp"
#include "worker_pool.hpp"

// Where a lane's rows go: one writer per output plane it fills, without threads of its own (a
// lane is a thread), each block written as soon as it is full or handed over.
template <typename T>
class LaneWriters {
 public:
  // `planes` writers of `samples` samples per staged pixel, windows up to `maxCols` wide, over
  // planes `planeSize` apart in an output of `outRows` rows; staging kept near `stageBytes`.
  // `writeBehind`: threads that write while the lane decodes on (RegionSink::writeBehind), or none.
  // `mostRows`: the tallest block (see blockRowsFor).
  LaneWriters(const OutLayout& layout, unsigned planes, unsigned samples, std::uint64_t maxCols,
              std::uint64_t stageBytes, WorkerPool* writeBehind = nullptr, std::uint64_t mostRows = kMaxBlockRows)
      : data_(static_cast<T*>(layout.data)), planeSize_(layout.sample), writeBehind_(writeBehind) {
    const std::uint64_t rowBytes = maxCols * samples * sizeof(T);
    // A planar output takes each row as one copy, which no block height speeds up: blocks of a
    // row use every decoded row in place, where staging would copy it twice.
    const bool planarRows = layout.col == 1 && layout.row != 1 && !writeBehind;
    const std::uint64_t blockRows =
        planarRows ? 1 : blockRowsFor(rowBytes, layout.rows, stageBytes / std::max(planes, 1U), kLineRows<T>, mostRows);
    for (unsigned p = 0; p < planes; ++p) {
      writers_.push_back(std::make_unique<RowBlockWriter<T>>(layout, samples, maxCols, blockRows, writeBehind));
    }
  }

  RowBlockWriter<T>& operator[](unsigned plane) { return *writers_[plane]; }
  // Every writer faults in its blocks' pages through `pages` (RowBlockWriter::faultInWith).
  void faultInWith(ColumnPages* pages) {
    for (auto& w : writers_) w->faultInWith(pages);
  }
  // Points writer `plane` at output columns [firstCol, firstCol + cols) of plane `outPlane`.
  void window(unsigned plane, unsigned outPlane, std::uint64_t firstCol, std::uint64_t cols,
              unsigned sourceSamples = 0) {
    writers_[plane]->setWindow(data_ + planeSize_ * outPlane, firstCol, cols, sourceSamples);
  }
  // Writes the rows writer `plane` (every writer: all) used in place, which must be in the output
  // before the buffer is reused: with write-behind threads, waits for them.
  void handOver(unsigned plane) {
    if (writeBehind_) {
      writers_[plane]->finish();
    } else {
      writers_[plane]->handOver();
    }
  }
  void handOver() {
    for (unsigned p = 0; p < writers_.size(); ++p) handOver(p);
  }
  void finish() {
    for (auto& w : writers_) w->finish();
  }
  // Rows of a decoded chunk through writer `plane` (see putRows), handed over when they were
  // used in place, so that the caller may reuse its buffer on return.
  void put(unsigned plane, const T* first, std::uint64_t rowElements, std::uint64_t count, std::uint64_t firstOutRow,
           std::uint64_t cols, unsigned samples, std::uint64_t step);

 private:
  T* data_;
  std::uint64_t planeSize_;
  WorkerPool* writeBehind_;
  std::vector<std::unique_ptr<RowBlockWriter<T>>> writers_;
};

// Copies `count` rows of a decoded chunk, `rowElements` apart from `first` (the window's pixel 0
// of the first row), to output rows from `firstOutRow` through `writer`: in place when they fill
// whole blocks, else staged. Returns whether they were used in place: then the caller hands the
// writer over before the buffer is reused.
template <typename T>
bool putRows(RowBlockWriter<T>& writer, const T* first, std::uint64_t rowElements, std::uint64_t count,
             std::uint64_t firstOutRow, std::uint64_t cols, unsigned samples, std::uint64_t step) {
  const bool inPlace = step == samples && writer.fillsBlocks(count);
  for (std::uint64_t i = 0; i < count; ++i) {
    const T* source = first + i * rowElements;
    if (inPlace) {
      writer.rowInPlace(firstOutRow + i, source);
    } else {
      gatherPixels(writer.row(firstOutRow + i), source, cols, samples, step);
    }
  }
  return inPlace;
}

template <typename T>
void LaneWriters<T>::put(unsigned plane, const T* first, std::uint64_t rowElements, std::uint64_t count,
                         std::uint64_t firstOutRow, std::uint64_t cols, unsigned samples, std::uint64_t step) {
  if (putRows(*writers_[plane], first, rowElements, count, firstOutRow, cols, samples, step)) handOver(plane);
}
