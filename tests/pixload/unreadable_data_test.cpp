// Reads that report what happened: a file whose strips, tiles or scanlines cannot all be read
// still reads, with zeros where data is missing, and warns under its own identifier how many of
// how many could not be read and libtiff's first reason. A palette image behaves like any other:
// an error the readers dealt with does not fail the colormap afterwards.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <functional>
#include <string>
#include <variant>

#include "pixload_session.hpp"

namespace {

// Writes small TIFF files, damages chosen chunks in them and checks both the pixels and the
// warning that come back. Each table entry supplies the image, the damage and the outcome expected
// from it: the counts, their unit, the samples lost and part of the reason. The parameterised test
// runs every entry damaged; a plain test runs the same entries undamaged, so a warning can be put
// down to the damage alone.
constexpr const char* kUnreadable = "VELTRA:pictdata:pixload:unreadableData";

// The damage runs after writing because it needs the offsets that writing returns. The counts are
// in the entry's unit, and zero must describe exactly the pixels the damage destroys.
struct Case {
  const char* name;
  std::function<tiffx::Image()> image;
  // Breaks the written file.
  std::function<void(const std::filesystem::path&, const tiffx::Written&)> damage;
  std::uint64_t unread, total;
  const char* unit;
  // Whether sample (row, col, s) must read as 0.
  std::function<bool(std::uint32_t row, std::uint32_t col)> zero;
  const char* reason = "Read error";  // in libtiff's words on the first unreadable chunk
};

// Sixteen rows in strips of 4 make four strips, strip k holding rows 4k to 4k + 3. The totals and
// row ranges in the table rest on this, so change them together.
tiffx::Image grey() {
  tiffx::Image im;
  im.layout.width = 20;
  im.layout.length = 16;
  im.layout.rowsPerStrip = 4;
  return im;
}

void breakChunk(const std::filesystem::path& p, const tiffx::Written& w, std::uint32_t chunk) {
  tiffx::makeChunkUnreadable(p, w.directoryOffsets[0], chunk);
}

const Case kCases[] = {
    {"grey strips", grey, [](const auto& p, const auto& w) { breakChunk(p, w, 1); }, 1, 4, "strips",
     [](std::uint32_t row, std::uint32_t) { return row >= 4 && row < 8; }},
    {"grey tiles",
     [] {
       tiffx::Image im = grey();
       im.layout.width = im.layout.length = 32;
       // The strip height set by grey() has to go, since this image is stored in tiles.
       im.layout.rowsPerStrip.reset();
       // 32 by 32 pixels make 2 by 2 tiles numbered along the rows, so tile 2 is the lower left
       // one.
       im.layout.tileWidth = im.layout.tileLength = 16;
       return im;
     },
     [](const auto& p, const auto& w) { breakChunk(p, w, 2); }, 1, 4, "tiles",
     [](std::uint32_t row, std::uint32_t col) { return row >= 16 && col < 16; }},
    {"4-bit palette strips",
     [] {
       tiffx::Image im = grey();
       im.layout.bits = 4;
       im.layout.photometric = PHOTOMETRIC_PALETTE;
       // A colormap has three runs of 2^bits entries: 3 * 16 for 4 bits, 3 * 256 for 8.
       im.layout.colormap.assign(3 * 16, 0x1234);
       return im;
     },
     [](const auto& p, const auto& w) { breakChunk(p, w, 3); }, 1, 4, "strips",
     [](std::uint32_t row, std::uint32_t) { return row >= 12; }},
    {"8-bit palette strips, two broken",
     [] {
       tiffx::Image im = grey();
       im.layout.photometric = PHOTOMETRIC_PALETTE;
       im.layout.colormap.assign(3 * 256, 0x4321);
       return im;
     },
     [](const auto& p, const auto& w) {
       // Two broken strips must still give a single warning, with a count of 2.
       breakChunk(p, w, 0);
       breakChunk(p, w, 2);
     },
     2, 4, "strips", [](std::uint32_t row, std::uint32_t) { return row < 4 || (row >= 8 && row < 12); }},
    {"bilevel read by scanline",
     [] {
       tiffx::Image im = grey();
       // One-bit data is counted by scanline, so one lost strip of 4 rows is reported as 4 of 16.
       im.layout.bits = 1;
       return im;
     },
     [](const auto& p, const auto& w) { breakChunk(p, w, 1); }, 4, 16, "scanlines",
     [](std::uint32_t row, std::uint32_t) { return row >= 4 && row < 8; }},
    {"deflated strips, one of them garbage",
     [] {
       tiffx::Image im = grey();
       im.layout.compression = COMPRESSION_ADOBE_DEFLATE;
       return im;
     },
     [](const auto& p, const auto& w) {
       const auto chunks = tiffx::chunksOf(p, w.directoryOffsets[0]);
       // Garbage of the strip's own length leaves the bytes readable but impossible to inflate, so
       // the reason comes from decoding and not from reading.
       const std::vector<std::uint8_t> garbage(chunks.byteCounts[2], 0xFF);
       tiffx::patchBytes(p, chunks.offsets[2], garbage);
     },
     1, 4, "strips", [](std::uint32_t row, std::uint32_t) { return row >= 8 && row < 12; }, "Decod"},
};

// Serves TEST_P and TEST_F alike; a TEST_F test has no parameter and must not call GetParam().
class UnreadableData : public vtest::HostTest, public ::testing::WithParamInterface<Case> {
 protected:
  vtest::TempDir dir;
};

TEST_P(UnreadableData, ReadsWithZerosAndOneWarning) {
  const Case& c = GetParam();
  const tiffx::Image image = c.image();
  const auto path = dir / "damaged.tif";
  const auto written = tiffx::writeTiff(path, image);
  c.damage(path, written);

  const gw::CallResult r = pixtest::read({path});
  ASSERT_EQ(r.outputs.size(), 3U) << c.name;
  // Fatal, because the next line indexes the first warning.
  ASSERT_EQ(r.warnings.size(), 1U) << c.name;
  const qrfl::Warning& w = r.warnings[0];
  EXPECT_EQ(w.identifier, kUnreadable) << c.name;
  ASSERT_EQ(w.arguments.size(), 5U) << c.name;
  // The warning carries the file name without its directory.
  EXPECT_EQ(std::get<std::u16string>(w.arguments[0]), u"damaged.tif");
  EXPECT_EQ(std::get<std::uint64_t>(w.arguments[1]), c.unread) << c.name;
  EXPECT_EQ(std::get<std::uint64_t>(w.arguments[2]), c.total) << c.name;
  EXPECT_EQ(std::get<std::string>(w.arguments[3]), c.unit) << c.name;
  EXPECT_NE(std::get<std::string>(w.arguments[4]).find(c.reason), std::string::npos)
      << c.name << ": " << std::get<std::string>(w.arguments[4]);

  tiffx::Image expected = image;
  // Only the copy gets the new pixel function; the untouched image still supplies the samples that
  // survive.
  expected.pixels = [&](std::uint32_t row, std::uint32_t col, std::uint16_t s) {
    return c.zero(row, col) ? 0 : image.sample(row, col, s);
  };
  EXPECT_TRUE(pixtest::matchesFixture(r.outputs[0].get(), expected, {})) << c.name;
  if (image.layout.photometric == PHOTOMETRIC_PALETTE) {
    const hvArray* colormap = r.outputs[1].get();
    // One row per possible pixel value and one column per colour: 16 by 3 for 4 bits.
    ASSERT_EQ(vtest::dimsOf(colormap), (std::vector<std::size_t>{std::size_t{1} << image.layout.bits, 3}));
    EXPECT_EQ(pixtest::elementAt(colormap, 0), image.layout.colormap[0]);
  }
}

// Nothing damaged, nothing said: callers that ignore warnings see no change either way.
TEST_F(UnreadableData, AnIntactFileWarnsNothing) {
  // Loops over the table itself, writing each image to the same path in turn.
  for (const Case& c : kCases) {
    const auto path = dir / "intact.tif";
    const tiffx::Image image = c.image();
    tiffx::writeTiff(path, image);
    const gw::CallResult r = pixtest::read({path});
    EXPECT_TRUE(r.warnings.empty()) << c.name;
    EXPECT_TRUE(pixtest::matchesFixture(r.outputs[0].get(), image, {})) << c.name;
  }
}

// Test names may hold only letters, digits and underscores, so "4-bit palette strips" becomes
// 4_bit_palette_strips. Names that differ only in punctuation would collide.
INSTANTIATE_TEST_SUITE_P(Table, UnreadableData, ::testing::ValuesIn(kCases), [](const auto& info) {
  std::string name;
  for (const char* ch = info.param.name; *ch; ++ch) name += std::isalnum(static_cast<unsigned char>(*ch)) ? *ch : '_';
  return name;
});

}  // namespace
