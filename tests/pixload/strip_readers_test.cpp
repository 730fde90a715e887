// The strip readers through the host: every accepted bit depth and sample format, contiguous and
// separate planes, one strip or many, read whole and as strided regions, all checked against the
// samples the fixture wrote; unreadable strips read as zeros.
#include <gtest/gtest.h>
#include <tiffio.h>

#include "pixload_session.hpp"

namespace {

using pixtest::Axis;
using pixtest::kInf;
using pixtest::matchesFixture;
using pixtest::readImage;
using pixtest::Region;

class StripReaders : public vtest::HostTest {
 protected:
  vtest::TempDir dir;
};

tiffx::Image stripImage(std::uint16_t bits, std::uint16_t format, std::uint16_t samples, std::uint16_t planar,
                        std::optional<std::uint32_t> rowsPerStrip) {
  tiffx::Image image;
  image.layout.width = 13;  // odd: rows of packed widths end in padding bits
  image.layout.length = 11;
  image.layout.bits = bits;
  image.layout.sampleFormat = format;
  image.layout.samples = samples;
  image.layout.photometric = samples == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
  image.layout.planar = planar;
  image.layout.rowsPerStrip = rowsPerStrip;
  return image;
}

// Regions every layout is read with: the whole image, steps on both axes, bounded and infinite
// stops, a stop past the extent, start equal to stop, a step larger than the image.
const std::vector<Region> kRegions = {
    {}, {{1, 3, 9}, {2, 2, kInf}}, {{10, 1, 10}, {12, 1, 12}}, {{0, 4, 1000}, {3, 5, 11}}, {{2, 100, kInf}, {0, 1, 5}},
};

TEST_F(StripReaders, EveryDepthFormatAndLayoutReadsTheWrittenSamples) {
  for (std::uint16_t bits : {1, 2, 4, 8, 12, 16, 24, 32, 64}) {
    for (std::uint16_t format : {1, 2, 3, 4}) {
      for (std::uint16_t samples : {1, 3}) {
        for (std::uint16_t planar : {1, 2}) {
          for (auto rowsPerStrip : {std::optional<std::uint32_t>{}, std::optional<std::uint32_t>{4}}) {
            const tiffx::Image image = stripImage(bits, format, samples, planar, rowsPerStrip);
            const auto path = dir / "strips.tif";
            tiffx::writeTiff(path, image);
            for (const Region& region : kRegions) {
              const hvArrayPtr result = readImage(path, region);
              EXPECT_TRUE(matchesFixture(result.get(), image, region))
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

// One row per strip, and compressed strips, walk the same way.
TEST_F(StripReaders, RowPerStripAndCompressedStripsReadTheSameSamples) {
  for (std::uint16_t compression :
       {COMPRESSION_NONE, COMPRESSION_LZW, COMPRESSION_ADOBE_DEFLATE, COMPRESSION_PACKBITS}) {
    for (std::uint16_t bits : {4, 8, 16}) {
      for (std::uint16_t planar : {1, 2}) {
        tiffx::Image image = stripImage(bits, 1, 3, planar, 1);
        image.layout.compression = compression;
        const auto path = dir / "rows.tif";
        tiffx::writeTiff(path, image);
        for (const Region& region : kRegions) {
          EXPECT_TRUE(matchesFixture(readImage(path, region).get(), image, region)) << pixtest::describe(image.layout);
        }
      }
    }
  }
}

// Planes larger than the caches are written another way; the samples must not notice. The
// 16-bit image is one uncompressed strip, which libtiff presents as many smaller ones.
TEST_F(StripReaders, LargeImagesReadTheWrittenSamples) {
  for (std::uint16_t bits : {8, 16}) {
    tiffx::Image image = stripImage(bits, 1, 1, 1, bits == 8 ? std::optional<std::uint32_t>{64} : std::nullopt);
    image.layout.width = 2900;
    image.layout.length = bits == 8 ? 2900 : 1500;
    const auto path = dir / "large.tif";
    tiffx::writeTiff(path, image);
    for (const Region& region : {Region{}, Region{{7, 1, kInf}, {3, 1, kInf}}}) {
      EXPECT_TRUE(matchesFixture(readImage(path, region).get(), image, region)) << pixtest::describe(image.layout);
    }
  }
}

// Twelve ones in a signed 12-bit field are 4095, not -1: the field's bits are stored as they are.
TEST_F(StripReaders, PackedSignedFieldsAreNotSignExtended) {
  tiffx::Image image = stripImage(12, SAMPLEFORMAT_INT, 1, 1, std::nullopt);
  image.pixels = [](std::uint32_t, std::uint32_t, std::uint16_t) { return std::uint64_t{0xfff}; };
  const auto path = dir / "ones.tif";
  tiffx::writeTiff(path, image);
  const hvArrayPtr result = readImage(path);
  ASSERT_EQ(hvGetClassID(result.get()), hvINT16_CLASS);
  EXPECT_EQ(static_cast<const std::int16_t*>(hvGetData(result.get()))[0], 4095);
}

// Rows of an unreadable strip are 0 and everything else is read; in an unpacked separate-plane
// image the strip holding the first region row decides for its whole plane.
TEST_F(StripReaders, UnreadableStripsReadAsZeros) {
  struct Case {
    std::uint16_t bits;
    std::uint16_t planar;
    std::uint32_t brokenStrip;  // libtiff's strip number: plane * stripsPerPlane + strip
    Region region;
    // Whether sample (row, col, s) of the image must read as 0.
    std::function<bool(std::uint32_t row, std::uint16_t s)> zero;
  };
  // 11 rows in strips of 4: strips 0..2 per plane.
  const std::vector<Case> cases = {
      {8, 1, 1, {}, [](std::uint32_t row, std::uint16_t) { return row >= 4 && row < 8; }},
      {16, 2, 4, {}, [](std::uint32_t row, std::uint16_t s) { return s == 1 && row >= 4 && row < 8; }},
      {4, 1, 2, {{1, 2, kInf}, {}}, [](std::uint32_t row, std::uint16_t) { return row >= 8; }},
      {4, 2, 5, {{1, 1, kInf}, {}}, [](std::uint32_t row, std::uint16_t s) { return s == 1 && row >= 8; }},
      {4, 2, 3, {{1, 1, kInf}, {}}, [](std::uint32_t, std::uint16_t s) { return s == 1; }},
      {12, 1, 0, {{2, 3, kInf}, {1, 2, kInf}}, [](std::uint32_t row, std::uint16_t) { return row < 4; }},
  };
  for (const Case& c : cases) {
    tiffx::Image image = stripImage(c.bits, 1, 3, c.planar, 4);
    const auto path = dir / "broken.tif";
    const auto written = tiffx::writeTiff(path, image);
    tiffx::makeChunkUnreadable(path, written.directoryOffsets[0], c.brokenStrip);
    tiffx::Image expected = image;
    expected.pixels = [&](std::uint32_t row, std::uint32_t col, std::uint16_t s) {
      return c.zero(row, s) ? 0 : image.sample(row, col, s);
    };
    EXPECT_TRUE(matchesFixture(readImage(path, c.region).get(), expected, c.region))
        << pixtest::describe(image.layout) << " broken strip " << c.brokenStrip;
  }
}

TEST_F(StripReaders, NoReadableStripIsAnError) {
  for (std::uint16_t bits : {1, 4, 8, 16}) {
    for (std::uint16_t planar : {1, 2}) {
      for (const Region& region : {Region{}, Region{{1, 2, kInf}, {1, 3, kInf}}}) {
        tiffx::Image image = stripImage(bits, 1, bits == 1 ? 1 : 3, planar, 4);
        const auto path = dir / "unreadable.tif";
        const auto written = tiffx::writeTiff(path, image);
        const auto chunks = tiffx::chunksOf(path, written.directoryOffsets[0]);
        for (std::uint32_t i = 0; i < chunks.offsets.size(); ++i) {
          tiffx::makeChunkUnreadable(path, written.directoryOffsets[0], i);
        }
        const qrfl::HostError e = pixtest::readError(path, region);
        EXPECT_EQ(e.identifier, "VELTRA:pictdata:pixload:unableToReadFile") << pixtest::describe(image.layout);
        ASSERT_EQ(e.arguments.size(), 2U);
        EXPECT_EQ(std::get<std::u16string>(e.arguments[0]), u"unreadable.tif");
        EXPECT_EQ(std::get<std::string>(e.arguments[1]), "strips");
      }
    }
  }
}

}  // namespace
