// A lane as a strip, tile or RGBA walk sees it: the decoder of its handle, the writers of the
// planes it fills, and the walk's job, run on this lane for each job the lane takes.
#pragma once

#include <cstddef>

#include "chunk_decoder.hpp"
#include "lanes.hpp"

// `Job` is called as job(lane, j); it takes the lane as `auto&`, so that one lambda serves the
// lane type it is part of.
template <typename Writers, typename Job>
struct WalkLane {
  ChunkDecoder decoder;
  Writers writers;
  Job* job;
  void run(std::size_t j) { (*job)(*this, j); }
  void finish() {
    decoder.done();
    writers.finish();
  }
};

// The job of a walk whose jobs are runs of chunks (`jobs`), each chunk decoded and handed over
// by put(lane, chunk).
template <typename Put>
auto chunkRuns(const JobSplit& jobs, const Put& put) {
  return [&jobs, &put](auto& lane, std::size_t job) {
    for (std::size_t c = jobs.first(job); c < jobs.end(job); ++c) put(lane, c);
  };
}
