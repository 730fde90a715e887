// The output array of a region: its class follows the bit depth and the sample format.
#include "libhv/hv.hpp"
#include "pixtiff/sample_class.hpp"
#include "readers.hpp"

// Zero-filled: elements of a strip or tile that cannot be read are simply not written. A large
// array is fresh memory from the kernel, so the zeros cost nothing until data arrives.
hvArrayPtr createOutputArray(const PixelRegion& region, const TiffImageInfo& info) {
  const std::size_t dims[3] = {(region.rowStop - region.rowStart) / region.rowIncr + 1,
                               (region.colStop - region.colStart) / region.colIncr + 1, info.samplesPerPixel};
  const hvClassID classID = pixtiff::sampleClass(info.bitsPerSample, info.sampleFormat);
  if (classID == hvLOGICAL_CLASS) return hvArrayPtr(hvCreateLogicalArray(3, dims));
  return hvArrayPtr(hvCreateNumericArray(3, dims, classID, hvREAL));
}
