// The decoding threads of a read. A read's plan is cut into jobs (a few strips, a tile, a plane)
// that each write their own part of the output; every job runs wholly on one lane, a kept
// thread or the calling thread, and each lane reads through its own libtiff handle, made, used
// and closed on that thread. Which lane runs a job changes nothing in the result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

// Threads beside the calling thread for a read of `jobs` jobs that decodes `workBytes` bytes
// (of `compressed` data or not). VELTRA_PIXLOAD_THREADS, when set, is the
// number for every read; unset, one fewer than the processors this process may run on, fewer
// where each would get less work than measured to pay for a thread.
unsigned laneThreads(std::uint64_t workBytes, bool compressed, std::size_t jobs);

// Runs `lane(index, next)` on `threads` kept threads and the calling thread (index `threads`);
// a lane calls next(job) for each job it takes until it returns false. An exception on a lane
// stops the others from taking jobs; the one of the lowest job is rethrown here once every
// lane has returned.
void runLanes(unsigned threads, std::size_t jobs,
              const std::function<void(unsigned lane, const std::function<bool(std::size_t&)>& next)>& lane);
