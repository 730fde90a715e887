// The description of one TIFF image, read once from its directory: the only input of the readers.
#pragma once

#include <tiffio.h>

#include <cstdint>
#include <functional>
#include <optional>

#include "decode_handle.hpp"
#include "pixtiff/pixtiff.hpp"
#include "pixtiff/tags.hpp"

struct TiffImageInfo;

// Writes one sample of `info.bitsPerSample` bits, found at bit bitsPerSample * sampleIndex of
// `source` (bit 0 = most significant bit of the first byte), to element `index` of `out`.
using SampleUnpacker = void (*)(void* out, std::uint64_t index, const std::uint8_t* source, std::uint64_t sampleIndex,
                                const TiffImageInfo& info);

struct TiffImageInfo {
  std::uint64_t imageWidth = 0;
  std::uint64_t imageLength = 0;
  std::uint64_t imageDepth = 1;
  std::uint64_t rowsPerStrip = 0;  // stripped images only; 0 for tiled ones
  std::uint16_t samplesPerPixel = 1;
  std::uint16_t bitsPerSample = 1;
  std::uint16_t photometric = 65535;  // 65535: no PhotometricInterpretation tag
  std::uint16_t compression = 1;
  bool isTiled = false;
  std::uint16_t sampleFormat = 1;
  std::uint16_t planarConfig = 1;
  TIFF* tiff = nullptr;  // not owned
  SampleUnpacker unpackSample = nullptr;
  DecodeSource decodeSource;  // how the readers' own handles find the file and the directory
  pixtiff::Output out;        // where the read writes: zero-filled, of the region's shape
  // Half floats: decoded as 16-bit patterns (out.elementBytes 2), widened into the singles
  // out.data holds as they are written.
  bool widenHalves = false;
};

namespace pixtiff {
// The description of the directory `handle` is on.
Description readDescription(File::Handle& handle);

// The description of the directory at `offset` from the library's own parse of its tags, when
// every tag it has is one whose reading it knows to be libtiff's (the values, defaults,
// validation and the strips libtiff would cut a large uncompressed strip into), and libtiff
// would report nothing on it; none otherwise, and libtiff describes it.
// `seen`, when given, gets the bytes the description rests on (see describeAsKnown).
std::optional<Description> describeFromTags(const std::function<std::size_t(void*, std::size_t, std::uint64_t)>& read,
                                            std::uint64_t fileSize, std::uint64_t offset, bool bigTiff,
                                            bool byteSwapped, DirectoryBytes* seen = nullptr);

// The description of the directory at `offset` when its bytes are those of a directory the own
// parse described (`known`, from the bytes `knownBytes` its describeFromTags saw) in all but the
// chunks' offsets: the same count, entries and values, byte for byte, except the offsets' values,
// which must lie in the file as describeFromTags requires. That is what describeFromTags gives
// of it, without its walk; none when the directory differs in anything else (or any of it lies
// outside the file): describeFromTags then tells.
std::optional<Description> describeAsKnown(const Description& known, const DirectoryBytes& knownBytes,
                                           const std::function<std::size_t(void*, std::size_t, std::uint64_t)>& read,
                                           std::uint64_t fileSize, std::uint64_t offset, bool bigTiff,
                                           bool byteSwapped);
}  // namespace pixtiff
