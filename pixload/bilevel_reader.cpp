// The bilevel fast path: a whole one-bit, one-sample stripped image read scanline by scanline
// into a logical array, each packed byte expanded to eight elements by table.
#include <tiffio.h>

#include <array>
#include <cstring>

#include "current_file.hpp"
#include "geometry.hpp"
#include "messages.hpp"
#include "read_buffer.hpp"
#include "readers.hpp"
#include "row_block_writer.hpp"

namespace {

// Byte value -> its eight bits as eight 0/1 bytes, most significant bit first.
constexpr std::array<std::array<std::uint8_t, 8>, 256> kBitsToBytes = [] {
  std::array<std::array<std::uint8_t, 8>, 256> table{};
  for (unsigned v = 0; v < 256; ++v) {
    for (unsigned b = 0; b < 8; ++b) table[v][b] = (v >> (7 - b)) & 1;
  }
  return table;
}();

void expandBits(std::uint8_t* out, const std::uint8_t* line, std::uint64_t width) {
  const std::uint64_t whole = width / 8;
  for (std::uint64_t i = 0; i < whole; ++i) std::memcpy(out + 8 * i, kBitsToBytes[line[i]].data(), 8);
  if (width % 8) std::memcpy(out + 8 * whole, kBitsToBytes[line[whole]].data(), width % 8);  // padding bits unused
}

}  // namespace

hvArrayPtr readBilevelScanlines(const TiffImageInfo& info) {
  const std::uint64_t rows = info.imageLength;
  const std::uint64_t cols = info.imageWidth;
  const std::size_t dims[2] = {rows, cols};
  hvArrayPtr out(hvCreateLogicalArray(2, dims));
  auto* data = reinterpret_cast<std::uint8_t*>(hvGetLogicals(out.get()));
  const std::int64_t scanlineSize = TIFFScanlineSize(info.tiff);
  requireRowsFit(1, cols / 8 + (cols % 8 != 0), scanlineSize, "strips");
  ReadBuffer line(static_cast<std::uint64_t>(scanlineSize));

  RowBlockWriter<std::uint8_t> writer(rows, rows * cols, 1, cols, blockRowsFor(cols, rows));
  writer.setWindow(data, 0, cols);
  std::uint64_t reads = 0;
  for (std::uint64_t row = 0; row < rows; ++row) {
    // A failed scanline reads as zeros: its row stays false.
    const bool ok = TIFFReadScanline(info.tiff, line.bytes(), static_cast<std::uint32_t>(row), 0) != -1;
    if (!ok) line.clear();
    reads += ok;
    expandBits(writer.row(row), line.bytes(), cols);
  }
  writer.flush();
  if (reads == 0) pixload::raiseUnableToReadFile(currentFileName(), "strips");
  return out;
}
