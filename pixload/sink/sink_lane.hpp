// A walk's lane as the region sink makes it: a decoder of `bufferBytes` on the lane's handle,
// and the sink's writers for the lane, staging as the sink shares it out and writing behind a
// lone lane where the sink has threads for that.
#pragma once

#include <cstdint>

#include "chunk_decoder.hpp"
#include "lane_writers.hpp"
#include "region_sink.hpp"
#include "walk_lane.hpp"

// The lane of a walk whose chunks fill one output plane at a time: windows up to `maxCols`
// wide of `samples` samples a pixel; `job` runs each job the lane takes.
template <typename T, typename Job>
WalkLane<LaneWriters<T>, const Job> sinkLane(RegionSink& sink, DecodeHandle& handle, std::uint64_t bufferBytes,
                                             std::uint16_t compression, unsigned samples, std::uint64_t maxCols,
                                             const Job& job) {
  WalkLane<LaneWriters<T>, const Job> lane{
      ChunkDecoder(sink, handle, bufferBytes, compression),
      LaneWriters<T>(sink.layout(), 1, samples, maxCols, sink.laneStageBytes(), sink.writeBehind()), &job};
  lane.writers.faultInWith(sink.columnPages());
  return lane;
}
