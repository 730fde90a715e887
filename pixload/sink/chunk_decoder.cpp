// A lane's decoding of chunks: which codecs leave gaps.
#include "chunk_decoder.hpp"

#include <tiffio.h>

bool codecMayLeaveGaps(std::uint16_t compression) {
  switch (compression) {
    // These write every byte of a strip or tile they report as decoded, or fail.
    case COMPRESSION_NONE:
    case COMPRESSION_LZW:
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE:
    case COMPRESSION_JPEG:
    case COMPRESSION_PACKBITS:
    case COMPRESSION_CCITTRLE:
    case COMPRESSION_CCITTRLEW:
    case COMPRESSION_CCITTFAX3:
    case COMPRESSION_CCITTFAX4:
    case COMPRESSION_ZSTD:
    case COMPRESSION_LZMA:
    case COMPRESSION_WEBP:
      return false;
    default:
      return true;  // ThunderScan, for one, reports success on a short strip
  }
}
