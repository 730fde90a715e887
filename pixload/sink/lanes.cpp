#include "lanes.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>

#include "write_workers.hpp"

namespace {

// Decoded bytes each lane should get, so that a thread's hand-overs and its own libtiff handle
// (some tens of microseconds each) stay small beside its work: measured with bench/pixload, where
// a 1024 by 1024 crop of 16 deflated tiles (3 MiB decoded) already gains from several threads.
constexpr std::uint64_t kLaneCompressedBytes = std::uint64_t{256} << 10;
constexpr std::uint64_t kLaneUncompressedBytes = std::uint64_t{2} << 20;
constexpr unsigned kMostThreads = 63;

}  // namespace

unsigned laneThreads(std::uint64_t workBytes, bool compressed, std::size_t jobs) {
  if (jobs <= 1) return 0;
  const auto most = static_cast<unsigned>(std::min<std::size_t>(jobs - 1, kMostThreads));
  const long configured = configuredPixloadThreads();
  if (configured >= 0) return std::min(static_cast<unsigned>(std::min<long>(configured, kMostThreads)), most);
  const std::uint64_t lanes = workBytes / (compressed ? kLaneCompressedBytes : kLaneUncompressedBytes);
  if (lanes <= 1) return 0;
  return static_cast<unsigned>(std::min<std::uint64_t>({usableProcessors() - 1, most, lanes - 1}));
}

void runLanes(unsigned threads, std::size_t jobs,
              const std::function<void(unsigned lane, const std::function<bool(std::size_t&)>& next)>& lane) {
  std::atomic<std::size_t> taken{0};
  std::atomic<bool> stopped{false};
  std::mutex failureMutex;
  std::exception_ptr failure;
  std::size_t failedJob = SIZE_MAX;

  const auto runLane = [&](unsigned index) {
    std::size_t current = SIZE_MAX;
    const std::function<bool(std::size_t&)> next = [&](std::size_t& job) {
      if (stopped.load(std::memory_order_relaxed)) return false;
      job = taken.fetch_add(1, std::memory_order_relaxed);
      current = job;
      return job < jobs;
    };
    try {
      lane(index, next);
    } catch (...) {
      stopped = true;
      std::lock_guard lock(failureMutex);
      if (current < failedJob) {
        failedJob = current;
        failure = std::current_exception();
      }
    }
  };

  WorkersLease pool = threads > 0 ? WriteWorkers::withThreads(threads) : WorkersLease();
  WriteWorkers* workers = pool.get();
  const unsigned others = workers ? workers->size() : 0;
  std::uint64_t batch = 0;
  if (others > 0) batch = workers->start([&](unsigned part, unsigned) { runLane(part); }, others);
  runLane(others);
  if (others > 0) workers->waitFor(batch);
  if (failure) std::rethrow_exception(failure);
}
