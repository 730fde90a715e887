// The typed copy of one source row: the region's pixels of a decoded strip or tile row, all
// their samples, taken as raw bit patterns of the sample width into a staging row.
#pragma once

#include <cstdint>
#include <cstring>

// Copies `count` pixels of `samples` samples from `source`, `step` elements apart, to `out`;
// indexed, so no pointer ever steps past the row.
template <typename T>
void gatherPixels(T* out, const T* source, std::uint64_t count, unsigned samples, std::uint64_t step) {
  if (step == samples) {
    std::memcpy(out, source, count * samples * sizeof(T));
  } else if (samples == 1) {
    for (std::uint64_t c = 0; c < count; ++c) out[c] = source[c * step];
  } else if (samples == 3) {
    // Four elements at a time, the fourth overwritten by the next pixel: one load and one store
    // per pixel. The last pixel goes on its own, so that nothing is read past the row (the step
    // is at least six elements here) or written past the pixels.
    for (std::uint64_t c = 0; c + 1 < count; ++c) std::memcpy(out + 3 * c, source + c * step, 4 * sizeof(T));
    if (count > 0) std::memcpy(out + 3 * (count - 1), source + (count - 1) * step, 3 * sizeof(T));
  } else {
    for (std::uint64_t c = 0; c < count; ++c) std::memcpy(out + c * samples, source + c * step, samples * sizeof(T));
  }
}
