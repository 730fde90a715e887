// Reading the region's rows of uncompressed strips ourselves, and putting them in the machine's order.
#include "region_rows.hpp"

#include <vector>

// Offset and count come from separate lookups, and an error in either one answers false.
bool stripInFile(TIFF* tiff, std::uint32_t strip, std::uint64_t fileSize) {
  int err = 0;
  const std::uint64_t offset = TIFFGetStrileOffsetWithErr(tiff, strip, &err);
  if (err) return false;
  const std::uint64_t count = TIFFGetStrileByteCountWithErr(tiff, strip, &err);
  // The offset is tested first so that fileSize - offset cannot wrap, and offset + count is never
  // formed because it could overflow. In a file of 1000 bytes, a strip at 900 passes with 100
  // bytes and fails with 101.
  return !err && count > 0 && offset <= fileSize && count <= fileSize - offset;
}

bool readsDirectly(TIFF* tiff, const StripRows& rows, std::uint64_t rowBytes, std::uint64_t fileSize) {
  if (TIFFScanlineSize64(tiff) != rowBytes) return false;
  int err = 0;
  const std::uint64_t offset = TIFFGetStrileOffsetWithErr(tiff, rows.strip, &err);
  // A TIFF file begins with its header, so offset 0 cannot be where strip data lies.
  if (err || offset == 0) return false;
  const std::uint64_t count = TIFFGetStrileByteCountWithErr(tiff, rows.strip, &err);
  // Sized from the strip's own rows, so a short last strip is not held to the bytes of a full one.
  const std::uint64_t expected = TIFFVStripSize64(tiff, static_cast<std::uint32_t>(rows.rowsInStrip));
  return !err && expected > 0 && count >= expected && stripInFile(tiff, rows.strip, fileSize);
}

std::uint64_t regionRowsAt(TIFF* tiff, const StripRows& rows, std::uint64_t rowBytes) {
  int err = 0;
  // With the strip at 1000, rows of 300 bytes, firstRow 2 and firstByte 30, this gives 1000 + 600
  // + 30 = 1630.
  return TIFFGetStrileOffsetWithErr(tiff, rows.strip, &err) + rows.firstRow * rowBytes + rows.firstByte;
}

std::int64_t readRegionRows(TIFF* tiff, const pixtiff::ByteSource& source, const StripRows& rows,
                            std::uint64_t rowBytes, unsigned elementBytes, std::uint8_t* out, std::uint64_t pitch) {
  if (pitch == 0) pitch = rows.bytes;
  const std::uint64_t first = regionRowsAt(tiff, rows, rowBytes);
  const std::uint64_t total = rows.count * rows.bytes;
  const bool together = rows.together(rowBytes);
  bool read = true;
  if (together) {
    read = readRowsAtPitch(source, out, rows.bytes, rows.count, pitch, first) == total;
  } else {
    for (std::uint64_t i = 0; read && i < rows.count; ++i) {
      // Steps over the skipped rows in the file: with rowStep 3 and 300-byte rows, row 2 starts
      // 1800 bytes after the first. The first failed read ends the loop.
      read = pixtiff::readAllData(source, out + i * pitch, rows.bytes, first + i * rows.rowStep * rowBytes);
    }
  }
  if (!read) {
    TIFFErrorExtR(tiff, "pixload", "Read error on strip %u: the file ends before its data, or cannot be read",
                  rows.strip);
    return -1;
  }
  // Runs once, after every row has arrived; a second pass would undo the swap.
  rowsToMachineOrder(tiff, out, rows.bytes, rows.count, pitch, elementBytes);
  return static_cast<std::int64_t>(total);
}

std::uint64_t readRowsAtPitch(const pixtiff::ByteSource& source, std::uint8_t* out, std::uint64_t rowBytes,
                              std::uint64_t count, std::uint64_t pitch, std::uint64_t at) {
  if (pitch == rowBytes) return source.readDataAt(out, count * rowBytes, at);
  // One part per row lets a single file run land in spaced rows: 3 rows of 300 bytes at pitch 512
  // go to 0, 512 and 1024.
  std::vector<pixtiff::ByteSource::Part> parts(count);
  for (std::uint64_t i = 0; i < count; ++i) parts[i] = {out + i * pitch, rowBytes};
  return source.readDataRun(parts.data(), parts.size(), at);
}

void rowsToMachineOrder(TIFF* tiff, std::uint8_t* out, std::uint64_t rowBytes, std::uint64_t count, std::uint64_t pitch,
                        unsigned elementBytes) {
  if (pitch == rowBytes) {
    toMachineOrder(tiff, out, count * rowBytes, elementBytes);
    return;
  }
  // Row by row, so that bytes between the rows, which were not read here, stay unchanged.
  for (std::uint64_t i = 0; i < count; ++i) toMachineOrder(tiff, out + i * pitch, rowBytes, elementBytes);
}

void toMachineOrder(TIFF* tiff, std::uint8_t* bytes, std::uint64_t count, unsigned elementBytes) {
  std::uint16_t fillOrder = FILLORDER_MSB2LSB;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_FILLORDER, &fillOrder);
  // Reversal stays within each byte, so it does not interfere with the swap below.
  if (fillOrder == FILLORDER_LSB2MSB) TIFFReverseBits(bytes, static_cast<tmsize_t>(count));
  if (!TIFFIsByteSwapped(tiff)) return;
  const auto n = static_cast<tmsize_t>(count / elementBytes);
  switch (elementBytes) {
    case 2:
      TIFFSwabArrayOfShort(reinterpret_cast<std::uint16_t*>(bytes), n);
      break;
    case 4:
      TIFFSwabArrayOfLong(reinterpret_cast<std::uint32_t*>(bytes), n);
      break;
    case 8:
      TIFFSwabArrayOfLong8(reinterpret_cast<std::uint64_t*>(bytes), n);
      break;
    // One-byte samples have no byte order to change.
    default:
      break;
  }
}
