// The rectangle and steps a read asks for, zero-based and inclusive.
#pragma once

#include <cstdint>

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
