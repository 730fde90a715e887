// The description of one directory: its tags read once, as the readers and the listing both
// use them, and what the readers accept. One function for both.
#include <tiffio.h>

#include "libqrtiffgwutils/qrtiffgwutils.hpp"
#include "library_errors.hpp"
#include "readers.hpp"
#include "tiff_image_info.hpp"

namespace pixtiff {
namespace {

template <typename T>
T tagOr(TIFF* tiff, ttag_t tag, T fallback) {
  T value{};
  return TIFFGetField(tiff, tag, &value) == 1 ? value : fallback;
}

std::string compressionName(std::uint16_t code) {
  if (std::string name = getCompressionScheme(code); !name.empty()) return name;
  const TIFFCodec* codec = TIFFFindCODEC(code);
  return codec && codec->name ? codec->name : std::string();
}

}  // namespace

Description readDescription(File::Handle& handle) {
  TIFF* tiff = handle.tiff;
  Description d;
  d.width = tagOr<std::uint32_t>(tiff, TIFFTAG_IMAGEWIDTH, 0);
  d.length = tagOr<std::uint32_t>(tiff, TIFFTAG_IMAGELENGTH, 0);
  std::uint32_t depth = 1;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_IMAGEDEPTH, &depth);
  d.depth = depth;
  if (std::uint16_t photometric = 0; TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric) == 1) {
    d.photometric = photometric;
  } else {
    d.readWarnings.push_back(qrfl::makeBaseMsgID<VELTRA::pictdata::pixload::missingPhotometricTag>());
  }
  if (d.photometric == PHOTOMETRIC_LOGL || d.photometric == PHOTOMETRIC_LOGLUV) {
    d.readWarnings.push_back(qrfl::makeBaseMsgID<VELTRA::pictdata::pixload::loglLogluvImage>());
  }
  TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &d.compression);
  d.compressionSupported = !getCompressionScheme(d.compression).empty();
  d.compressionName = compressionName(d.compression);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &d.samplesPerPixel);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &d.bitsPerSample);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &d.sampleFormat);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &d.planarConfig);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_FILLORDER, &d.fillOrder);
  d.subfileType = tagOr<std::uint32_t>(tiff, TIFFTAG_SUBFILETYPE, 0);
  d.tiled = TIFFIsTiled(tiff) == 1;
  if (d.tiled) {
    d.tileWidth = tagOr<std::uint32_t>(tiff, TIFFTAG_TILEWIDTH, 0);
    d.tileLength = tagOr<std::uint32_t>(tiff, TIFFTAG_TILELENGTH, 0);
  } else {
    std::uint32_t rows = 0;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &rows);
    d.rowsPerStripTag = rows;
    d.rowsPerStrip = rows == 0 || rows > d.length ? d.length : rows;
  }
  std::uint16_t count = 0;
  std::uint64_t* offsets = nullptr;
  // Copied at once: libtiff's array goes with the directory.
  if (TIFFGetField(tiff, TIFFTAG_SUBIFD, &count, &offsets) == 1 && offsets) d.subIfds.assign(offsets, offsets + count);
  // Anything libtiff reported while the directory was read.
  d.libtiffError = handle.takeError();
  if (d.bitsPerSample <= 16) {
    std::uint16_t* red = nullptr;
    std::uint16_t* green = nullptr;
    std::uint16_t* blue = nullptr;
    if (TIFFGetField(tiff, TIFFTAG_COLORMAP, &red, &green, &blue) == 1 && red && green && blue) {
      const std::size_t n = std::size_t{1} << d.bitsPerSample;
      d.colormap.reserve(3 * n);
      d.colormap.insert(d.colormap.end(), red, red + n);
      d.colormap.insert(d.colormap.end(), green, green + n);
      d.colormap.insert(d.colormap.end(), blue, blue + n);
      d.colormapFound = true;
    }
    d.colormapError = handle.takeError();
  }
  return d;
}

std::uint16_t Description::outputSamples() const { return photometric == PHOTOMETRIC_YCBCR ? 3 : samplesPerPixel; }

unsigned Description::outputBits() const {
  if (photometric == PHOTOMETRIC_YCBCR) return 8;
  if (halfFloat()) return 32;
  return bitsPerSample;
}

int Description::outputClass() const {
  const unsigned bits = outputBits();
  const bool ycbcr = photometric == PHOTOMETRIC_YCBCR;
  const bool isSigned = !ycbcr && sampleFormat == SAMPLEFORMAT_INT;
  const bool isFloat = !ycbcr && sampleFormat == SAMPLEFORMAT_IEEEFP;
  // libhv's class numbers.
  if (bits == 1) return 3;
  if (bits <= 8) return isSigned ? 8 : 9;
  if (bits <= 16) return isSigned ? 10 : 11;
  if (bits <= 32) return isSigned ? 12 : isFloat ? 7 : 13;
  return isSigned ? 14 : isFloat ? 6 : 15;
}

const char* Description::dtypeName() const {
  switch (outputClass()) {
    case 3:
      return "bool";
    case 6:
      return "float64";
    case 7:
      return "float32";
    case 8:
      return "int8";
    case 9:
      return "uint8";
    case 10:
      return "int16";
    case 11:
      return "uint16";
    case 12:
      return "int32";
    case 13:
      return "uint32";
    case 14:
      return "int64";
    default:
      return "uint64";
  }
}

unsigned Description::elementBytes() const {
  const unsigned bits = outputBits();
  return bits <= 8 ? 1 : bits <= 16 ? 2 : bits <= 32 ? 4 : 8;
}

std::pair<std::uint64_t, std::uint64_t> Description::chunkShape() const {
  if (tiled) return {tileLength, tileWidth};
  return {rowsPerStrip, width};
}

void validateDescription(const Description& d, std::vector<Warning>& warnings) {
  const std::uint64_t bits = d.bitsPerSample;
  const std::uint16_t photometric = d.photometric.value_or(65535);
  if (bits > 32 && bits != 64) pixload::throwUnsupportedBitDepth(bits);
  if (photometric == PHOTOMETRIC_YCBCR && bits != 8) pixload::throwRgbaBitDepth(bits);
  if (d.sampleFormat == 0 || d.sampleFormat > 4) pixload::throwUnsupportedSampleFormat(d.sampleFormat);
  // A palette of 2^bits entries: more than 16 bits would ask for an absurd colormap.
  if (photometric == PHOTOMETRIC_PALETTE && bits > 16) pixload::throwUnsupportedPaletteBitDepth(bits);

  if (photometric == PHOTOMETRIC_MINISWHITE && bits > 8) {
    warnings.push_back(qrfl::makeBaseMsgID<VELTRA::pictdata::pixload::notPhotoTransformed>());
  }
  if (d.depth > 1) warnings.push_back(qrfl::makeBaseMsgID<VELTRA::pictdata::pixload::zDepthIgnored>(d.depth));
}

}  // namespace pixtiff
