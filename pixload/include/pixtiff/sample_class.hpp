// What reading an image gives, from its directory's tags alone: the host class of the array and
// the samples per pixel. The readers, the listing and the Python package all take it from here.
#pragma once

#include <cstdint>

#include "libhv/hv.hpp"

namespace pixtiff {

inline constexpr std::uint16_t kSampleFormatInt = 2;
inline constexpr std::uint16_t kSampleFormatIeeeFp = 3;
inline constexpr std::uint16_t kPhotometricYCbCr = 6;

// The class of the array the readers fill: one bit is logical, then the narrowest integer of the
// bits' width (signed for sample format 2), and single or double for IEEE floats of 32 and 64
// bits. Half floats are filled as their 16-bit patterns (see isHalfFloat).
constexpr hvClassID sampleClass(unsigned bitsPerSample, unsigned sampleFormat) {
  const bool isSigned = sampleFormat == kSampleFormatInt;
  const bool isFloat = sampleFormat == kSampleFormatIeeeFp;
  if (bitsPerSample == 1) return hvLOGICAL_CLASS;
  if (bitsPerSample <= 8) return isSigned ? hvINT8_CLASS : hvUINT8_CLASS;
  if (bitsPerSample <= 16) return isSigned ? hvINT16_CLASS : hvUINT16_CLASS;
  if (bitsPerSample <= 32) return isSigned ? hvINT32_CLASS : isFloat ? hvSINGLE_CLASS : hvUINT32_CLASS;
  return isSigned ? hvINT64_CLASS : isFloat ? hvDOUBLE_CLASS : hvUINT64_CLASS;
}

// 16-bit IEEE samples: read as patterns, then widened to single.
constexpr bool isHalfFloat(unsigned bitsPerSample, unsigned sampleFormat) {
  return bitsPerSample == 16 && sampleFormat == kSampleFormatIeeeFp;
}

struct ReadForm {
  hvClassID classID;
  std::uint16_t samples;
};

// The class and samples per pixel of what a read returns: YCbCr comes back as 8-bit RGB, half
// floats as single.
constexpr ReadForm readForm(unsigned bitsPerSample, unsigned sampleFormat, unsigned photometric,
                            std::uint16_t samplesPerPixel) {
  if (photometric == kPhotometricYCbCr) return {sampleClass(8, 1), 3};
  if (isHalfFloat(bitsPerSample, sampleFormat)) return {hvSINGLE_CLASS, samplesPerPixel};
  return {sampleClass(bitsPerSample, sampleFormat), samplesPerPixel};
}

// numpy's name for the dtype of a class's elements ("bool", "uint8", ..., "float64"); empty for
// a class that holds no numbers.
constexpr const char* numpyName(hvClassID classID) {
  switch (classID) {
    case hvLOGICAL_CLASS:
      return "bool";
    case hvDOUBLE_CLASS:
      return "float64";
    case hvSINGLE_CLASS:
      return "float32";
    case hvINT8_CLASS:
      return "int8";
    case hvUINT8_CLASS:
      return "uint8";
    case hvINT16_CLASS:
      return "int16";
    case hvUINT16_CLASS:
      return "uint16";
    case hvINT32_CLASS:
      return "int32";
    case hvUINT32_CLASS:
      return "uint32";
    case hvINT64_CLASS:
      return "int64";
    case hvUINT64_CLASS:
      return "uint64";
    default:
      return "";
  }
}

}  // namespace pixtiff
