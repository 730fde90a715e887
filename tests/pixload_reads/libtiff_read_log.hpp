// A log of the libtiff reads made while recording is on: libtiff's read functions are defined
// in this program, record their call and pass it on to libtiff.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace readlog {

struct Log {
  std::vector<std::uint32_t> strips;                    // TIFFReadEncodedStrip: strip numbers
  std::vector<std::array<std::uint32_t, 3>> tiles;      // TIFFReadTile: x, y, plane
  std::vector<std::uint32_t> rgbaStrips;                // TIFFReadRGBAStrip: first rows
  std::vector<std::array<std::uint32_t, 2>> rgbaTiles;  // TIFFReadRGBATile: x, y
  std::vector<std::uint32_t> scanlines;                 // TIFFReadScanline: rows
};

// The byte ranges of a file's strips (offset, byte count), in libtiff's numbering: what lets the
// log tell which strip a read the module makes itself, with a positioned read of part of a
// strip, belongs to.
struct StripRanges {
  std::vector<std::uint64_t> offsets;
  std::vector<std::uint64_t> byteCounts;
};

// Records from now until the returned log is taken with stop(). The reads may come from
// several threads at once. Libtiff's calls are logged as they come; the module's own reads of
// strips (any run of them on one thread that falls in one strip of `strips`) as a read of that
// strip, in `strips` of the log, and one read of several strips that follow each other in the
// file as a read of each.
void start(StripRanges strips = {});
Log stop();

// Runs `before(n)` before the n-th read (from 0) made while recording, on the reading thread;
// empty: nothing. For changing the file in the middle of a call.
void beforeEachRead(std::function<void(std::size_t)> before);

}  // namespace readlog
