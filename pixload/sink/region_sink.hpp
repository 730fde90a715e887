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
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "column_block.hpp"
#include "column_pages.hpp"
#include "decode_handle.hpp"
#include "lanes.hpp"
#include "tiff_image_info.hpp"
#include "worker_pool.hpp"

class RegionSink {
 public:
  // `info.out`: the zero-filled output; `chunks`: the plan's length; `layout` ("strips",
  // "tiles"): what the error of a read with no chunk read names; `unit`: what the chunks are,
  // for the warning of a read with some unread (null: the layout).
  RegionSink(const TiffImageInfo& info, std::size_t chunks, const char* layout, const char* unit = nullptr);

  const OutLayout& layout() const { return layout_; }
  unsigned elementBytes() const { return elementBytes_; }
  template <typename T>
  T* data() const {
    return static_cast<T*>(layout_.data);
  }
  bool rowMajor() const { return layout_.row != 1; }
  // Called by the lane that reads `chunk`: a read of it succeeded.
  void markRead(std::size_t chunk) { read_[chunk] = 1; }
  // Called by the lane that read `chunk` once it is done with it: libtiff's first error on it.
  void noteUnread(std::size_t chunk, std::string reason);
  const DecodeSource& source() const { return source_; }
  // Threads that write behind a run on the calling thread alone, or none (see LaneWriters).
  WorkerPool* writeBehind() const { return writeBehind_ ? writeBehind_->get() : nullptr; }
  // The output's huge pages as the lanes of the run under way share them out (see
  // ColumnPages), or null where one lane writes alone.
  ColumnPages* columnPages() { return columnPages_ ? &*columnPages_ : nullptr; }
  // Staging one lane of the run may keep: the lanes share kStageBytes. Known once the run has
  // chosen its lanes, so asked for in makeLane.
  std::uint64_t laneStageBytes() const { return std::max<std::uint64_t>(kStageBytes / lanes_, kMinLaneStageBytes); }

  // Runs `jobs` jobs on the lanes (see laneThreads: `workBytes` is what they decode):
  // makeLane(DecodeHandle&) is called on each lane's thread and returns what runs jobs there:
  // run(job) for each job the lane takes, then finish().
  // Every job finds its lane's handle as if just opened (see DecodeHandle::restart), so that
  // libtiff's messages do not depend on which lane ran which jobs before.
  // `leastStaging`: what each lane stages at the least, when that may be more than its share of
  // kStageBytes; no more lanes run than kMostStageBytes holds of it.
  template <typename MakeLane>
  void run(std::size_t jobs, std::uint64_t workBytes, bool compressed, MakeLane&& makeLane,
           std::uint64_t leastStaging = 0) {
    unsigned threads = laneThreads(workBytes, compressed, jobs);
    if (leastStaging > 0) {
      const std::uint64_t lanes = std::max<std::uint64_t>(kMostStageBytes / leastStaging, 1);
      threads = static_cast<unsigned>(std::min<std::uint64_t>(threads, lanes - 1));
    }
    std::vector<std::string> openErrors(threads + 1);
    lanes_ = static_cast<unsigned>(openErrors.size());
    // A read on the calling thread alone may still hand a large output's writing to threads.
    if (lanes_ == 1) writeBehind_.emplace(writeWorkersFor(layout_.bytes, compressed));
    if (lanes_ > 1 && !columnPages_) columnPages_.emplace(layout_);
    const std::thread::id caller = std::this_thread::get_id();
    runLanes(static_cast<unsigned>(openErrors.size() - 1), jobs,
             [&](unsigned lane, const std::function<bool(std::size_t&)>& next) {
               std::size_t job = 0;
               if (!next(job)) return;  // nothing left: no handle opened
               DecodeHandle handle(source_, std::this_thread::get_id() == caller);
               if (!handle.get()) {
                 openErrors[lane] = handle.openError();
                 return;
               }
               auto work = makeLane(handle);
               do {
                 if (!handle.restart()) {
                   openErrors[lane] = handle.openError();
                   return;
                 }
                 work.run(job);
               } while (next(job));
               work.finish();
             });
    for (const std::string& e : openErrors) {
      if (!e.empty()) raiseHandleFailure(e);
    }
  }

  // After the run: raises unableToReadFile (`layout`) when no chunk was read, and warns when
  // some were not.
  void finish();

 private:
  [[noreturn]] static void raiseHandleFailure(const std::string& reason);
  static WorkersLease writeWorkersFor(std::uint64_t outputBytes, bool compressed);

  static constexpr std::uint64_t kStageBytes = std::uint64_t{8} << 20;
  static constexpr std::uint64_t kMinLaneStageBytes = std::uint64_t{256} << 10;
  // The most the lanes stage together when their blocks take more than their share: a read
  // takes at most its output, 16 MiB and two chunks per lane, with room left for the handles.
  static constexpr std::uint64_t kMostStageBytes = std::uint64_t{14} << 20;

  OutLayout layout_;
  unsigned elementBytes_;
  DecodeSource source_;
  unsigned lanes_ = 1;
  std::optional<WorkersLease> writeBehind_;
  std::optional<ColumnPages> columnPages_;
  std::vector<std::uint8_t> read_;  // per chunk, set by the lane that reads it
  std::mutex reasonMutex_;
  // The first unreadable chunk that has a reason; read without the lock to pass over later ones.
  std::atomic<std::size_t> reasonChunk_ = SIZE_MAX;
  std::string reason_;
  const char* layoutName_;
  const char* unit_;
};
