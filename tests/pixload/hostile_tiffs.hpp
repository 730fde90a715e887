// TIFF files built to hurt a reader, each with the request that reads it and the error it must
// end in: the hostile suite checks each fails clearly and loses nothing, and the thread-count
// table reads each with several numbers of threads.
#pragma once

#include <tiffio.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "hostile_tiff_makers.hpp"
#include "pixload_session.hpp"

namespace hostile {

using tiffx::rewriteTagEntry;
using tiffx::setTagCount;

// Where the directory at `ifd` keeps the offset of the next one.
inline std::uint64_t nextPointerAt(const std::filesystem::path& path, std::uint64_t ifd) {
  std::ifstream in(path, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(ifd));
  std::uint16_t n = 0;
  in.read(reinterpret_cast<char*>(&n), 2);
  return ifd + 2 + 12 * std::uint64_t{n};
}

inline void setLong(const std::filesystem::path& path, std::uint64_t at, std::uint32_t value) {
  std::uint8_t field[4];
  std::memcpy(field, &value, 4);
  tiffx::patchBytes(path, at, field);
}

inline std::vector<std::uint8_t> bytesOf(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline tiffx::Image grey(std::uint32_t width = 16, std::uint32_t length = 16) {
  tiffx::Image im;
  im.layout.width = width;
  im.layout.length = length;
  im.layout.rowsPerStrip = 4;
  return im;
}

inline tiffx::Image tiled() {
  tiffx::Image im = grey(32, 32);
  im.layout.rowsPerStrip.reset();
  im.layout.tileWidth = 16;
  im.layout.tileLength = 16;
  return im;
}

inline tiffx::Image palette() {
  tiffx::Image im = grey();
  im.layout.bits = 4;
  im.layout.photometric = PHOTOMETRIC_PALETTE;
  im.layout.colormap.assign(3 * 16, 0x1234);
  return im;
}

inline tiffx::Image rgb64() {
  tiffx::Image im = grey();
  im.layout.samples = 3;
  im.layout.bits = 64;
  im.layout.photometric = PHOTOMETRIC_RGB;
  im.layout.rowsPerStrip.reset();
  return im;
}

struct HostileCase {
  const char* name;
  std::function<tiffx::Written(const std::filesystem::path&)> make;  // writes the file, then breaks it
  std::function<pixtest::Request(const std::filesystem::path&, const tiffx::Written&)> ask;
  const char* identifier;
  // Also right on a machine that cannot give the declared output at all: the host refuses it.
  const char* orWithoutMemory = nullptr;
};

inline pixtest::Request first(const std::filesystem::path& p, const tiffx::Written&) { return {p}; }

inline const HostileCase kCases[] = {
    // Sizes whose products leave 32 or 64 bits.
    {"width and length of 2^32 - 1",
     [](const auto& p) {
       auto w = tiffx::writeTiff(p, grey());
       rewriteTagEntry(p, w.directoryOffsets[0], TIFFTAG_IMAGEWIDTH, TIFF_LONG, 1, 0xFFFFFFFFu);
       rewriteTagEntry(p, w.directoryOffsets[0], TIFFTAG_IMAGELENGTH, TIFF_LONG, 1, 0xFFFFFFFFu);
       return w;
     },
     first, "VELTRA:tiffgwutils:libtiffError"},
    {"one strip of 2^32 - 1 rows of 2^32 - 1 RGB pixels of 64 bits",
     [](const auto& p) {
       tiffx::Image im = rgb64();
       auto w = tiffx::writeTiff(p, im);
       rewriteTagEntry(p, w.directoryOffsets[0], TIFFTAG_IMAGEWIDTH, TIFF_LONG, 1, 0xFFFFFFFFu);
       rewriteTagEntry(p, w.directoryOffsets[0], TIFFTAG_IMAGELENGTH, TIFF_LONG, 1, 0xFFFFFFFFu);
       rewriteTagEntry(p, w.directoryOffsets[0], TIFFTAG_ROWSPERSTRIP, TIFF_LONG, 1, 0xFFFFFFFFu);
       return w;
     },
     first, "VELTRA:pictdata:pixload:unableToOpenFile"},
    {"a deflated strip declaring 4 GiB",
     [](const auto& p) {
       tiffx::Image im = grey();
       im.layout.rowsPerStrip.reset();
       im.layout.compression = COMPRESSION_ADOBE_DEFLATE;
       auto w = tiffx::writeTiff(p, im);
       rewriteTagEntry(p, w.directoryOffsets[0], TIFFTAG_STRIPBYTECOUNTS, TIFF_LONG, 1, 0xFFFFFFFFu);
       return w;
     },
     first, "VELTRA:pictdata:pixload:unableToReadFile"},
    {"tiles 2^31 pixels wide",
     [](const auto& p) {
       auto w = tiffx::writeTiff(p, tiled());
       rewriteTagEntry(p, w.directoryOffsets[0], TIFFTAG_TILEWIDTH, TIFF_LONG, 1, 0x80000000u);
       return w;
     },
     first, "VELTRA:pictdata:pixload:outOfMemory"},
    {"1024 strips of one row of 2^20 pixels of 2048 one-bit samples: a 2 TB result",
     [](const auto& p) {
       tiffx::Image im = grey(16, 1024);
       im.layout.bits = 1;
       im.layout.rowsPerStrip = 1;
       auto w = tiffx::writeTiff(p, im);
       rewriteTagEntry(p, w.directoryOffsets[0], TIFFTAG_IMAGEWIDTH, TIFF_LONG, 1, 1u << 20);
       rewriteTagEntry(p, w.directoryOffsets[0], TIFFTAG_SAMPLESPERPIXEL, TIFF_SHORT, 1, 2048);
       return w;
     },
     first, "VELTRA:hv:outOfMemory"},
    // Palettes whose ColorMap libtiff cannot hand over.
    {"4-bit palette without ColorMap",
     [](const auto& p) {
       auto w = tiffx::writeTiff(p, palette());
       tiffx::hideTag(p, w.directoryOffsets[0], TIFFTAG_COLORMAP);
       return w;
     },
     first, "VELTRA:tiffgwutils:libtiffError"},
    {"4-bit palette with a ColorMap one entry short",
     [](const auto& p) {
       auto w = tiffx::writeTiff(p, palette());
       setTagCount(p, w.directoryOffsets[0], TIFFTAG_COLORMAP, 3 * 16 - 1);
       return w;
     },
     first, "VELTRA:tiffgwutils:libtiffError"},
    // Offsets that lead nowhere.
    {"every strip past the end of the file",
     [](const auto& p) {
       auto w = tiffx::writeTiff(p, grey());
       for (std::uint32_t i = 0; i < 4; ++i) tiffx::makeChunkUnreadable(p, w.directoryOffsets[0], i);
       return w;
     },
     first, "VELTRA:pictdata:pixload:unableToReadFile"},
    // A few kilobytes declaring a 12,845,059 by 45 image of 25 planes, 14 GB of output, whose
    // strips hold the deflated data of 16 rows: none decodes, and a read that wrote anything for
    // them would fill the whole declared output.
    {"25 planes of one strip each declaring 12,845,059 rows that do not decode",
     [](const auto& p) {
       tiffx::Image im = grey(45, 16);
       im.layout.rowsPerStrip.reset();
       im.layout.samples = 25;
       im.layout.planar = PLANARCONFIG_SEPARATE;
       im.layout.extraSamples.assign(24, EXTRASAMPLE_UNSPECIFIED);
       im.layout.compression = COMPRESSION_ADOBE_DEFLATE;
       auto w = tiffx::writeTiff(p, im);
       rewriteTagEntry(p, w.directoryOffsets[0], TIFFTAG_IMAGELENGTH, TIFF_LONG, 1, 12845059u);
       rewriteTagEntry(p, w.directoryOffsets[0], TIFFTAG_ROWSPERSTRIP, TIFF_LONG, 1, 12845059u);
       return w;
     },
     first, "VELTRA:pictdata:pixload:unableToReadFile", "VELTRA:hv:outOfMemory"},
    {"first directory past the end of the file",
     [](const auto& p) {
       auto w = tiffx::writeTiff(p, grey());
       setLong(p, 4, 0x7FFFFFF0u);
       return w;
     },
     first, "VELTRA:tiffgwutils:libtiffError"},
    {"\"offset\" past the end of the file", [](const auto& p) { return tiffx::writeTiff(p, grey()); },
     [](const auto& p, const tiffx::Written&) {
       return pixtest::Request{p, 1, 1e9};
     },
     "VELTRA:tiffgwutils:libtiffError"},
    {"\"offset\" into the middle of a directory", [](const auto& p) { return tiffx::writeTiff(p, grey()); },
     [](const auto& p, const tiffx::Written& w) {
       return pixtest::Request{p, 1, w.directoryOffsets[0] + 7.0};
     },
     "VELTRA:tiffgwutils:libtiffError"},
    // A 1.4 KB bilevel file declaring 70 by 16,777,000 pixels in two strips whose bytes are not
    // in the file: each strip is judged once, not once for each of its 8 million scanlines.
    {"a bilevel image of 70 by 16,777,000 pixels in two strips past the end of the file", bilevelStripsPastTheEnd,
     first, "VELTRA:pictdata:pixload:unableToReadFile"},
    // A BigTIFF of 2^20 tiles of junk, of which a crop asks for one: the tile offsets are loaded
    // as the crop needs them, not copied whole into each decoding thread's handle.
    {"a BigTIFF of 2^20 deflated tiles of junk, a crop of one", [](const auto& p) { return manyJunkTiles(p, 1024); },
     [](const auto& p, const tiffx::Written&) {
       return pixtest::Request{p, 1, std::nullopt, pixtest::Region{{16, 1, 31}, {32, 1, 47}}};
     },
     "VELTRA:pictdata:pixload:unableToReadFile"},
    // A few kilobytes declaring a 30,000 by 30,000 image of half floats in two deflated strips
    // that do not decode: the patterns are widened as they are written, so nothing is written
    // or widened for them (no 1.8 GB array of patterns first).
    {"a 30,000 by 30,000 half-float image in two strips that do not decode",
     [](const auto& p) { return halfFloatsThatDoNotDecode(p); }, first, "VELTRA:pictdata:pixload:unableToReadFile",
     "VELTRA:hv:outOfMemory"},
    // Directory chains that loop.
    {"a directory pointing to itself",
     [](const auto& p) {
       auto w = tiffx::writeTiff(p, grey());
       setLong(p, nextPointerAt(p, w.directoryOffsets[0]), static_cast<std::uint32_t>(w.directoryOffsets[0]));
       return w;
     },
     [](const auto& p, const tiffx::Written&) {
       return pixtest::Request{p, 2};
     },
     "VELTRA:pictdata:pixload:invalidDirIndex"},
    {"a loop of three directories, the fifth asked for",
     [](const auto& p) {
       auto w = tiffx::writeTiff(p, std::vector<tiffx::Image>{grey(), grey(), grey()});
       setLong(p, nextPointerAt(p, w.directoryOffsets[2]), static_cast<std::uint32_t>(w.directoryOffsets[0]));
       return w;
     },
     [](const auto& p, const tiffx::Written&) {
       return pixtest::Request{p, 5};
     },
     "VELTRA:pictdata:pixload:invalidDirIndex"},
    {"a loop back to the second directory, the last index asked for",
     [](const auto& p) {
       auto w = tiffx::writeTiff(p, std::vector<tiffx::Image>{grey(), grey(), grey()});
       setLong(p, nextPointerAt(p, w.directoryOffsets[2]), static_cast<std::uint32_t>(w.directoryOffsets[1]));
       return w;
     },
     [](const auto& p, const tiffx::Written&) {
       return pixtest::Request{p, 65536};
     },
     "VELTRA:pictdata:pixload:invalidDirIndex"},
};

}  // namespace hostile
