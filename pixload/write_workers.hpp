// Threads that write a large output while the reading thread decodes: a read hands its decoded
// rows over a batch at a time, and the next strip or tile is decoded while the last batch is
// still being written. A batch is split between the threads by output columns, so that each
// writes (and first touches, which costs the kernel's page clearing) its own part of memory.
// One batch runs at a time, in the order they were handed over. Hand-overs come every few
// hundred microseconds, so both sides spin a little before they sleep: waking a sleeping
// thread can take longer than the batch.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

class WriteWorkers {
 public:
  // part (0 to parts - 1) of one batch.
  using Job = std::function<void(unsigned part, unsigned parts)>;

  // Workers for a read whose output has `outputBytes` bytes. VELTRA_PIXLOAD_THREADS, when set,
  // is the number of threads for every read (0: the reading thread writes). Unset: none for
  // outputs below 16 MiB or on a single processor, else one fewer than the processors this
  // process may run on, at most four.
  static std::unique_ptr<WriteWorkers> forOutput(std::uint64_t outputBytes);

  explicit WriteWorkers(unsigned threads);
  WriteWorkers(const WriteWorkers&) = delete;
  WriteWorkers& operator=(const WriteWorkers&) = delete;
  // Finishes the running batch, then stops the threads.
  ~WriteWorkers();

  // Waits for the batch before, then starts `job` on `parts` threads (at most size()) and
  // returns: whatever the previous batch read may be reused once this returns.
  void start(Job job, unsigned parts);
  // Returns once the running batch is written.
  void wait();
  // Batches started so far; batch n (from 1) is the n-th.
  std::uint64_t started();
  // Returns once batch `n` and those before it are written.
  void waitFor(std::uint64_t n);
  unsigned size() const { return static_cast<unsigned>(threads_.size()); }

 private:
  void work(unsigned index);

  Job job_;                                   // set before generation_ is raised
  unsigned parts_ = 0;                        // likewise
  std::atomic<std::uint64_t> generation_{0};  // batches started
  std::atomic<unsigned> running_{0};          // threads not yet done with the current batch
  std::atomic<std::uint64_t> finished_{0};    // batches written
  std::atomic<bool> stopping_{false};
  std::vector<std::jthread> threads_;
};
