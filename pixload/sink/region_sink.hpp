// The output side of a read: the output array, created zero-filled (a large one is fresh memory
// from the kernel, untouched until written), the record of every chunk of the plan, and the
// lanes that decode chunks and write them in. A reader plans its chunks, cuts them into jobs,
// and on each lane asks for a buffer, decodes into it and hands the chunk back with its place.
// A chunk that does not decode is simply not written: it costs nothing, whatever size the file
// declares. The records are merged in the plan's order, the order of the single-thread walk,
// so the count of unreadable chunks and libtiff's first reason are the same for any number of
// threads.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "decode_handle.hpp"
#include "lanes.hpp"
#include "libhv/hv.hpp"
#include "read_buffer.hpp"
#include "row_block_writer.hpp"
#include "typed_gather.hpp"
#include "write_workers.hpp"

class RegionSink {
 public:
  // `out`: the zero-filled output; `chunks`: the plan's length; `layout` ("strips", "tiles"):
  // what the error of a read with no chunk read names; `unit`: what the chunks are, for the
  // warning of a read with some unread (null: the layout).
  RegionSink(hvArrayPtr out, const DecodeSource& source, std::size_t chunks, const char* layout,
             const char* unit = nullptr);

  hvArray* array() const { return out_.get(); }
  template <typename T>
  T* data() const {
    return static_cast<T*>(hvGetData(out_.get()));
  }
  // Called by the lane that reads `chunk`: a read of it succeeded.
  void markRead(std::size_t chunk) { read_[chunk] = 1; }
  // Called by the lane that read `chunk` once it is done with it: libtiff's first error on it.
  void noteUnread(std::size_t chunk, std::string reason);
  const DecodeSource& source() const { return source_; }
  // Threads that write behind a run on the calling thread alone, or none (see LaneWriters).
  WriteWorkers* writeBehind() const { return writeBehind_ ? writeBehind_->get() : nullptr; }
  // Staging one lane of the run may keep: the lanes share kStageBytes.
  std::uint64_t laneStageBytes() const { return std::max<std::uint64_t>(kStageBytes / lanes_, kMinLaneStageBytes); }

  // Runs `jobs` jobs on the lanes (see laneThreads: `workBytes` is what they decode):
  // makeLane(DecodeHandle&) is called on each lane's thread and returns what runs jobs there:
  // run(job) for each job the lane takes, then finish().
  // Every job finds its lane's handle as if just opened (see DecodeHandle::restart), so that
  // libtiff's messages do not depend on which lane ran which jobs before.
  template <typename MakeLane>
  void run(std::size_t jobs, std::uint64_t workBytes, bool compressed, MakeLane&& makeLane) {
    std::vector<std::string> openErrors(laneThreads(workBytes, compressed, jobs) + 1);
    lanes_ = static_cast<unsigned>(openErrors.size());
    // A read on the calling thread alone may still hand a large output's writing to threads.
    if (lanes_ == 1) writeBehind_.emplace(writeWorkersFor(out_.get(), compressed));
    runLanes(static_cast<unsigned>(openErrors.size() - 1), jobs,
             [&](unsigned lane, const std::function<bool(std::size_t&)>& next) {
               std::size_t job = 0;
               if (!next(job)) return;  // nothing left: no handle opened
               DecodeHandle handle(source_);
               if (!handle.get()) {
                 openErrors[lane] = handle.openError();
                 return;
               }
               auto work = makeLane(handle);
               bool used = false;
               do {
                 if (used && !handle.restart()) {
                   openErrors[lane] = handle.openError();
                   return;
                 }
                 work.run(job);
                 used = true;
               } while (next(job));
               work.finish();
             });
    for (const std::string& e : openErrors) {
      if (!e.empty()) raiseHandleFailure(e);
    }
  }

  // After the run: raises unableToReadFile (`layout`) when no chunk was read, warns when some
  // were not, and returns the array.
  hvArrayPtr finish();

 private:
  [[noreturn]] static void raiseHandleFailure(const std::string& reason);
  static WorkersLease writeWorkersFor(const hvArray* out, bool compressed);

  static constexpr std::uint64_t kStageBytes = std::uint64_t{8} << 20;
  static constexpr std::uint64_t kMinLaneStageBytes = std::uint64_t{256} << 10;

  hvArrayPtr out_;
  DecodeSource source_;
  unsigned lanes_ = 1;
  std::optional<WorkersLease> writeBehind_;
  std::vector<std::uint8_t> read_;  // per chunk, set by the lane that reads it
  std::mutex reasonMutex_;
  std::size_t reasonChunk_ = SIZE_MAX;  // the first unreadable chunk that has a reason
  std::string reason_;
  const char* layout_;
  const char* unit_;
};

// Whether the codec may report success with bytes of its buffer unwritten: its buffer is zeroed
// before each decode, so that no bytes of an earlier chunk show through.
bool codecMayLeaveGaps(std::uint16_t compression);

// One lane's decoding of chunks: its handle and decode buffer. decode() reads one chunk, again
// for each of the walk's retries; libtiff's errors while it is read are kept for the sink.
class ChunkDecoder {
 public:
  ChunkDecoder(RegionSink& sink, DecodeHandle& handle, std::uint64_t bufferBytes, std::uint16_t compression)
      : sink_(&sink), handle_(&handle), buffer_(bufferBytes), zeroFirst_(codecMayLeaveGaps(compression)) {}

  TIFF* tiff() const { return handle_->get(); }
  ReadBuffer& buffer() { return buffer_; }

  // What a libtiff read returns: bytes read, or -1 (strips, tiles); 1 or -1 (scanlines); non-zero
  // or 0 (RGBA calls).
  enum class Result { bytes, scanline, rgba };

  // read(tiff, bytes, size) is a libtiff read of chunk `chunk` into the buffer, returning what
  // libtiff does (`result`). A short read leaves zeros where data is missing.
  template <typename Read>
  bool decode(std::size_t chunk, Read&& read, Result kind = Result::bytes) {
    if (chunk != chunk_) {
      done();
      chunk_ = chunk;
    }
    if (zeroFirst_) buffer_.clear();
    handle_->reportTo(&reason_);
    const std::int64_t result = read(handle_->get(), buffer_.bytes(), static_cast<std::int64_t>(buffer_.size()));
    handle_->reportTo(nullptr);
    const bool ok = kind == Result::rgba ? result != 0 : result >= 0;
    if (!ok) return false;
    if (kind == Result::bytes) buffer_.accept(result);
    read_ = true;
    sink_->markRead(chunk);
    return true;
  }

  // The lane is done with the last chunk it decoded.
  void done() {
    if (chunk_ != SIZE_MAX && !read_ && !reason_.empty()) sink_->noteUnread(chunk_, std::move(reason_));
    chunk_ = SIZE_MAX;
    read_ = false;
    reason_.clear();
  }

 private:
  RegionSink* sink_;
  DecodeHandle* handle_;
  ReadBuffer buffer_;
  bool zeroFirst_;
  std::size_t chunk_ = SIZE_MAX;
  bool read_ = false;
  std::string reason_;
};

// Where a lane's rows go: one writer per output plane it fills, without threads of its own (a
// lane is a thread), each block written as soon as it is full or handed over.
template <typename T>
class LaneWriters {
 public:
  // `planes` writers of `samples` samples per staged pixel, windows up to `maxCols` wide, over
  // planes `planeSize` apart in an output of `outRows` rows; staging kept near `stageBytes`.
  // `writeBehind`: threads that write while the lane decodes on (RegionSink::writeBehind), or none.
  LaneWriters(T* data, std::uint64_t outRows, std::uint64_t planeSize, unsigned planes, unsigned samples,
              std::uint64_t maxCols, std::uint64_t stageBytes, WriteWorkers* writeBehind = nullptr)
      : data_(data), planeSize_(planeSize), writeBehind_(writeBehind) {
    const std::uint64_t rowBytes = maxCols * samples * sizeof(T);
    const std::uint64_t blockRows = blockRowsFor(rowBytes, outRows, stageBytes / std::max(planes, 1U));
    for (unsigned p = 0; p < planes; ++p) {
      writers_.push_back(
          std::make_unique<RowBlockWriter<T>>(outRows, planeSize, samples, maxCols, blockRows, writeBehind));
    }
  }

  RowBlockWriter<T>& operator[](unsigned plane) { return *writers_[plane]; }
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

 private:
  T* data_;
  std::uint64_t planeSize_;
  WriteWorkers* writeBehind_;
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
