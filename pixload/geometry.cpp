// Overflow-checked sizes and the check of claimed rows against libtiff's own buffer sizes.
#include "geometry.hpp"

#include <algorithm>

#include "library_errors.hpp"

void raiseGeometry(const char* layout) { pixload::throwInconsistentGeometry(pixtiff::readFileName(), layout); }

std::uint64_t geometryProduct(std::uint64_t a, std::uint64_t b, const char* layout) {
  std::uint64_t product = 0;
  if (__builtin_mul_overflow(a, b, &product)) raiseGeometry(layout);
  return product;
}

std::uint64_t packedRowBytes(std::uint64_t pixels, std::uint64_t samples, std::uint64_t bits, const char* layout) {
  // Both products are checked before any division, so a row whose bit count passes 64 bits raises
  // the error instead of wrapping to a small size.
  const std::uint64_t rowBits = geometryProduct(geometryProduct(pixels, samples, layout), bits, layout);
  // The remainder is added after dividing because adding 7 first could wrap. Three pixels of one
  // 12-bit sample are 36 bits: 4 whole bytes and 4 bits over, so 5 bytes.
  return rowBits / 8 + (rowBits % 8 != 0);
}

void requireRowsFit(std::uint64_t rows, std::uint64_t rowBytes, std::int64_t available, const char* layout) {
  const std::uint64_t needed = geometryProduct(rows, rowBytes, layout);
  // The sign is tested before the cast, since a negative size would turn into a huge one. Zero
  // needed bytes fit even then.
  if (available <= 0 ? needed > 0 : needed > static_cast<std::uint64_t>(available)) raiseGeometry(layout);
}

StripGeometry checkStripGeometry(const TiffImageInfo& info, std::uint64_t rowBytes) {
  if (info.rowsPerStrip == 0) raiseGeometry("strips");
  const std::int64_t stripSize = TIFFStripSize(info.tiff);
  requireRowsFit(std::min(info.rowsPerStrip, info.imageLength), rowBytes, stripSize, "strips");
  return {info.rowsPerStrip, static_cast<std::uint64_t>(std::max<std::int64_t>(stripSize, 0))};
}
