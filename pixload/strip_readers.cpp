// The strip readers: the region of a stripped image, contiguous or in separate planes.
#include "current_file.hpp"
#include "messages.hpp"
#include "readers.hpp"

hvArrayPtr readStripsContig(const TiffImageInfo&, const PixelRegion&) {
  pixload::raiseUnableToReadFile(currentFileName(), "strips");
}

hvArrayPtr readStripsSeparate(const TiffImageInfo&, const PixelRegion&) {
  pixload::raiseUnableToReadFile(currentFileName(), "strips");
}
