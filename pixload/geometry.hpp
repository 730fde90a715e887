// Size arithmetic of the readers: products checked for overflow and claimed row sizes checked
// against what libtiff decodes, so that no tag combination makes a reader leave its buffers.
#pragma once

#include <cstdint>

#include "tiff_image_info.hpp"

// Raises "inconsistentGeometry" for `layout` ("strips" or "tiles").
[[noreturn]] void raiseGeometry(const char* layout);

// a * b, or the geometry error when the product does not fit in 64 bits.
std::uint64_t geometryProduct(std::uint64_t a, std::uint64_t b, const char* layout);

// Bytes of a row of `pixels` pixels of `samples` samples of `bits` bits, each row starting on a byte.
std::uint64_t packedRowBytes(std::uint64_t pixels, std::uint64_t samples, std::uint64_t bits, const char* layout);

// Raises the geometry error unless `rows` rows of `rowBytes` bytes fit in `available` bytes,
// the size libtiff gives for one decoded strip or tile (0 or less: libtiff could not size it).
void requireRowsFit(std::uint64_t rows, std::uint64_t rowBytes, std::int64_t available, const char* layout);

// The strip walks' geometry: rows per strip and the decoded strip size, checked against the
// rows the walk will index (`rowBytes` each).
struct StripGeometry {
  std::uint64_t rowsPerStrip;
  std::uint64_t stripSize;
};
StripGeometry checkStripGeometry(const TiffImageInfo& info, std::uint64_t rowBytes);
