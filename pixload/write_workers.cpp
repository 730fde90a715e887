#include "write_workers.hpp"

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdlib>

namespace {

// Below this the threads' start-up and hand-overs cost more than they save.
constexpr std::uint64_t kMinOutputBytes = std::uint64_t{16} << 20;
// More threads than this do not write faster: the memory is busy by then.
constexpr unsigned kMaxThreads = 4;

unsigned usableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<unsigned>(std::max(CPU_COUNT(&set), 1));
  return std::max(std::thread::hardware_concurrency(), 1U);
}

// VELTRA_PIXLOAD_THREADS as a count, or -1 when unset or not a number.
long configuredThreads() {
  const char* text = std::getenv("VELTRA_PIXLOAD_THREADS");
  if (!text || !*text) return -1;
  char* end = nullptr;
  errno = 0;
  const long n = std::strtol(text, &end, 10);
  return (errno || *end || n < 0) ? -1 : n;
}

// Spins while `busy()` holds, for at most kSpin; whether it stopped holding.
template <typename Busy>
bool spinWhile(Busy&& busy) {
  constexpr auto kSpin = std::chrono::microseconds(200);
  const auto until = std::chrono::steady_clock::now() + kSpin;
  for (unsigned i = 1;; ++i) {
    if (!busy()) return true;
#if defined(__x86_64__)
    __builtin_ia32_pause();
#endif
    if (i % 64 == 0 && std::chrono::steady_clock::now() > until) return false;
  }
}

}  // namespace

std::unique_ptr<WriteWorkers> WriteWorkers::forOutput(std::uint64_t outputBytes) {
  const long configured = configuredThreads();
  if (configured < 0 && outputBytes < kMinOutputBytes) return nullptr;
  const unsigned threads = configured >= 0 ? static_cast<unsigned>(std::min<long>(configured, 64))
                                           : std::min(usableProcessors() - 1, kMaxThreads);
  if (threads == 0) return nullptr;
  return std::make_unique<WriteWorkers>(threads);
}

WriteWorkers::WriteWorkers(unsigned threads) {
  threads_.reserve(threads);
  for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this, i] { work(i); });
}

WriteWorkers::~WriteWorkers() {
  wait();
  stopping_.store(true);
  generation_.fetch_add(1);  // wakes the threads, which see stopping_ first
  generation_.notify_all();
  threads_.clear();  // joins
}

void WriteWorkers::start(Job job, unsigned parts) {
  wait();
  job_ = std::move(job);
  parts_ = std::clamp(parts, 1U, size());
  // Every thread reports back, those without a part at once, so that none can still be reading
  // job_ or parts_ when the next batch sets them.
  running_.store(size(), std::memory_order_relaxed);
  generation_.fetch_add(1, std::memory_order_release);
  generation_.notify_all();
}

void WriteWorkers::wait() { waitFor(generation_.load(std::memory_order_relaxed)); }

std::uint64_t WriteWorkers::started() { return generation_.load(std::memory_order_relaxed); }

void WriteWorkers::waitFor(std::uint64_t n) {
  std::uint64_t seen = finished_.load(std::memory_order_acquire);
  if (seen >= n) return;
  if (spinWhile([&] { return (seen = finished_.load(std::memory_order_acquire)) < n; })) return;
  while (seen < n) {
    finished_.wait(seen, std::memory_order_acquire);
    seen = finished_.load(std::memory_order_acquire);
  }
}

void WriteWorkers::work(unsigned index) {
  std::uint64_t seen = 0;
  for (;;) {
    std::uint64_t now = generation_.load(std::memory_order_acquire);
    if (now == seen && !spinWhile([&] { return (now = generation_.load(std::memory_order_acquire)) == seen; })) {
      while (now == seen) {
        generation_.wait(seen, std::memory_order_acquire);
        now = generation_.load(std::memory_order_acquire);
      }
    }
    seen = now;
    if (stopping_.load()) return;
    // The job only copies memory: nothing in it throws.
    if (index < parts_) job_(index, parts_);
    if (running_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      finished_.store(seen, std::memory_order_release);
      finished_.notify_all();
    }
  }
}
