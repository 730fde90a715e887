// The rectangle and steps a read asks for, zero-based and inclusive.
#pragma once

#include <cstdint>

#include "libhv/hv.hpp"
#include "tiff_image_info.hpp"

struct PixelRegion {
  std::uint64_t colStart = 0;
  std::uint64_t colStop = 0;  // inclusive, below imageWidth
  std::uint64_t colIncr = 1;
  std::uint64_t rowStart = 0;
  std::uint64_t rowStop = 0;  // inclusive, below imageLength
  std::uint64_t rowIncr = 1;
  std::uint64_t numOutCols = 0;
  std::uint64_t numOutRows = 0;
};

// Turns the request's "pixelregion" value (empty, null or a struct array of two elements:
// rows, then columns, each with "start", "incr", "stop") into a region of `info`'s image.
void parsePixelRegion(const hvArray* pixelregion, const TiffImageInfo& info, PixelRegion& region);
