// The threads a read runs batches on, kept from read to read: the decoding lanes of a read (one
// batch whose parts are the lanes, see runLanes), and the writers of a large output behind a
// reading thread. A writing read hands its decoded rows over a batch at a time, and the next
// strip or tile is decoded while the last batch is still being written. A batch is split between
// the threads by output columns, so that each writes (and first touches, which costs the
// kernel's page clearing) its own part of memory. Batches queue up and run one at a time, in the
// order they were handed over, so the reading thread runs ahead as far as its buffers allow (the
// first batch may take long: it touches every page of the output). Hand-overs come every few
// hundred microseconds, so both sides spin a little before they sleep: waking a sleeping thread
// can take longer than a batch.
#pragma once

#include <atomic>
#include <condition_variable>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class WorkerPool;

// Rows a reader hands the writers at once, in output bytes: large enough that hand-overs cost
// little beside the writing, small enough that the reader never runs far ahead of them.
inline constexpr std::uint64_t kBatchBytes = std::uint64_t{512} << 10;

// A read's use of the workers, or none. The module keeps one set of threads from read to read,
// since starting them costs as much as a small read; the lease gives them back, every batch
// written, when it ends.
// The processors this process may run on (at least 1).
unsigned usableProcessors();
// VELTRA_PIXLOAD_THREADS as a count, or -1 when unset or not a number.
long configuredPixloadThreads();

class WorkersLease {
 public:
  WorkersLease() = default;
  explicit WorkersLease(std::unique_ptr<WorkerPool> workers) : workers_(std::move(workers)) {}
  WorkersLease(WorkersLease&&) = default;
  WorkersLease& operator=(WorkersLease&&) = delete;
  ~WorkersLease();

  WorkerPool* get() const { return workers_.get(); }

 private:
  std::unique_ptr<WorkerPool> workers_;
};

class WorkerPool {
 public:
  // part (0 to parts - 1) of one batch.
  using Job = std::function<void(unsigned part, unsigned parts)>;

  // Workers for a read whose output has `outputBytes` bytes. VELTRA_PIXLOAD_THREADS, when set,
  // is the number of threads for every read (0: the reading thread writes). Unset: none for
  // outputs below 16 MiB or on a single processor, else one fewer than the processors this
  // process may run on, at most `most`.
  static WorkersLease forOutput(std::uint64_t outputBytes, unsigned most);
  // `threads` threads, kept ones when a set of that size is free.
  static WorkersLease withThreads(unsigned threads);

  explicit WorkerPool(unsigned threads);
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;
  // Writes every queued batch, then stops the threads.
  ~WorkerPool();

  // Queues `job`, to run on `parts` threads (at most size()) once every batch before it is
  // written, and returns its number at once: batches count from 1. One thread queues.
  std::uint64_t start(Job job, unsigned parts);
  // Batches queued so far: the number of the last.
  std::uint64_t started() const { return queued_.load(std::memory_order_relaxed); }
  // Returns once batch `n` and those before it are written.
  void waitFor(std::uint64_t n);
  // The same, giving up after about `timeout`: whether they are written.
  bool waitFor(std::uint64_t n, std::chrono::milliseconds timeout);
  // Returns once every queued batch is written.
  void wait() { waitFor(started()); }
  unsigned size() const { return static_cast<unsigned>(threads_.size()); }

 private:
  struct Batch {
    Batch(Job j, unsigned p, unsigned threads) : job(std::move(j)), parts(p), running(threads) {}
    Job job;
    unsigned parts;
    std::atomic<unsigned> running;  // threads not yet done with it
  };

  void work(unsigned index);
  Batch& batch(std::uint64_t n);

  std::mutex mutex_;                        // guards batches_, first_ and finished_'s stores
  std::condition_variable written_;         // a batch was written (for timed waits)
  std::deque<Batch> batches_;               // queued and not yet written; references stay valid
  std::uint64_t first_ = 1;                 // number of batches_.front()
  std::atomic<std::uint64_t> queued_{0};    // batches queued
  std::atomic<std::uint64_t> finished_{0};  // batches written
  std::atomic<bool> stopping_{false};
  std::vector<std::jthread> threads_;
};
