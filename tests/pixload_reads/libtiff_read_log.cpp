// libtiff's read functions, defined here so that the module's calls land in this program first;
// each records its call while recording is on and then calls libtiff's own function.
#include "libtiff_read_log.hpp"

#include <dlfcn.h>
#include <sys/uio.h>
#include <tiffio.h>

#include <cstdlib>
#include <mutex>
#include <vector>

namespace readlog {
namespace {
std::mutex mutex;  // guards everything below
bool recording = false;
Log current;
std::size_t reads = 0;
std::function<void(std::size_t)> hook;
StripRanges ranges;
std::uint64_t generation = 0;  // of the current recording

// Per thread: inside one of libtiff's read calls (whose own reads of the file are part of it),
// and the strip its last read of its own fell in, in which recording.
thread_local int insideLibtiff = 0;
thread_local std::uint64_t lastGeneration = 0;
thread_local std::uint64_t lastStrip = UINT64_MAX;

struct InsideLibtiff {
  InsideLibtiff() { ++insideLibtiff; }
  ~InsideLibtiff() { --insideLibtiff; }
};

// libtiff's definition of `name`, found past this program.
template <typename Function>
Function* next(const char* name) {
  void* symbol = dlsym(RTLD_NEXT, name);
  if (!symbol) std::abort();
  return reinterpret_cast<Function*>(symbol);
}
}  // namespace

void start(StripRanges strips) {
  std::lock_guard lock(mutex);
  current = {};
  reads = 0;
  ranges = std::move(strips);
  ++generation;
  recording = true;
}

Log stop() {
  std::lock_guard lock(mutex);
  recording = false;
  return std::move(current);
}

void beforeEachRead(std::function<void(std::size_t)> before) {
  std::lock_guard lock(mutex);
  hook = std::move(before);
}

// Adds a read to the log with `add(current)` while recording, after the hook.
template <typename Add>
void note(Add&& add) {
  std::lock_guard lock(mutex);
  if (!recording) return;
  if (hook) hook(reads);
  ++reads;
  add(current);
}

// A positioned read the module made itself, of `length` bytes at `offset`: a read of the strip
// it starts in, and of every strip that starts inside it (one read of strips that follow each
// other in the file).
void noteOwnRead(std::uint64_t offset, std::uint64_t length) {
  std::vector<std::uint32_t> strips;
  {
    std::lock_guard lock(mutex);
    if (!recording || insideLibtiff) return;
    std::uint64_t strip = UINT64_MAX;
    for (std::size_t i = 0; i < ranges.offsets.size(); ++i) {
      if (offset >= ranges.offsets[i] && offset - ranges.offsets[i] < ranges.byteCounts[i]) strip = i;
    }
    if (strip == UINT64_MAX) return;
    strips.push_back(static_cast<std::uint32_t>(strip));
    for (std::size_t i = 0; i < ranges.offsets.size(); ++i) {
      if (i != strip && ranges.offsets[i] > offset && ranges.offsets[i] - offset < length) {
        strips.push_back(static_cast<std::uint32_t>(i));
      }
    }
    const bool one = strips.size() == 1;
    if (one && lastGeneration == generation && lastStrip == strip) return;  // the same read, row after row
    lastGeneration = generation;
    lastStrip = one ? strip : UINT64_MAX;  // a read of several strips is never continued row by row
  }
  for (std::uint32_t s : strips) note([&](Log& log) { log.strips.push_back(s); });
}

}  // namespace readlog

extern "C" {

tmsize_t TIFFReadEncodedStrip(TIFF* tif, uint32_t strip, void* buf, tmsize_t size) {
  static auto* real = readlog::next<tmsize_t(TIFF*, uint32_t, void*, tmsize_t)>("TIFFReadEncodedStrip");
  readlog::note([&](readlog::Log& log) { log.strips.push_back(strip); });
  const readlog::InsideLibtiff inside;
  return real(tif, strip, buf, size);
}

tmsize_t TIFFReadTile(TIFF* tif, void* buf, uint32_t x, uint32_t y, uint32_t z, uint16_t s) {
  static auto* real = readlog::next<tmsize_t(TIFF*, void*, uint32_t, uint32_t, uint32_t, uint16_t)>("TIFFReadTile");
  readlog::note([&](readlog::Log& log) { log.tiles.push_back({x, y, s}); });
  const readlog::InsideLibtiff inside;
  return real(tif, buf, x, y, z, s);
}

int TIFFReadRGBAStrip(TIFF* tif, uint32_t row, uint32_t* raster) {
  static auto* real = readlog::next<int(TIFF*, uint32_t, uint32_t*)>("TIFFReadRGBAStrip");
  readlog::note([&](readlog::Log& log) { log.rgbaStrips.push_back(row); });
  const readlog::InsideLibtiff inside;
  return real(tif, row, raster);
}

int TIFFReadRGBATile(TIFF* tif, uint32_t x, uint32_t y, uint32_t* raster) {
  static auto* real = readlog::next<int(TIFF*, uint32_t, uint32_t, uint32_t*)>("TIFFReadRGBATile");
  readlog::note([&](readlog::Log& log) { log.rgbaTiles.push_back({x, y}); });
  const readlog::InsideLibtiff inside;
  return real(tif, x, y, raster);
}

int TIFFReadScanline(TIFF* tif, void* buf, uint32_t row, uint16_t sample) {
  static auto* real = readlog::next<int(TIFF*, void*, uint32_t, uint16_t)>("TIFFReadScanline");
  readlog::note([&](readlog::Log& log) { log.scanlines.push_back(row); });
  const readlog::InsideLibtiff inside;
  return real(tif, buf, row, sample);
}

// The module reads the region's rows of uncompressed strips itself, through preadv.
ssize_t preadv(int fd, const struct iovec* iov, int count, off_t offset) {
  static auto* real = readlog::next<ssize_t(int, const struct iovec*, int, off_t)>("preadv");
  std::uint64_t length = 0;
  for (int i = 0; i < count; ++i) length += iov[i].iov_len;
  readlog::noteOwnRead(static_cast<std::uint64_t>(offset), length);
  return real(fd, iov, count, offset);
}

}  // extern "C"
