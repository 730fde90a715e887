// Which strips, tiles and scanlines each reader asks libtiff for: strips without a region row
// and tiles outside the region's ranges are never read, every other one exactly once (per
// plane), and the bilevel fast path reads by scanline.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <set>

#include "libtiff_read_log.hpp"
#include "pixload_session.hpp"

namespace {

using pixtest::kInf;
using pixtest::Region;

class ReadCounts : public vtest::HostTest {
 protected:
  vtest::TempDir dir;

  // Reads `region` of `image` with the log on; checks the result too.
  readlog::Log readLogged(const tiffx::Image& image, const Region& region) {
    const auto path = dir / "logged.tif";
    const auto written = tiffx::writeTiff(path, image);
    const tiffx::Chunks chunks = tiffx::chunksOf(path, written.directoryOffsets[0]);
    readlog::start({chunks.offsets, chunks.byteCounts});
    const hvArrayPtr result = pixtest::readImage(path, region);
    readlog::Log log = readlog::stop();
    if (image.layout.photometric != PHOTOMETRIC_YCBCR) {
      EXPECT_TRUE(pixtest::matchesFixture(result.get(), image, region));
    } else {
      EXPECT_TRUE(result);
    }
    return log;
  }
};

// The strip numbers (plane-major, as libtiff numbers them) a region's rows fall in.
std::vector<std::uint32_t> stripsOfRows(const Region& region, std::uint32_t length, std::uint32_t rowsPerStrip,
                                        std::uint16_t planes) {
  const std::uint32_t perPlane = (length + rowsPerStrip - 1) / rowsPerStrip;
  std::vector<std::uint32_t> strips;
  for (std::uint16_t s = 0; s < planes; ++s) {
    std::set<std::uint32_t> seen;
    for (std::uint32_t row : pixtest::lattice(region.rows, length)) seen.insert(row / rowsPerStrip + s * perPlane);
    strips.insert(strips.end(), seen.begin(), seen.end());
  }
  return strips;
}

std::vector<std::uint32_t> sorted(std::vector<std::uint32_t> v) {
  std::sort(v.begin(), v.end());
  return v;
}

tiffx::Image stripImage(std::uint16_t bits, std::uint16_t planar) {
  tiffx::Image image;
  image.layout.width = 20;
  image.layout.length = 40;
  image.layout.rowsPerStrip = 4;
  image.layout.bits = bits;
  image.layout.samples = 3;
  image.layout.photometric = PHOTOMETRIC_RGB;
  image.layout.planar = planar;
  return image;
}

TEST_F(ReadCounts, StripsWithoutARegionRowAreNeverRead) {
  const std::vector<Region> regions = {
      {{0, 8, kInf}, {}},          // rows 0, 8, 16...: every other strip
      {{5, 3, 30}, {1, 7, kInf}},  // several region rows in some strips
      {{13, 1, 13}, {}},           // one row
      {{6, 1, 21}, {3, 1, 12}},    // a crop: rows 6 to 21 lie in strips 1 to 5
      {{2, 100, kInf}, {}},        // a step longer than the image
  };
  for (std::uint16_t bits : {8, 16, 4}) {
    for (std::uint16_t planar : {1, 2}) {
      for (const Region& region : regions) {
        const readlog::Log log = readLogged(stripImage(bits, planar), region);
        EXPECT_EQ(sorted(log.strips), stripsOfRows(region, 40, 4, planar == 2 ? 3 : 1))
            << "bits " << bits << " planar " << planar << " rows " << region.rows.start << ":" << region.rows.incr;
        EXPECT_TRUE(log.scanlines.empty());
      }
    }
  }
}

TEST_F(ReadCounts, TilesOutsideTheRegionsRangesAreNeverRead) {
  struct Case {
    Region region;
    std::vector<std::array<std::uint32_t, 2>> tiles;  // x, y of every tile to read, in order
  };
  const std::vector<Case> cases = {
      {{}, {{0, 0}, {64, 0}, {0, 64}, {64, 64}}},
      {{{10, 1, 20}, {70, 1, 80}}, {{64, 0}}},           // inside one tile
      {{{0, 1, 10}, {5, 65, kInf}}, {{0, 0}, {64, 0}}},  // a step longer than a tile
      {{{70, 1, 99}, {0, 1, 63}}, {{0, 64}}},
  };
  for (std::uint16_t bits : {8, 4}) {
    for (std::uint16_t planar : {1, 2}) {
      tiffx::Image image;
      image.layout.width = 100;
      image.layout.length = 100;
      image.layout.tileWidth = 64;
      image.layout.tileLength = 64;
      image.layout.bits = bits;
      image.layout.samples = 3;
      image.layout.photometric = PHOTOMETRIC_RGB;
      image.layout.planar = planar;
      for (const Case& c : cases) {
        std::vector<std::array<std::uint32_t, 3>> expected;
        for (auto [x, y] : c.tiles) {
          for (std::uint32_t s = 0; s < (planar == 2 ? 3U : 1U); ++s) expected.push_back({x, y, s});
        }
        EXPECT_EQ(readLogged(image, c.region).tiles, expected) << "bits " << bits << " planar " << planar;
      }
    }
  }
}

TEST_F(ReadCounts, RgbaReadersConvertEachNeededStripOrTileOnce) {
  tiffx::Image image;
  image.layout.width = 96;
  image.layout.length = 64;
  image.layout.samples = 3;
  image.layout.photometric = PHOTOMETRIC_YCBCR;
  image.layout.compression = COMPRESSION_JPEG;
  tiffx::Image stripped = image;
  stripped.layout.rowsPerStrip = 16;
  EXPECT_EQ(readLogged(stripped, {{1, 3, 40}, {}}).rgbaStrips, (std::vector<std::uint32_t>{0, 16, 32}));
  EXPECT_EQ(readLogged(stripped, {{40, 50, kInf}, {}}).rgbaStrips, (std::vector<std::uint32_t>{32}));
  tiffx::Image tiled = image;
  tiled.layout.tileWidth = 32;
  tiled.layout.tileLength = 32;
  // JPEG tiles are decoded as libjpeg's RGB, the colour mode the RGBA interface would set.
  const readlog::Log jpeg = readLogged(tiled, {{40, 1, 50}, {10, 1, 40}});
  EXPECT_TRUE(jpeg.rgbaTiles.empty());
  EXPECT_EQ(jpeg.tiles, (std::vector<std::array<std::uint32_t, 3>>{{0, 32, 0}, {32, 32, 0}}));
  tiled.layout.compression = COMPRESSION_NONE;
  tiled.layout.moreTags = [](TIFF* t) { TIFFSetField(t, TIFFTAG_YCBCRSUBSAMPLING, 1, 1); };
  EXPECT_EQ(readLogged(tiled, {{40, 1, 50}, {10, 1, 40}}).rgbaTiles,
            (std::vector<std::array<std::uint32_t, 2>>{{0, 32}, {32, 32}}));
}

TEST_F(ReadCounts, BilevelWholeImageReadsByScanline) {
  tiffx::Image image;
  image.layout.width = 30;
  image.layout.length = 12;
  image.layout.bits = 1;
  image.layout.rowsPerStrip = 5;
  const readlog::Log whole = readLogged(image, {});
  EXPECT_EQ(whole.scanlines.size(), 12U);
  EXPECT_TRUE(std::is_sorted(whole.scanlines.begin(), whole.scanlines.end()));
  const readlog::Log region = readLogged(image, {{}, {0, 1, 28}});
  EXPECT_TRUE(region.scanlines.empty());
  EXPECT_EQ(region.strips, (std::vector<std::uint32_t>{0, 1, 2}));
}

}  // namespace
