// The region's rows of an uncompressed strip, read from the file straight into a lane's buffer
// or into the output itself: of each row only the bytes from the region's first column to its
// last, and rows that follow each other in the file in one read, across strips that follow each
// other too. A crop then moves far less than the strips it touches. Byte order and fill order
// are applied here, in place, as libtiff applies them to what it decodes.
#pragma once

#include <tiffio.h>

#include <cstdint>

#include "byte_source.hpp"

// Where the region's rows of one strip lie.
struct StripRows {
  std::uint32_t strip;        // libtiff's strip number
  std::uint64_t rowsInStrip;  // the strip's own rows
  std::uint64_t firstRow;     // the first region row, counted from the strip's first row
  std::uint64_t count;        // region rows in the strip
  std::uint64_t rowStep;      // rows from one region row to the next
  std::uint64_t firstByte;    // the region's first byte in a row
  std::uint64_t bytes;        // bytes of a row from there to the region's last column

  // Whether the rows lie one after another in the file, `rowBytes` a row: one read takes them.
  bool together(std::uint64_t rowBytes) const { return rowStep == 1 && bytes == rowBytes; }
};

// Whether strip `strip`'s bytes lie in the file of `fileSize` bytes: a non-zero byte count, all
// of it inside the file. libtiff fails every read of a strip that does not.
bool stripInFile(TIFF* tiff, std::uint32_t strip, std::uint64_t fileSize);

// Whether the strip's data can be read this way: uncompressed (the caller knows), every byte of
// the strip in its byte count and the byte count inside the file of `fileSize` bytes (any other
// strip goes through libtiff, which decides what to make of it), and rows of `rowBytes` bytes as
// libtiff lays them out.
bool readsDirectly(TIFF* tiff, const StripRows& rows, std::uint64_t rowBytes, std::uint64_t fileSize);

// The file offset of the region's first byte of the strip (readsDirectly holds).
std::uint64_t regionRowsAt(TIFF* tiff, const StripRows& rows, std::uint64_t rowBytes);

// Reads the rows into `out`, row after row `pitch` bytes apart (0: `rows.bytes`, back to back),
// swapping bytes of `elementBytes`-byte samples where the file's order is not the machine's.
// Rows that follow each other in the file are one read whatever the pitch. Returns the bytes
// read, or -1 when the file ends early or cannot be read (reported to libtiff's handler of the
// handle, under "pixload"; `out` may then hold part of the rows).
std::int64_t readRegionRows(TIFF* tiff, const pixtiff::ByteSource& source, const StripRows& rows,
                            std::uint64_t rowBytes, unsigned elementBytes, std::uint8_t* out, std::uint64_t pitch = 0);

// Reads `count` rows of `rowBytes` that follow each other in the file from `at` into `out`, row
// after row `pitch` bytes apart, in one read. Returns the bytes read.
std::uint64_t readRowsAtPitch(const pixtiff::ByteSource& source, std::uint8_t* out, std::uint64_t rowBytes,
                              std::uint64_t count, std::uint64_t pitch, std::uint64_t at);
// toMachineOrder of `count` rows of `rowBytes` in `out`, `pitch` bytes apart.
void rowsToMachineOrder(TIFF* tiff, std::uint8_t* out, std::uint64_t rowBytes, std::uint64_t count, std::uint64_t pitch,
                        unsigned elementBytes);

// Puts `bytes` bytes of uncompressed samples just read from the file in the machine's order:
// bits reversed for LSB-first fill order, samples of `elementBytes` bytes swapped for a file
// of the other byte order.
void toMachineOrder(TIFF* tiff, std::uint8_t* bytes, std::uint64_t count, unsigned elementBytes);
