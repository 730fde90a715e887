// A log of the libtiff reads made while recording is on: libtiff's read functions are defined
// in this program, record their call and pass it on to libtiff.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace readlog {

struct Log {
  std::vector<std::uint32_t> strips;                 // TIFFReadEncodedStrip: strip numbers
  std::vector<std::array<std::uint32_t, 3>> tiles;   // TIFFReadTile: x, y, plane
  std::vector<std::uint32_t> rgbaStrips;             // TIFFReadRGBAStrip: first rows
  std::vector<std::array<std::uint32_t, 2>> rgbaTiles;  // TIFFReadRGBATile: x, y
  std::vector<std::uint32_t> scanlines;              // TIFFReadScanline: rows
};

// Records from now until the returned log is taken with stop(). The reads may come from
// several threads at once.
void start();
Log stop();

// Runs `before(n)` before the n-th read (from 0) made while recording, on the reading thread;
// empty: nothing. For changing the file in the middle of a call.
void beforeEachRead(std::function<void(std::size_t)> before);

}  // namespace readlog
