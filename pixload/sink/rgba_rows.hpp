// Rows of libtiff's RGBA rasters into a lane's writers: packed pixels, of which red, green and
// blue are kept and alpha dropped, used in place where their memory order allows, else staged.
#pragma once

#include <tiffio.h>

#include <bit>
#include <cstdint>

#include "lane_writers.hpp"

// Red, green and blue of `count` packed pixels, `step` entries apart, in one pass.
inline void gatherRgb(std::uint8_t* out, const std::uint32_t* raster, std::uint64_t count, std::uint64_t step) {
  for (std::uint64_t c = 0; c < count; ++c) {
    const std::uint32_t pixel = raster[c * step];
    out[3 * c] = static_cast<std::uint8_t>(TIFFGetR(pixel));
    out[3 * c + 1] = static_cast<std::uint8_t>(TIFFGetG(pixel));
    out[3 * c + 2] = static_cast<std::uint8_t>(TIFFGetB(pixel));
  }
}

// Output row `outRow` through writer 0, staged: `cols` pixels from `line`, `step` entries apart.
inline void putRgbRow(LaneWriters<std::uint8_t>& writers, std::uint64_t outRow, const std::uint32_t* line,
                      std::uint64_t cols, std::uint64_t step) {
  gatherRgb(writers[0].row(outRow), line, cols, step);
}

// `count` rows of a raster into output rows from `firstOutRow` and columns from `firstCol`
// through writer 0: row i is locate(i) (the window's first pixel), `cols` pixels `step`
// entries apart. Packed pixels hold red, green, blue and alpha in memory order on a
// little-endian machine: with every column wanted and rows enough to fill blocks, raster rows
// are used in place as four samples of which three are kept, and handed over before return.
template <typename Locate>
void putRgbRows(LaneWriters<std::uint8_t>& writers, std::uint64_t count, std::uint64_t firstOutRow,
                std::uint64_t firstCol, std::uint64_t cols, std::uint64_t step, Locate&& locate) {
  RowBlockWriter<std::uint8_t>& writer = writers[0];
  const bool inPlace = std::endian::native == std::endian::little && step == 1 && writer.fillsBlocks(count);
  writers.window(0, 0, firstCol, cols, inPlace ? 4 : 3);
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint32_t* line = locate(i);
    if (inPlace) {
      writer.rowInPlace(firstOutRow + i, reinterpret_cast<const std::uint8_t*>(line));
    } else {
      gatherRgb(writer.row(firstOutRow + i), line, cols, step);
    }
  }
  if (inPlace) writers.handOver();
}
