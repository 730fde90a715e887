// The image directories of a TIFF file, SubIFDs nested beneath the directory that names them,
// with what a caller needs to pick one and to know what reading it gives.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qrtiffgwutils {

struct TiffDirectory {
  std::optional<std::uint32_t> index;  // what pixload's "index" takes (one-based); none for a SubIFD
  std::uint64_t offset = 0;            // what pixload's "offset" takes
  std::uint32_t width = 0;
  std::uint32_t length = 0;
  std::uint16_t samplesPerPixel = 1;
  std::uint16_t bitsPerSample = 1;
  std::uint16_t sampleFormat = 1;
  std::optional<std::uint16_t> photometric;  // none when the tag is missing
  std::uint16_t compression = 1;
  std::string compressionName;  // libtiff's name for the scheme; empty when it has none
  std::uint16_t planarConfig = 1;
  std::optional<std::uint32_t> tileWidth, tileLength;  // for tiled images
  std::optional<std::uint32_t> rowsPerStrip;           // for images in strips
  std::vector<TiffDirectory> subIfds;
};

// Every directory of the file at `path`, in file order. Raises what raiseOpenFailure does,
// "VELTRA:tiffgwutils:directoryLoop" or libtiff's first error.
std::vector<TiffDirectory> listDirectories(std::u16string_view path);

}  // namespace qrtiffgwutils
