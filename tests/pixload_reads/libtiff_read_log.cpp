// libtiff's read functions, defined here so that the module's calls land in this program first;
// each records its call while recording is on and then calls libtiff's own function.
#include "libtiff_read_log.hpp"

#include <dlfcn.h>
#include <tiffio.h>

#include <cstdlib>

namespace readlog {
namespace {
bool recording = false;
Log current;

// libtiff's definition of `name`, found past this program.
template <typename Function>
Function* next(const char* name) {
  void* symbol = dlsym(RTLD_NEXT, name);
  if (!symbol) std::abort();
  return reinterpret_cast<Function*>(symbol);
}
}  // namespace

void start() {
  current = {};
  recording = true;
}

Log stop() {
  recording = false;
  return std::move(current);
}

}  // namespace readlog

extern "C" {

tmsize_t TIFFReadEncodedStrip(TIFF* tif, uint32_t strip, void* buf, tmsize_t size) {
  static auto* real = readlog::next<tmsize_t(TIFF*, uint32_t, void*, tmsize_t)>("TIFFReadEncodedStrip");
  if (readlog::recording) readlog::current.strips.push_back(strip);
  return real(tif, strip, buf, size);
}

tmsize_t TIFFReadTile(TIFF* tif, void* buf, uint32_t x, uint32_t y, uint32_t z, uint16_t s) {
  static auto* real = readlog::next<tmsize_t(TIFF*, void*, uint32_t, uint32_t, uint32_t, uint16_t)>("TIFFReadTile");
  if (readlog::recording) readlog::current.tiles.push_back({x, y, s});
  return real(tif, buf, x, y, z, s);
}

int TIFFReadRGBAStrip(TIFF* tif, uint32_t row, uint32_t* raster) {
  static auto* real = readlog::next<int(TIFF*, uint32_t, uint32_t*)>("TIFFReadRGBAStrip");
  if (readlog::recording) readlog::current.rgbaStrips.push_back(row);
  return real(tif, row, raster);
}

int TIFFReadRGBATile(TIFF* tif, uint32_t x, uint32_t y, uint32_t* raster) {
  static auto* real = readlog::next<int(TIFF*, uint32_t, uint32_t, uint32_t*)>("TIFFReadRGBATile");
  if (readlog::recording) readlog::current.rgbaTiles.push_back({x, y});
  return real(tif, x, y, raster);
}

int TIFFReadScanline(TIFF* tif, void* buf, uint32_t row, uint16_t sample) {
  static auto* real = readlog::next<int(TIFF*, void*, uint32_t, uint16_t)>("TIFFReadScanline");
  if (readlog::recording) readlog::current.scanlines.push_back(row);
  return real(tif, buf, row, sample);
}

}  // extern "C"
