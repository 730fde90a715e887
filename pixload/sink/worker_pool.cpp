// The kept threads of reads, their batches, and their reset in a fork child.
#include "worker_pool.hpp"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>

#include "read_context.hpp"

namespace {

// Below this the threads' start-up and hand-overs cost more than they save.
constexpr std::uint64_t kMinOutputBytes = std::uint64_t{16} << 20;

}  // namespace

unsigned usableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<unsigned>(std::max(CPU_COUNT(&set), 1));
  return std::max(std::thread::hardware_concurrency(), 1U);
}

long configuredPixloadThreads() {
  // A read's own count comes first.
  if (const pixtiff::ReadContext* c = pixtiff::ReadContext::current(); c && c->threads >= 0) return c->threads;
  const char* text = std::getenv("VELTRA_PIXLOAD_THREADS");
  if (!text || !*text) return -1;
  char* end = nullptr;
  errno = 0;
  const long n = std::strtol(text, &end, 10);
  return (errno || *end || n < 0) ? -1 : n;
}

namespace {

// Spins while `busy()` holds, for at most `spin`; whether it stopped holding.
constexpr auto kSpin = std::chrono::microseconds(20);
// A thread done with a batch waits this long awake for the next: a caller's next read (a window
// after a window, from Python with the interpreter's work between) then finds it awake. Waking a
// sleeping thread cost a 1024^2 window read 0.1-0.2 ms on this VM.
constexpr auto kIdleSpin = std::chrono::microseconds(200);
template <typename Busy>
bool spinWhile(Busy&& busy, std::chrono::microseconds spin = kSpin) {
  const auto until = std::chrono::steady_clock::now() + spin;
  for (unsigned i = 1;; ++i) {
    if (!busy()) return true;
#if defined(__x86_64__)
    __builtin_ia32_pause();
#endif
    if (i % 64 == 0 && std::chrono::steady_clock::now() > until) return false;
  }
}

// The threads kept between reads, a set for each size asked for lately; a read running while
// another holds the set it wants makes its own.
constexpr std::size_t kKeptSets = 3;
std::mutex keptMutex;
std::vector<std::unique_ptr<WorkerPool>> kept;

// A child process has only the thread that forked: the kept threads are gone there, and
// joining them would wait for ever, so the child forgets them.
void lockKept() { keptMutex.lock(); }
void unlockKept() { keptMutex.unlock(); }
void forgetKeptInChild() {
  for (auto& set : kept) (void)set.release();
  kept.clear();
  keptMutex.unlock();
}

}  // namespace

WorkersLease WorkerPool::forOutput(std::uint64_t outputBytes, unsigned most) {
  const long configured = configuredPixloadThreads();
  if (configured < 0 && outputBytes < kMinOutputBytes) return {};
  const unsigned threads =
      configured >= 0 ? static_cast<unsigned>(std::min<long>(configured, 64)) : std::min(usableProcessors() - 1, most);
  return withThreads(threads);
}

WorkersLease WorkerPool::withThreads(unsigned threads) {
  if (threads == 0) return {};
  static const bool registered = pthread_atfork(lockKept, unlockKept, forgetKeptInChild) == 0;
  (void)registered;
  {
    std::lock_guard lock(keptMutex);
    const auto found = std::find_if(kept.begin(), kept.end(), [&](const auto& set) { return set->size() == threads; });
    if (found != kept.end()) {
      WorkersLease lease(std::move(*found));
      kept.erase(found);
      return lease;
    }
  }
  return WorkersLease(std::make_unique<WorkerPool>(threads));
}

WorkersLease::~WorkersLease() {
  if (!workers_) return;
  workers_->wait();
  std::unique_ptr<WorkerPool> oldest;  // joined outside the lock
  std::lock_guard lock(keptMutex);
  if (kept.size() == kKeptSets) {
    oldest = std::move(kept.front());
    kept.erase(kept.begin());
  }
  kept.push_back(std::move(workers_));
}

WorkerPool::WorkerPool(unsigned threads) {
  threads_.reserve(threads);
  for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this, i] { work(i); });
}

WorkerPool::~WorkerPool() {
  wait();
  stopping_.store(true);
  queued_.fetch_add(1);  // wakes the threads, which see stopping_ first
  queued_.notify_all();
  threads_.clear();  // joins
}

std::uint64_t WorkerPool::start(Job job, unsigned parts) {
  std::uint64_t n = 0;
  {
    std::lock_guard lock(mutex_);
    // Every thread reports back, those without a part at once, so that the last one out knows
    // the batch is written.
    batches_.emplace_back(std::move(job), std::clamp(parts, 1U, size()), size());
    n = first_ + batches_.size() - 1;
  }
  queued_.store(n, std::memory_order_release);
  queued_.notify_all();
  return n;
}

WorkerPool::Batch& WorkerPool::batch(std::uint64_t n) {
  std::lock_guard lock(mutex_);
  return batches_[n - first_];
}

void WorkerPool::waitFor(std::uint64_t n) {
  std::uint64_t seen = finished_.load(std::memory_order_acquire);
  if (seen >= n) return;
  if (spinWhile([&] { return (seen = finished_.load(std::memory_order_acquire)) < n; })) return;
  while (seen < n) {
    finished_.wait(seen, std::memory_order_acquire);
    seen = finished_.load(std::memory_order_acquire);
  }
}

bool WorkerPool::waitFor(std::uint64_t n, std::chrono::milliseconds timeout) {
  // A caller done with its own share waits here for the last lanes: spin, then sleep until the
  // batch is written or the timeout passes. The writer wakes it at once: sleeping in steps
  // cost a window read 5-9%, each step overshooting by the timer's slack.
  if (spinWhile([&] { return finished_.load(std::memory_order_acquire) < n; })) return true;
  std::unique_lock lock(mutex_);
  return written_.wait_for(lock, timeout, [&] { return finished_.load(std::memory_order_acquire) >= n; });
}

void WorkerPool::work(unsigned index) {
  for (std::uint64_t n = 1;; ++n) {
    // Batch n is queued...
    std::uint64_t queued = queued_.load(std::memory_order_acquire);
    if (queued < n && !spinWhile([&] { return (queued = queued_.load(std::memory_order_acquire)) < n; }, kIdleSpin)) {
      while (queued < n) {
        queued_.wait(queued, std::memory_order_acquire);
        queued = queued_.load(std::memory_order_acquire);
      }
    }
    if (stopping_.load()) return;
    // ... and the one before it written, so batches never overlap.
    waitFor(n - 1);
    Batch& b = batch(n);
    // Jobs catch what they throw (runLanes keeps a lane's exception for the caller).
    if (index < b.parts) b.job(index, b.parts);
    if (b.running.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      {
        // Stored under the lock, so that a timed waiter cannot miss it between its check and
        // its sleep.
        std::lock_guard lock(mutex_);
        batches_.pop_front();
        ++first_;
        finished_.store(n, std::memory_order_release);
      }
      finished_.notify_all();
      written_.notify_all();
    }
  }
}
