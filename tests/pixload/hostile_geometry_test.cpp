// Tag values libtiff accepts but that do not describe a readable image: tiles of no size,
// tiles or strips far larger than the data behind them, buffers too large to exist. Each ends
// in a clear error, with nothing leaked and no memory spent on the claimed sizes.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <tiffio.h>

#include "pixload_session.hpp"

// Allocation failures must come back to the code that asked, here as everywhere.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

namespace {

class HostileGeometry : public vtest::HostTest {
 protected:
  vtest::TempDir dir;
};

long peakResidentKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

tiffx::Image tiledRgb() {
  tiffx::Image image;
  image.layout.width = 100;
  image.layout.length = 100;
  image.layout.tileWidth = 64;
  image.layout.tileLength = 64;
  image.layout.samples = 3;
  image.layout.photometric = PHOTOMETRIC_RGB;
  return image;
}

TEST_F(HostileGeometry, TilesOfNoSizeAreRefused) {
  for (std::uint16_t tag : {TIFFTAG_TILEWIDTH, TIFFTAG_TILELENGTH}) {
    const auto path = dir / "empty-tiles.tif";
    const auto written = tiffx::writeTiff(path, tiledRgb());
    tiffx::setTagValue(path, written.directoryOffsets[0], tag, 0);
    const qrfl::HostError e = pixtest::readError({path});
    EXPECT_FALSE(e.identifier.empty()) << e.message;
  }
}

// A tile claimed to be 65520 by 4096 pixels over 64-by-64 stored tiles: about 800 MB that
// libtiff would decode into, none of which may be spent before data arrives.
TEST_F(HostileGeometry, ClaimedTileLargerThanItsDataCostsNoMemory) {
  for (std::uint16_t planar : {1, 2}) {
    tiffx::Image image = tiledRgb();
    image.layout.planar = planar;
    const auto path = dir / "huge-tiles.tif";
    const auto written = tiffx::writeTiff(path, image);
    tiffx::setTagValue(path, written.directoryOffsets[0], TIFFTAG_TILEWIDTH, 65520);
    tiffx::setTagValue(path, written.directoryOffsets[0], TIFFTAG_TILELENGTH, 4096);
    const long before = peakResidentKiB();
    const qrfl::HostError e = pixtest::readError({path});
    EXPECT_EQ(e.identifier, "VELTRA:pictdata:pixload:unableToReadFile") << e.message;
    EXPECT_LT(peakResidentKiB() - before, 256 * 1024);
  }
}

// Rows of 2^32 - 1 pixels of three 64-bit samples: a strip buffer of about 100 GB cannot exist.
TEST_F(HostileGeometry, StripBufferTooLargeToExist) {
  for (std::uint16_t planar : {1, 2}) {
    tiffx::Image image;
    image.layout.width = 70000;  // wide enough for libtiff to store ImageWidth as a LONG
    image.layout.length = 1;
    image.layout.samples = 3;
    image.layout.bits = 64;
    image.layout.photometric = PHOTOMETRIC_RGB;
    image.layout.planar = planar;
    const auto path = dir / "wide.tif";
    const auto written = tiffx::writeTiff(path, image);
    tiffx::setTagValue(path, written.directoryOffsets[0], TIFFTAG_IMAGEWIDTH, 0xFFFFFFFFu);
    const qrfl::HostError e = pixtest::readError(path, pixtest::Region{{}, {0, 1, 9}});
    if (planar == 1) {
      // The contiguous typed walk names the file whose buffer failed.
      EXPECT_EQ(e.identifier, "VELTRA:pictdata:pixload:outOfMemory") << e.message;
      ASSERT_EQ(e.arguments.size(), 1U);
      EXPECT_EQ(std::get<std::u16string>(e.arguments[0]), u"wide.tif");
    } else {
      // The other walks let the allocation failure reach the host as it is.
      EXPECT_FALSE(e.message.empty());
    }
  }
}

}  // namespace
