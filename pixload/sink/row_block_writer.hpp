// Writes a region's rows, handed over one at a time with the samples of a pixel together, into
// the column-major planes of an output array. Rows are gathered in a block and written out
// column by column (column_block.hpp), so that consecutive stores to the output are neighbours
// instead of a whole output column apart; every reader that fills a numeric or logical array
// shares this. A row is either staged (copied into the writer) or used in place, when the
// caller's buffer holds it until the block is written. Given workers, blocks are handed over a
// batch at a time and written while the caller decodes on.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "column_block.hpp"
#include "column_pages.hpp"
#include "worker_pool.hpp"

// Rows of a block: up to `mostRows` (at most kMostBlockRows), a multiple of 16 where possible
// (whole squares for the transposes) and of the rows that fill a cache line of an output column
// (`lineRows`, so that the runs are streamed whole), with the staging kept near `stageBytes`.
inline std::uint64_t blockRowsFor(std::uint64_t stagedBytesPerRow, std::uint64_t outRows,
                                  std::uint64_t stageBytes = std::uint64_t{4} << 20, std::uint64_t lineRows = 16,
                                  std::uint64_t mostRows = kMaxBlockRows) {
  mostRows = std::clamp<std::uint64_t>(mostRows, 1, kMostBlockRows);
  std::uint64_t rows = std::min(stageBytes / std::max<std::uint64_t>(stagedBytesPerRow, 1), mostRows);
  const std::uint64_t unit = std::max<std::uint64_t>(lineRows, 16);
  if (rows >= unit) {
    rows = rows / unit * unit;
  } else if (rows >= 16) {
    rows = rows / 16 * 16;
  }
  return std::clamp<std::uint64_t>(std::min(rows, outRows), 1, mostRows);
}

template <typename T>
class RowBlockWriter {
 public:
  // `outRows`: the output's first dimension; `planeSize`: elements per output plane;
  // `samples`: samples per staged pixel (each goes to its own plane); `maxCols`: the widest
  // window; `blockRows`: rows gathered before they are written; `workers`: threads that write
  // handed-over batches (none: every batch is written at once, on the caller's thread).
  RowBlockWriter(const OutLayout& layout, unsigned samples, std::uint64_t maxCols, std::uint64_t blockRows,
                 WorkerPool* workers = nullptr)
      : outRows_(layout.col),
        planeSize_(layout.sample),
        rowStride_(layout.row),
        halfBase_(layout.widenHalves ? static_cast<const T*>(layout.data) : nullptr),
        stream_(layout.row == 1 ? layout.rows * layout.col * sizeof(T) >= kStreamBytes : layout.bytes >= kStreamBytes),
        samples_(samples),
        blockRows_(blockRows),
        stagedLength_(paddedLength(maxCols * samples)),
        workers_(workers),
        batchCount_(workers ? static_cast<unsigned>(std::clamp<std::uint64_t>(
                                  kStagingBytes / std::max<std::uint64_t>(blockRows_ * stagedLength_ * sizeof(T), 1), 2,
                                  kMaxBatches))
                            : 1) {}
  RowBlockWriter(const RowBlockWriter&) = delete;
  RowBlockWriter& operator=(const RowBlockWriter&) = delete;
  // A batch still being written reads this writer's staging and the caller's rows.
  ~RowBlockWriter() {
    if (workers_) workers_->wait();
  }

  // Sends later rows to output columns [firstCol, firstCol + cols) of the planes that start at
  // `plane0` (sample s goes to plane0 + s * planeSize). Rows used in place may carry
  // `sourceSamples` samples per pixel, of which the first `samples` are written.
  void setWindow(T* plane0, std::uint64_t firstCol, std::uint64_t cols, unsigned sourceSamples = 0) {
    closeBlock();
    plane0_ = plane0;
    firstCol_ = firstCol;
    cols_ = cols;
    sourceSamples_ = sourceSamples ? sourceSamples : samples_;
  }

  // Whether `rows` consecutive rows of one read fill whole blocks, and so are better used in
  // place than staged; fewer are staged, so that rows of several reads make up one block and
  // the output runs are as long as the block allows.
  bool fillsBlocks(std::uint64_t rows) const { return rows >= blockRows_; }
  // Rows of a full block.
  std::uint64_t blockRows() const { return blockRows_; }
  // Blocks written on the caller's thread first fault in their pages through `pages` (see
  // ColumnPages), shared with the other lanes; null: they fault as they are written.
  void faultInWith(ColumnPages* pages) { pages_ = pages; }

  // The staging row for output row r: cols * samples elements, to be filled before the next call.
  T* row(std::uint64_t r) {
    startRow(r, false);
    Batch& batch = batches_[current_];
    if (count_ == 0) {
      if (batch.stagingUsed == batch.staging.size()) {
        batch.staging.push_back(std::make_unique_for_overwrite<T[]>(blockRows_ * stagedLength_));
      }
      staged_ = batch.staging[batch.stagingUsed++].get();
    }
    T* staged = staged_ + stagedLength_ * count_;
    rows_[count_++] = staged;
    return staged;
  }

  // Output row r is `source` as it stands (the window's pixel 0 first), read when its batch is
  // written: see handOver().
  void rowInPlace(std::uint64_t r, const T* source) {
    startRow(r, true);
    rows_[count_++] = source;
  }

  // Hands every row given so far over to be written. With workers this returns before they
  // are written: rows used in place must then stay as they are until the batches started by
  // now are written (LaneWriters::handOver waits for them) or finish(). Without, they are written.
  void handOver() {
    closeBlock();
    submit();
  }

  // Writes every row given so far into the output, and returns once they are there.
  void finish() {
    handOver();
    if (workers_) workers_->wait();
  }

 private:
  // Blocks handed over together, with the staging rows of those that were staged.
  struct Batch {
    std::vector<ColumnBlock<T>> blocks;
    std::vector<std::array<const T*, kMostBlockRows>> rows;  // each block's rows
    std::vector<std::unique_ptr<T[]>> staging;               // kept for the next batch
    std::size_t stagingUsed = 0;
    std::uint64_t bytes = 0;
    std::uint64_t number = 0;  // the workers' number for it, once handed over
  };
  // Batches being filled or written: the caller runs ahead of the workers by up to this many,
  // fewer where their staging would pass kStagingBytes.
  static constexpr unsigned kMaxBatches = 4;
  static constexpr std::uint64_t kStagingBytes = std::uint64_t{8} << 20;
  // A batch goes to the workers once it holds kBatchBytes, without waiting for a hand-over; and
  // is split so that each part holds at least kPartBytes.
  static constexpr std::uint64_t kPartBytes = 128u << 10;

  // A block holds consecutive rows, all staged or all in place.
  void startRow(std::uint64_t r, bool inPlace) {
    if (count_ > 0 && (count_ == blockRows_ || r != firstRow_ + count_ || inPlace != inPlace_)) closeBlock();
    if (count_ == 0) {
      firstRow_ = r;
      inPlace_ = inPlace;
    }
  }

  // Puts the gathered rows into the batch as one block.
  void closeBlock() {
    if (count_ == 0) return;
    Batch& batch = batches_[current_];
    batch.blocks.push_back({plane0_ + outRows_ * firstCol_ + rowStride_ * firstRow_, nullptr, count_, cols_,
                            inPlace_ ? sourceSamples_ : samples_, samples_, outRows_, planeSize_, stream_, rowStride_,
                            halfBase_});
    auto& rows = batch.rows.emplace_back();
    std::copy_n(rows_, count_, rows.begin());
    batch.bytes += count_ * cols_ * samples_ * sizeof(T);
    count_ = 0;
    // Without workers, at once: staged blocks would otherwise pile up until the hand-over.
    if (!workers_ || batch.bytes >= kBatchBytes) submit();
  }

  void submit() {
    Batch& batch = batches_[current_];
    if (batch.blocks.empty()) return;
    for (std::size_t i = 0; i < batch.blocks.size(); ++i) batch.blocks[i].rows = batch.rows[i].data();
    if (!workers_) {
      for (const ColumnBlock<T>& block : batch.blocks) {
        if (pages_) pages_->faultIn(block);
        writeColumnBlock(block);
      }
      reset(batch);
      return;
    }
    const auto parts = static_cast<unsigned>(std::min<std::uint64_t>(workers_->size(), batch.bytes / kPartBytes + 1));
    batch.number = workers_->start([&batch](unsigned part, unsigned count) { writePart(batch, part, count); }, parts);
    current_ = (current_ + 1) % batchCount_;
    workers_->waitFor(batches_[current_].number);
    reset(batches_[current_]);
  }

  // Window columns of every block of `batch`, split in `count` ranges: range `part`.
  static void writePart(const Batch& batch, unsigned part, unsigned count) {
    for (const ColumnBlock<T>& block : batch.blocks) {
      // Ranges start on a multiple of 16 columns, which keeps the transposes' squares whole.
      const auto edge = [&](unsigned p) { return p == count ? block.cols : block.cols * p / count / 16 * 16; };
      const std::uint64_t from = edge(part), to = edge(part + 1);
      if (from >= to) continue;
      const T* rows[kMostBlockRows];
      writeColumnBlock(columnRange(block, from, to, rows));
    }
  }

  static void reset(Batch& batch) {
    batch.blocks.clear();
    batch.rows.clear();
    batch.stagingUsed = 0;
    batch.bytes = 0;
  }

  // Staging rows an odd number of cache lines apart: at a power-of-two distance the rows of a
  // block would all fall in the same cache sets and evict each other while being read down.
  static std::uint64_t paddedLength(std::uint64_t elements) {
    constexpr std::uint64_t kLine = 64;
    std::uint64_t lines = (elements * sizeof(T) + kLine - 1) / kLine;
    if (lines % 2 == 0) ++lines;
    return lines * kLine / sizeof(T);
  }

  std::uint64_t outRows_;    // elements between output columns
  std::uint64_t planeSize_;  // elements between samples
  std::uint64_t rowStride_;  // elements between output rows
  const T* halfBase_;        // see ColumnBlock::halfBase
  bool stream_;
  unsigned samples_;
  std::uint64_t blockRows_;
  std::uint64_t stagedLength_;
  WorkerPool* workers_;
  ColumnPages* pages_ = nullptr;
  unsigned batchCount_;
  Batch batches_[kMaxBatches];
  unsigned current_ = 0;  // the batch being filled; with workers the others may be being written
  const T* rows_[kMostBlockRows] = {};
  T* staged_ = nullptr;  // the staging of the block being gathered
  T* plane0_ = nullptr;
  std::uint64_t firstCol_ = 0;
  std::uint64_t cols_ = 0;
  unsigned sourceSamples_ = 1;
  std::uint64_t firstRow_ = 0;
  std::uint64_t count_ = 0;
  bool inPlace_ = false;
};
