// One-bit images through the host: read whole (the scanline fast path), one column short and at
// step 2 (the unpacking walk), all giving the written bits on their grids; a set bit is true
// whatever the photometric interpretation; unreadable scanlines stay false.
#include <gtest/gtest.h>
#include <tiffio.h>

#include "pixload_session.hpp"

namespace {

using pixtest::kInf;
using pixtest::matchesFixture;
using pixtest::readImage;
using pixtest::Region;

// Writes small one-bit TIFFs, reads them back through the host and compares the result with the
// image description that produced the file. Intact files are read under three regions. Damaged
// files are broken after writing, at the directory offset the writer reported: one lost strip
// costs only its own row, while losing every strip raises an error.
class Bilevel : public vtest::HostTest {
 protected:
  vtest::TempDir dir;
};

tiffx::Image bilevelImage(std::uint32_t width, std::uint32_t length, std::uint16_t photometric,
                          std::uint16_t compression, std::uint32_t rowsPerStrip) {
  tiffx::Image image;
  image.layout.width = width;
  image.layout.length = length;
  image.layout.bits = 1;
  image.layout.photometric = photometric;
  image.layout.compression = compression;
  image.layout.rowsPerStrip = rowsPerStrip;
  return image;
}

TEST_F(Bilevel, WholeImageAndUnpackedRegionsAgreeWithTheWrittenBits) {
  // Widths 10 and 37 leave 2 and 5 used bits in a row's last byte; 16 fills its bytes exactly.
  for (std::uint32_t width : {10U, 16U, 37U}) {
    for (std::uint16_t photometric : {PHOTOMETRIC_MINISWHITE, PHOTOMETRIC_MINISBLACK}) {
      for (std::uint16_t compression : {COMPRESSION_NONE, COMPRESSION_CCITTFAX4, COMPRESSION_PACKBITS}) {
        const tiffx::Image image = bilevelImage(width, 29, photometric, compression, 8);
        const auto path = dir / "bilevel.tif";
        tiffx::writeTiff(path, image);
        // The stop is inclusive: at width 10 this reads columns 0 to 8, nine of the ten.
        const Region oneColumnShort{{}, {0, 1, static_cast<double>(width - 2)}};
        // At width 37 this takes columns 0, 2, up to 36, so 19 of them, and 15 of the 29 rows.
        const Region everyOther{{0, 2, kInf}, {0, 2, kInf}};
        for (const Region& region : {Region{}, oneColumnShort, everyOther}) {
          const hvArrayPtr result = readImage(path, region);
          EXPECT_TRUE(matchesFixture(result.get(), image, region)) << pixtest::describe(image.layout);
        }
      }
    }
  }
}

TEST_F(Bilevel, UnreadableScanlinesStayFalse) {
  // With one row per strip, breaking strip 3 below loses exactly row 3.
  const tiffx::Image image = bilevelImage(21, 12, PHOTOMETRIC_MINISWHITE, COMPRESSION_NONE, 1);
  const auto path = dir / "broken.tif";
  const auto written = tiffx::writeTiff(path, image);
  tiffx::makeChunkUnreadable(path, written.directoryOffsets[0], 3);
  tiffx::Image expected = image;
  expected.pixels = [&](std::uint32_t row, std::uint32_t col, std::uint16_t s) {
    return row == 3 ? 0 : image.sample(row, col, s);
  };
  EXPECT_TRUE(matchesFixture(readImage(path).get(), expected));
}

TEST_F(Bilevel, NoReadableScanlineIsAnError) {
  const tiffx::Image image = bilevelImage(21, 12, PHOTOMETRIC_MINISWHITE, COMPRESSION_NONE, 4);
  const auto path = dir / "unreadable.tif";
  const auto written = tiffx::writeTiff(path, image);
  // Twelve rows at four per strip make three strips, so this loop breaks them all.
  for (std::uint32_t i = 0; i < 3; ++i) tiffx::makeChunkUnreadable(path, written.directoryOffsets[0], i);
  const qrfl::HostError e = pixtest::readError({path});
  EXPECT_EQ(e.identifier, "VELTRA:pictdata:pixload:unableToReadFile");
  // Fatal on a mismatch, so the indexing below never runs past the end.
  ASSERT_EQ(e.arguments.size(), 2U);
  // The message carries the bare file name, not the full path passed in.
  EXPECT_EQ(std::get<std::u16string>(e.arguments[0]), u"unreadable.tif");
  EXPECT_EQ(std::get<std::string>(e.arguments[1]), "strips");
}

}  // namespace
