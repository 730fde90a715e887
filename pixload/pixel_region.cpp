// The request's "pixelregion" as zero-based, inclusive, bounded ranges of rows and columns.
#include "request_region.hpp"

#include <cmath>
#include <limits>

#include "conversions.hpp"
#include "messages.hpp"

namespace {

double field(const hvArray* pixelregion, std::size_t element, const char* name) {
  // A missing element or field reaches hvGetScalar as null, which the host rejects.
  return hvGetScalar(hvGetField(pixelregion, element, name));
}

std::uint64_t boundedStop(double stop, std::uint64_t extent) {
  if (std::fabs(stop) > std::numeric_limits<double>::max()) return extent - 1;
  const std::uint64_t converted = pixload::toUnsigned64(stop);
  return converted < extent ? converted : extent - 1;
}

// The caller promises start <= stop < extent and a step of at least 1; a region that breaks
// the promise would divide by zero or wrap, so it is refused here, before any division.
void checkAxis(const char* axis, std::uint64_t start, std::uint64_t incr, std::uint64_t stop, std::uint64_t extent) {
  if (incr == 0 || start > stop) pixload::throwInvalidPixelRegion(axis, start, incr, stop, extent);
}

}  // namespace

void parsePixelRegion(const hvArray* pixelregion, const TiffImageInfo& info, PixelRegion& region) {
  // With no rows or no columns every bound below would wrap to 2^64 - 1.
  if (info.imageWidth == 0 || info.imageLength == 0) pixload::throwEmptyImage(info.imageWidth, info.imageLength);

  if (hvIsEmpty(pixelregion)) {
    region.colStart = 0;
    region.colStop = info.imageWidth - 1;
    region.colIncr = 1;
    region.rowStart = 0;
    region.rowStop = info.imageLength - 1;
    region.rowIncr = 1;
  } else {
    region.rowStart = pixload::toUnsigned64(field(pixelregion, 0, "start"));
    region.colStart = pixload::toUnsigned64(field(pixelregion, 1, "start"));
    region.rowIncr = pixload::toUnsigned64(field(pixelregion, 0, "incr"));
    region.colIncr = pixload::toUnsigned64(field(pixelregion, 1, "incr"));
    region.rowStop = boundedStop(field(pixelregion, 0, "stop"), info.imageLength);
    region.colStop = boundedStop(field(pixelregion, 1, "stop"), info.imageWidth);
    checkAxis("rows", region.rowStart, region.rowIncr, region.rowStop, info.imageLength);
    checkAxis("columns", region.colStart, region.colIncr, region.colStop, info.imageWidth);
  }
  region.numOutCols = (region.colStop - region.colStart) / region.colIncr + 1;
  region.numOutRows = (region.rowStop - region.rowStart) / region.rowIncr + 1;
}
