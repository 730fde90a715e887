// The tile readers through the host: every accepted bit depth in both planar configurations,
// tiles that do not divide the image, regions inside one tile and with steps larger than a
// tile, unreadable tiles, and tile geometry libtiff accepts but the TIFF rules do not.
#include <gtest/gtest.h>
#include <tiffio.h>

#include "pixload_session.hpp"

namespace {

using pixtest::kInf;
using pixtest::matchesFixture;
using pixtest::readImage;
using pixtest::Region;

class TileReaders : public vtest::HostTest {
 protected:
  vtest::TempDir dir;
};

tiffx::Image tileImage(std::uint16_t bits, std::uint16_t format, std::uint16_t samples, std::uint16_t planar) {
  tiffx::Image image;
  image.layout.width = 100;
  image.layout.length = 100;
  image.layout.tileWidth = 64;
  image.layout.tileLength = 64;
  image.layout.bits = bits;
  image.layout.sampleFormat = format;
  image.layout.samples = samples;
  image.layout.photometric = samples == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
  image.layout.planar = planar;
  return image;
}

const std::vector<Region> kRegions = {
    {},                              // four tiles, edge tiles cut at the image
    {{70, 1, 80}, {65, 2, 90}},      // inside one tile
    {{3, 70, kInf}, {5, 65, kInf}},  // steps larger than a tile
    {{63, 1, 64}, {60, 3, 70}},      // across tile borders
    {{99, 1, 99}, {0, 33, kInf}},    // the last row only
};

TEST_F(TileReaders, EveryDepthAndPlanarConfigurationReadsTheWrittenSamples) {
  for (std::uint16_t bits : {1, 4, 8, 12, 16, 32, 64}) {
    for (std::uint16_t format : {1, 2, 3}) {
      for (std::uint16_t samples : {1, 3}) {
        for (std::uint16_t planar : {1, 2}) {
          for (std::uint16_t compression : {COMPRESSION_NONE, COMPRESSION_ADOBE_DEFLATE}) {
            tiffx::Image image = tileImage(bits, format, samples, planar);
            image.layout.compression = compression;
            const auto path = dir / "tiles.tif";
            tiffx::writeTiff(path, image);
            for (const Region& region : kRegions) {
              EXPECT_TRUE(matchesFixture(readImage(path, region).get(), image, region))
                  << pixtest::describe(image.layout) << " rows " << region.rows.start << ":" << region.rows.incr << ":"
                  << region.rows.stop << " cols " << region.cols.start << ":" << region.cols.incr << ":"
                  << region.cols.stop;
            }
          }
        }
      }
    }
  }
}

// 130 by 40 pixels in 64 by 64 tiles: three tiles in one row; the middle one is unreadable.
TEST_F(TileReaders, AnUnreadableTileReadsAsZeros) {
  for (std::uint16_t bits : {4, 8, 16}) {
    for (std::uint16_t planar : {1, 2}) {
      tiffx::Image image = tileImage(bits, 1, 3, planar);
      image.layout.width = 130;
      image.layout.length = 40;
      const auto path = dir / "broken.tif";
      const auto written = tiffx::writeTiff(path, image);
      // Separate planes: tile 1 of each plane.
      for (std::uint32_t plane = 0; plane < (planar == 2 ? 3U : 1U); ++plane) {
        tiffx::makeChunkUnreadable(path, written.directoryOffsets[0], plane * 3 + 1);
      }
      tiffx::Image expected = image;
      expected.pixels = [&](std::uint32_t row, std::uint32_t col, std::uint16_t s) {
        return col >= 64 && col < 128 ? 0 : image.sample(row, col, s);
      };
      for (const Region& region : {Region{}, Region{{1, 3, kInf}, {2, 5, kInf}}}) {
        EXPECT_TRUE(matchesFixture(readImage(path, region).get(), expected, region)) << pixtest::describe(image.layout);
      }
    }
  }
}

TEST_F(TileReaders, NoReadableTileIsAnError) {
  for (std::uint16_t bits : {1, 8}) {
    for (std::uint16_t planar : {1, 2}) {
      tiffx::Image image = tileImage(bits, 1, 3, planar);
      const auto path = dir / "unreadable.tif";
      const auto written = tiffx::writeTiff(path, image);
      const auto chunks = tiffx::chunksOf(path, written.directoryOffsets[0]);
      for (std::uint32_t i = 0; i < chunks.offsets.size(); ++i) {
        tiffx::makeChunkUnreadable(path, written.directoryOffsets[0], i);
      }
      const qrfl::HostError e = pixtest::readError(path, Region{{1, 2, kInf}, {1, 1, kInf}});
      EXPECT_EQ(e.identifier, "VELTRA:pictdata:pixload:unableToReadFile");
      ASSERT_EQ(e.arguments.size(), 2U);
      EXPECT_EQ(std::get<std::u16string>(e.arguments[0]), u"unreadable.tif");
      EXPECT_EQ(std::get<std::string>(e.arguments[1]), "tiles");
    }
  }
}

// libtiff reads tile widths that are not a multiple of 16 (with a warning) and starts every tile
// row on a byte; a one-bit image 12 pixels wide in 12-pixel tiles must read by those rows.
TEST_F(TileReaders, NonstandardTileWidthFollowsLibtiffsRowLayout) {
  tiffx::Image image = tileImage(1, 1, 1, 1);
  image.layout.width = 12;
  image.layout.length = 20;
  image.layout.tileWidth = 16;
  image.layout.tileLength = 16;
  const auto path = dir / "narrow.tif";
  const auto written = tiffx::writeTiff(path, image);
  // A 16-pixel one-bit row and a 12-pixel one both take two bytes: the stored tiles stay valid.
  tiffx::setTagValue(path, written.directoryOffsets[0], TIFFTAG_TILEWIDTH, 12);
  for (const Region& region : {Region{}, Region{{1, 3, kInf}, {1, 2, kInf}}}) {
    EXPECT_TRUE(matchesFixture(readImage(path, region).get(), image, region));
  }
}

}  // namespace
