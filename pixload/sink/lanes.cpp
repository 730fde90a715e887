// The decoding threads of a read: how many, and the run of jobs over them.
#include "lanes.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <mutex>

#include <chrono>

#include "library_errors.hpp"
#include "worker_pool.hpp"

namespace {

// Bytes each lane should decode (uncompressed: read), so that a thread's hand-overs and its own
// libtiff handle (some tens of microseconds each) stay small beside its work: measured with
// bench/pixload, where 1024 by 1024 crops, of 16 deflated tiles (3 MiB decoded) or of 3 MiB of
// uncompressed rows, are read in a third of the time or less with several threads.
constexpr std::uint64_t kLaneCompressedBytes = std::uint64_t{256} << 10;
constexpr std::uint64_t kLaneUncompressedBytes = std::uint64_t{512} << 10;
constexpr unsigned kMostThreads = 63;

// What each thread costs the read whatever its share (the calling thread starts and waits for
// each in turn, and each gets a handle), and what a byte costs one thread: the read then takes
// about work / (threads + 1) + threads * kThreadCostUs, least at threads + 1 = sqrt(work /
// kThreadCostUs). Measured with bench/peers on 1024 by 1024 crops: of one-row strips (3 MiB in
// 2.5 ms on one thread, fastest on 4 to 6) and of 16 deflated tiles (3 MiB in 5.8 ms, fastest
// on about 7, slower again on 14).
constexpr double kThreadCostUs = 100;
constexpr double kUncompressedUsPerByte = 0.0008;  // the copy from the page cache and the page faults
constexpr double kCompressedUsPerByte = 0.002;

}  // namespace

unsigned laneThreads(std::uint64_t workBytes, bool compressed, std::size_t jobs) {
  if (jobs <= 1) return 0;
  const auto most = static_cast<unsigned>(std::min<std::size_t>(jobs - 1, kMostThreads));
  const long configured = configuredPixloadThreads();
  if (configured >= 0) return std::min(static_cast<unsigned>(std::min<long>(configured, kMostThreads)), most);
  const std::uint64_t lanes = workBytes / (compressed ? kLaneCompressedBytes : kLaneUncompressedBytes);
  if (lanes <= 1) return 0;
  const double us = static_cast<double>(workBytes) * (compressed ? kCompressedUsPerByte : kUncompressedUsPerByte);
  const auto paying = static_cast<std::uint64_t>(std::sqrt(us / kThreadCostUs));  // lanes worth their cost
  if (paying <= 1) return 0;
  return static_cast<unsigned>(std::min<std::uint64_t>({usableProcessors() - 1, most, lanes - 1, paying - 1}));
}

void runLanes(unsigned threads, std::size_t jobs,
              const std::function<void(unsigned lane, const std::function<bool(std::size_t&)>& next)>& lane) {
  std::atomic<std::size_t> taken{0};
  std::atomic<std::size_t> finished{0};
  std::atomic<bool> stopped{false};
  std::mutex failureMutex;
  std::exception_ptr failure;
  std::size_t failedJob = SIZE_MAX;

  // The caller's progress callback, called on this thread only.
  pixtiff::ReadContext* context = pixtiff::ReadContext::current();
  const pixtiff::Progress* progress = context && context->progress && *context->progress ? context->progress : nullptr;
  const std::thread::id caller = std::this_thread::get_id();
  bool cancelled = false;
  std::exception_ptr progressFailure;
  auto lastReport = std::chrono::steady_clock::now();
  const auto report = [&](bool always) {
    if (!progress || cancelled || progressFailure) return;
    const auto now = std::chrono::steady_clock::now();
    if (!always && now - lastReport < std::chrono::milliseconds(5)) return;
    lastReport = now;
    try {
      const std::uint64_t total = std::max<std::uint64_t>(context->total, context->doneBefore + jobs);
      if (!(*progress)(context->doneBefore + finished.load(), total)) cancelled = true;
    } catch (...) {
      progressFailure = std::current_exception();
    }
    if (cancelled || progressFailure) stopped = true;
  };

  const auto runLane = [&](unsigned index) {
    std::size_t current = SIZE_MAX;
    const std::function<bool(std::size_t&)> next = [&](std::size_t& job) {
      if (current < jobs) finished.fetch_add(1, std::memory_order_relaxed);
      current = SIZE_MAX;
      if (progress && std::this_thread::get_id() == caller) report(false);
      if (stopped.load(std::memory_order_relaxed)) return false;
      job = taken.fetch_add(1, std::memory_order_relaxed);
      current = job;
      return job < jobs;
    };
    try {
      lane(index, next);
      if (current < jobs) finished.fetch_add(1, std::memory_order_relaxed);
    } catch (...) {
      stopped = true;
      std::lock_guard lock(failureMutex);
      if (current < failedJob) {
        failedJob = current;
        failure = std::current_exception();
      }
    }
  };

  // The calling thread decodes as the lanes do and reports between its jobs; once it has none
  // left it reports every ~10 ms while the lanes finish, so that a cancel lands soon after.
  WorkersLease pool = threads > 0 ? WorkerPool::withThreads(threads) : WorkersLease();
  WorkerPool* workers = pool.get();
  const unsigned others = workers ? workers->size() : 0;
  std::uint64_t batch = 0;
  if (others > 0) batch = workers->start([&](unsigned part, unsigned) { runLane(part); }, others);
  runLane(others);
  if (others > 0) {
    if (progress) {
      while (!workers->waitFor(batch, std::chrono::milliseconds(10))) report(true);
    } else {
      workers->waitFor(batch);
    }
  }
  if (failure) std::rethrow_exception(failure);
  report(true);
  if (progressFailure) std::rethrow_exception(progressFailure);
  if (cancelled) pixtiff::throwCancelled();
  if (context) context->doneBefore += jobs;  // the next page's count goes on from here
}
