// The RGBA readers: YCbCr images converted to RGB by libtiff, strip by strip or tile by tile.
#include "current_file.hpp"
#include "messages.hpp"
#include "readers.hpp"

hvArrayPtr readRgbaStrips(const TiffImageInfo&, const PixelRegion&) {
  pixload::raiseUnableToReadFile(currentFileName(), "strips");
}

hvArrayPtr readRgbaTiles(const TiffImageInfo&, const PixelRegion&) {
  pixload::raiseUnableToReadFile(currentFileName(), "tiles");
}
