// The decoding threads of a read. A read's plan is cut into jobs (a few strips, a tile, a plane)
// that each write their own part of the output; every job runs wholly on one lane, a kept
// thread or the calling thread, and each lane reads through its own libtiff handle, made, used
// and closed on that thread. Which lane runs a job changes nothing in the result.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>

// Threads beside the calling thread for a read of `jobs` jobs that decodes `workBytes` bytes
// (of `compressed` data or not). VELTRA_PIXLOAD_THREADS, when set, is the
// number for every read; unset, one fewer than the processors this process may run on, fewer
// where each would get less work than measured to pay for a thread, or where the threads' own
// costs (starting, waiting, handles) would outgrow what they save.
unsigned laneThreads(std::uint64_t workBytes, bool compressed, std::size_t jobs);

// A plan of chunks cut into jobs of consecutive chunks: at least `least` a job, and at most
// kMostJobs jobs, enough to keep every thread busy, few enough that a lane's handle seldom reads
// its directory again (see DecodeHandle::restart). It depends on the plan alone, never on the
// number of threads, so that libtiff's messages do not either.
struct JobSplit {
  static constexpr std::size_t kMostJobs = 64;

  JobSplit(std::size_t chunks, std::size_t least = 1)
      : chunks_(chunks),
        perJob_(std::max({least, std::size_t{1}, (chunks + kMostJobs - 1) / kMostJobs})),
        count_((chunks + perJob_ - 1) / perJob_) {}

  std::size_t count() const { return count_; }
  std::size_t first(std::size_t job) const { return job * perJob_; }
  std::size_t end(std::size_t job) const { return std::min(chunks_, (job + 1) * perJob_); }

 private:
  std::size_t chunks_;
  std::size_t perJob_;
  std::size_t count_;
};

// Runs `lane(index, next)` on `threads` kept threads and the calling thread (index `threads`);
// a lane calls next(job) for each job it takes until it returns false. An exception on a lane
// stops the others from taking jobs; the one of the lowest job is rethrown here once every
// lane has returned.
void runLanes(unsigned threads, std::size_t jobs,
              const std::function<void(unsigned lane, const std::function<bool(std::size_t&)>& next)>& lane);
