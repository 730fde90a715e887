// The two sample unpackers: one sample of any bit width, read most significant bit first from
// packed row or tile data, stored without sign extension or conversion. Inline, so that a walk
// calling the one an image holds can have it inlined into its loop (withUnpacker).
#pragma once

#include <algorithm>
#include <cstdint>

#include "tiff_image_info.hpp"

inline void unpackBitSample(void* out, std::uint64_t index, const std::uint8_t* source, std::uint64_t sampleIndex,
                            const TiffImageInfo&) {
  const std::uint64_t p = sampleIndex;
  static_cast<std::uint8_t*>(out)[index] = (source[p >> 3] >> (7 - (p & 7))) & 1;
}

inline void unpackBitFieldSample(void* out, std::uint64_t index, const std::uint8_t* source, std::uint64_t sampleIndex,
                                 const TiffImageInfo& info) {
  const unsigned bits = info.bitsPerSample;
  std::uint64_t p = bits * sampleIndex;
  std::uint32_t value = 0;
  // Whole bytes where the field allows, single bits at its two ends.
  unsigned left = bits;
  while (left > 0) {
    const unsigned offset = p & 7;
    const unsigned take = std::min(left, 8 - offset);
    const unsigned byte = source[p >> 3];
    const unsigned chunk = (byte >> (8 - offset - take)) & ((1u << take) - 1);
    value = (value << take) | chunk;
    left -= take;
    p += take;
  }
  if (bits < 8) {
    static_cast<std::uint8_t*>(out)[index] = static_cast<std::uint8_t>(value);
  } else if (bits < 16) {
    static_cast<std::uint16_t*>(out)[index] = static_cast<std::uint16_t>(value);
  } else {
    static_cast<std::uint32_t*>(out)[index] = value;
  }
}

// Calls walk(unpack), where unpack(out, index, source, sampleIndex, info) is the image's
// unpackSample: one of the two above called by name, so the walk's copy of its loop inlines
// it; any other through the pointer.
template <typename Walk>
decltype(auto) withUnpacker(const TiffImageInfo& info, Walk&& walk) {
  if (info.unpackSample == &unpackBitSample) {
    return walk([](void* out, std::uint64_t index, const std::uint8_t* source, std::uint64_t sampleIndex,
                   const TiffImageInfo& i) { unpackBitSample(out, index, source, sampleIndex, i); });
  }
  if (info.unpackSample == &unpackBitFieldSample) {
    return walk([](void* out, std::uint64_t index, const std::uint8_t* source, std::uint64_t sampleIndex,
                   const TiffImageInfo& i) { unpackBitFieldSample(out, index, source, sampleIndex, i); });
  }
  return walk(info.unpackSample);
}
