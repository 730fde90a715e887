// The tile readers: the region of a tiled image, contiguous or in separate planes.
#include "current_file.hpp"
#include "messages.hpp"
#include "readers.hpp"

hvArrayPtr readTilesContig(const TiffImageInfo&, const PixelRegion&) {
  pixload::raiseUnableToReadFile(currentFileName(), "tiles");
}

hvArrayPtr readTilesSeparate(const TiffImageInfo&, const PixelRegion&) {
  pixload::raiseUnableToReadFile(currentFileName(), "tiles");
}
