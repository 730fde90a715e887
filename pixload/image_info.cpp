// The image description: the current directory's tags read once, and what the readers accept.
#include "libqrtiffgwutils/qrtiffgwutils.hpp"
#include "messages.hpp"
#include "readers.hpp"
#include "tiff_image_info.hpp"

void readImageInfo(TIFF* tiff, TiffImageInfo& info) {
  std::uint32_t width = 0;
  std::uint32_t length = 0;
  TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &length);
  info.imageWidth = width;
  info.imageLength = length;

  std::uint32_t depth = 1;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_IMAGEDEPTH, &depth);
  info.imageDepth = depth;

  if (TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &info.photometric) != 1) {
    pixload::warnMissingPhotometricTag();
    info.photometric = 65535;
  }
  if (info.photometric == PHOTOMETRIC_LOGL || info.photometric == PHOTOMETRIC_LOGLUV) pixload::warnLoglLogluvImage();

  TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &info.compression);
  if (getCompressionScheme(info.compression).empty()) pixload::raiseUnsupportedCompressionScheme(info.compression);

  TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &info.samplesPerPixel);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &info.bitsPerSample);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &info.sampleFormat);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &info.planarConfig);

  info.isTiled = TIFFIsTiled(tiff) == 1;
  if (info.isTiled) {
    info.rowsPerStrip = 0;
  } else {
    std::uint32_t rowsPerStrip = 0;
    TIFFGetField(tiff, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    info.rowsPerStrip = rowsPerStrip == 0 || rowsPerStrip > info.imageLength ? info.imageLength : rowsPerStrip;
  }

  info.tiff = tiff;
  info.unpackSample = info.bitsPerSample == 1 ? unpackBitSample : unpackBitFieldSample;

  // Anything libtiff reported while the directory was made current or its tags were read.
  QRTIFFcheckError();
}

void validateImageInfo(const TiffImageInfo& info) {
  const std::uint64_t bits = info.bitsPerSample;
  if (bits > 32 && bits != 64) pixload::raiseUnsupportedBitDepth(bits);
  if (info.photometric == PHOTOMETRIC_YCBCR && bits != 8) pixload::raiseRgbaBitDepth(bits);
  if (info.sampleFormat == 0 || info.sampleFormat > 4) pixload::raiseUnsupportedSampleFormat(info.sampleFormat);
  // A palette of 2^bits entries: more than 16 bits would ask for an absurd colormap.
  if (info.photometric == PHOTOMETRIC_PALETTE && bits > 16) pixload::raiseUnsupportedPaletteBitDepth(bits);

  if (info.photometric == PHOTOMETRIC_MINISWHITE && bits > 8) pixload::warnNotPhotoTransformed();
  if (info.imageDepth > 1) pixload::warnZDepthIgnored(info.imageDepth);
}
