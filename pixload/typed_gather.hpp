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
    for (std::uint64_t c = 0; c < count; ++c) {
      const T* pixel = source + c * step;
      out[3 * c] = pixel[0];
      out[3 * c + 1] = pixel[1];
      out[3 * c + 2] = pixel[2];
    }
  } else {
    for (std::uint64_t c = 0; c < count; ++c) std::memcpy(out + c * samples, source + c * step, samples * sizeof(T));
  }
}
