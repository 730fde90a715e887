// The bilevel fast path: a whole one-bit image read scanline by scanline into a logical array.
#include "current_file.hpp"
#include "messages.hpp"
#include "readers.hpp"

hvArrayPtr readBilevelScanlines(const TiffImageInfo&) {
  pixload::raiseUnableToReadFile(currentFileName(), "strips");
}
