// The output array of a region: its class follows the bit depth and the sample format.
#include "libhv/hv.hpp"
#include "readers.hpp"

namespace {
hvClassID outputClass(const TiffImageInfo& info) {
  const unsigned bits = info.bitsPerSample;
  const bool isSigned = info.sampleFormat == SAMPLEFORMAT_INT;
  const bool isFloat = info.sampleFormat == SAMPLEFORMAT_IEEEFP;
  if (bits == 1) return hvLOGICAL_CLASS;
  if (bits <= 8) return isSigned ? hvINT8_CLASS : hvUINT8_CLASS;
  if (bits <= 16) return isSigned ? hvINT16_CLASS : hvUINT16_CLASS;
  if (bits <= 32) return isSigned ? hvINT32_CLASS : isFloat ? hvSINGLE_CLASS : hvUINT32_CLASS;
  return isSigned ? hvINT64_CLASS : isFloat ? hvDOUBLE_CLASS : hvUINT64_CLASS;
}
}  // namespace

// Zero-filled: elements of a strip or tile that cannot be read are simply not written. A large
// array is fresh memory from the kernel, so the zeros cost nothing until data arrives.
hvArrayPtr createOutputArray(const PixelRegion& region, const TiffImageInfo& info) {
  const std::size_t dims[3] = {(region.rowStop - region.rowStart) / region.rowIncr + 1,
                               (region.colStop - region.colStart) / region.colIncr + 1, info.samplesPerPixel};
  const hvClassID classID = outputClass(info);
  if (classID == hvLOGICAL_CLASS) return hvArrayPtr(hvCreateLogicalArray(3, dims));
  return hvArrayPtr(hvCreateNumericArray(3, dims, classID, hvREAL));
}
