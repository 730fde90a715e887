// What pixload accepts: the class each bit depth and sample format gives, the errors for what it
// refuses (in their order), and the warnings for what it returns untransformed.
#include <tiffio.h>

#include "catalog_check.hpp"
#include "libqrtiffgwutils/qrtiffgwutils.hpp"
#include "messages.hpp"
#include "pixload_session.hpp"

namespace {

using pixtest::Request;

// Tests that write a small TIFF from an in-memory image, read it back through the host and compare
// the outcome with that image or with an expected identifier. Headers that the writer is not asked
// to produce are made by writing a plain file first and patching its tags in place, so the patch
// must come between write and the read. Where a file breaks two rules at once, the identifier that
// comes back shows which check runs first. The two tests that loop over refusals end with an
// ordinary read, to show that the failures left nothing behind.
class PixloadInfo : public vtest::HostTest {
 protected:
  // googletest builds a new fixture object for each test, so files are not shared between tests.
  vtest::TempDir dir;

  // Width 5 and length 4 differ, so swapped rows and columns show up in the dimensions. With 3
  // rows per strip, the 4 rows fall into strips of 3 and 1.
  static tiffx::Image image(std::uint16_t bits, std::uint16_t sampleFormat, std::uint16_t samples = 1) {
    tiffx::Image i;
    i.layout.width = 5;
    i.layout.length = 4;
    i.layout.bits = bits;
    i.layout.sampleFormat = sampleFormat;
    i.layout.samples = samples;
    i.layout.photometric = samples == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
    i.layout.rowsPerStrip = 3;  // a short last strip
    return i;
  }

  // Calls that keep the default name share one path, so a file that must outlive the next call
  // needs its own name.
  std::filesystem::path write(const tiffx::Image& i, const char* name = "image.tif") {
    const auto path = dir / name;
    tiffx::writeTiff(path, i);
    return path;
  }

  // Pass nullopt to skip the argument check; otherwise the error must carry exactly one argument,
  // held as a 64-bit unsigned integer. A failed ASSERT here leaves only this helper, so a calling
  // loop goes on to its next case.
  void expectError(const std::filesystem::path& path, const char* id, std::optional<std::uint64_t> argument) {
    const auto e = pixtest::readError({path});
    EXPECT_EQ(e.identifier, id) << e.message;
    if (argument) {
      ASSERT_EQ(e.arguments.size(), 1U) << e.message;
      EXPECT_EQ(std::get<std::uint64_t>(e.arguments[0]), *argument);
    }
  }
};

TEST_F(PixloadInfo, EveryAcceptedDepthAndFormatGivesItsClassAndTheStoredBits) {
  struct Case {
    std::uint16_t bits, format;
    hvClassID cls;
  };
  // Odd depths go into the next wider class: 12 bits into 16, 24 into 32. Format 3 at 8 bits still
  // gives uint8, and 1 bit gives logical even when signed. 16-bit format 3 is not listed because
  // halves come back widened to single, which the raw comparison below would reject.
  const std::vector<Case> cases{
      {1, 1, hvLOGICAL_CLASS}, {1, 2, hvLOGICAL_CLASS}, {2, 1, hvUINT8_CLASS},   {4, 2, hvINT8_CLASS},
      {4, 4, hvUINT8_CLASS},   {8, 1, hvUINT8_CLASS},   {8, 2, hvINT8_CLASS},    {8, 3, hvUINT8_CLASS},
      {8, 4, hvUINT8_CLASS},   {12, 1, hvUINT16_CLASS}, {12, 2, hvINT16_CLASS},  {16, 1, hvUINT16_CLASS},
      {16, 2, hvINT16_CLASS},  {16, 4, hvUINT16_CLASS}, {24, 1, hvUINT32_CLASS}, {24, 3, hvSINGLE_CLASS},
      {32, 1, hvUINT32_CLASS}, {32, 2, hvINT32_CLASS},  {32, 3, hvSINGLE_CLASS}, {32, 4, hvUINT32_CLASS},
      {64, 1, hvUINT64_CLASS}, {64, 2, hvINT64_CLASS},  {64, 3, hvDOUBLE_CLASS}, {64, 4, hvUINT64_CLASS}};
  for (const Case& c : cases) {
    for (const std::uint16_t samples : {1, 3}) {
      SCOPED_TRACE(testing::Message() << c.bits << " bits, format " << c.format << ", " << samples << " samples");
      const tiffx::Image i = image(c.bits, c.format, samples);
      const auto r = pixtest::read({write(i)});
      const hvArray* a = r.outputs[0].get();
      ASSERT_EQ(hvGetClassID(a), c.cls);
      const std::vector<std::size_t> dims =
          samples == 1 ? std::vector<std::size_t>{4, 5} : std::vector<std::size_t>{4, 5, 3};
      ASSERT_EQ(vtest::dimsOf(a), dims);
      // This is the depth in the file, not the element's width: a 12-bit image reports 12 although
      // its elements have 16 bits.
      EXPECT_EQ(pixtest::fieldScalar(r.outputs[2].get(), "BitsPerSample"), c.bits);
      // The field's bits as stored: no sign extension, no conversion.
      for (std::uint16_t s = 0; s < samples; ++s) {
        for (std::uint32_t col = 0; col < 5; ++col) {
          for (std::uint32_t row = 0; row < 4; ++row) {
            // Arrays are column-major with 4 rows and 20 elements per sample plane: row 2, column
            // 3, sample 1 is element 2 + 12 + 20 = 34. A signed 12-bit field 0xFFF must read as
            // 0x0FFF, not 0xFFFF.
            ASSERT_EQ(pixtest::bitsAt(a, row + 4 * col + 20 * s), i.sample(row, col, s))
                << row << "," << col << "," << s;
          }
        }
      }
    }
  }
}

TEST_F(PixloadInfo, RefusedDepthsAndFormatsComeInTheirOrder) {
  struct Case {
    std::uint16_t bits, format, photometric;
    const char* id;
    std::uint64_t argument;
  };
  const char* depth = "VELTRA:pictdata:pixload:unsupportedBitDepth";
  const char* format = "VELTRA:pictdata:pixload:unsupportedSampleFormat";
  const char* ycbcr = "VELTRA:pictdata:pixload:rgbaBitDepth";
  // The argument is the bit depth for the two depth errors and the sample format for the format
  // error. Together the cases fix the order: general depth, then YCbCr depth, then format.
  for (const Case& c :
       {Case{48, 1, 1, depth, 48}, Case{33, 2, 1, depth, 33}, Case{63, 3, 1, depth, 63},
        Case{48, 5, 1, depth, 48},  // the depth is looked at before the format
        Case{32, 5, 1, format, 5}, Case{64, 6, 1, format, 6}, Case{16, 5, 1, format, 5}, Case{16, 1, 6, ycbcr, 16},
        Case{4, 1, 6, ycbcr, 4}, Case{16, 5, 6, ycbcr, 16},  // YCbCr depth before the format
        Case{48, 1, 6, depth, 48}}) {
    SCOPED_TRACE(testing::Message() << c.bits << " bits, format " << c.format << ", photometric " << c.photometric);
    tiffx::Image i = image(c.bits, c.format, c.photometric == 6 ? 3 : 1);
    // A YCbCr case is first written as three-sample RGB, a layout that still fits once the tag
    // becomes 6.
    i.layout.photometric = c.photometric == 6 ? PHOTOMETRIC_RGB : c.photometric;
    const auto path = write(i);
    // libtiff writes no YCbCr data uncompressed the way this test wants; the tag is patched in.
    if (c.photometric == 6)
      tiffx::setTagValue(path, tiffx::directoryLayout(path).directoryOffsets[0], TIFFTAG_PHOTOMETRIC, 6);
    expectError(path, c.id, c.argument);
  }
  pixtest::expectCleanAfterwards(dir);
}

TEST_F(PixloadInfo, UnsupportedCompressionIsRefusedBeforeTheDepthIsLookedAt) {
  // Depth 8 is accepted and 48 is refused, so getting the compression error for both shows that
  // compression is checked first.
  for (const std::uint16_t bits : {8, 48}) {
    const auto path = write(image(bits, 1));
    tiffx::setTagValue(path, tiffx::directoryLayout(path).directoryOffsets[0], TIFFTAG_COMPRESSION, 9999);
    expectError(path, "VELTRA:pictdata:pixload:unsupportedCompressionScheme", 9999);
  }
  pixtest::expectCleanAfterwards(dir);
}

TEST_F(PixloadInfo, TheRegionIsParsedBeforeValidation) {
  tiffx::Image i = image(16, 1, 3);
  const auto path = write(i);
  tiffx::setTagValue(path, tiffx::directoryLayout(path).directoryOffsets[0], TIFFTAG_PHOTOMETRIC, 6);
  Request q{path};
  // The file is already refusable as 16-bit YCbCr. A row step of 0 must win over that; with the
  // step set to 1, the YCbCr error appears.
  q.region = {{0, 0, 3}, {0, 1, 4}};
  EXPECT_EQ(pixtest::readError(q).identifier, "VELTRA:pictdata:pixload:invalidPixelRegion");
  q.region = {{0, 1, 3}, {0, 1, 4}};
  EXPECT_EQ(pixtest::readError(q).identifier, "VELTRA:pictdata:pixload:rgbaBitDepth");
}

TEST_F(PixloadInfo, WarnsWhereDataIsReturnedUntransformed) {
  struct Case {
    const char* what;
    std::function<void(tiffx::Image&)> change;
    std::vector<std::string> warnings;
    std::optional<std::uint64_t> argument;
  };
  const std::string missing = "VELTRA:pictdata:pixload:missingPhotometricTag";
  const std::string logl = "VELTRA:pictdata:pixload:loglLogluvImage";
  const std::string white = "VELTRA:pictdata:pixload:notPhotoTransformed";
  const std::string depth = "VELTRA:pictdata:pixload:zDepthIgnored";
  // Changes apply to a 16-bit, one-sample MinIsBlack image. Warnings are compared as a whole list,
  // so their order counts and an empty list means none may be issued.
  const std::vector<Case> cases{
      {"no photometric tag", [](tiffx::Image& i) { i.layout.photometric.reset(); }, {missing}, {}},
      {"LogL", [](tiffx::Image& i) { i.layout.photometric = PHOTOMETRIC_LOGL; }, {logl}, {}},
      {"LogLuv",
       [](tiffx::Image& i) {
         i.layout.photometric = PHOTOMETRIC_LOGLUV;
         i.layout.samples = 3;
       },
       {logl},
       {}},
      {"16-bit WhiteIsZero", [](tiffx::Image& i) { i.layout.photometric = PHOTOMETRIC_MINISWHITE; }, {white}, {}},
      {"8-bit WhiteIsZero",
       [](tiffx::Image& i) {
         i.layout.photometric = PHOTOMETRIC_MINISWHITE;
         i.layout.bits = 8;
       },
       {},
       {}},
      {"ImageDepth 5", [](tiffx::Image& i) { i.layout.imageDepth = 5; }, {depth}, 5},
      {"ImageDepth 1", [](tiffx::Image& i) { i.layout.imageDepth = 1; }, {}, {}},
      {"16-bit WhiteIsZero, 3 deep",
       [](tiffx::Image& i) {
         i.layout.photometric = PHOTOMETRIC_MINISWHITE;
         i.layout.imageDepth = 3;
       },
       {white, depth},
       3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tiffx::Image i = image(16, 1);
    c.change(i);
    const auto r = pixtest::read({write(i)});
    EXPECT_EQ(pixtest::warningIds(r), c.warnings);
    if (c.argument) {
      // When two warnings are expected, the ImageDepth one comes last, and it carries the depth as
      // its argument.
      EXPECT_EQ(std::get<std::uint64_t>(r.warnings.back().arguments.at(0)), *c.argument);
    }
    // The stored samples all the same.
    EXPECT_EQ(pixtest::bitsAt(r.outputs[0].get(), 1), i.sample(1, 0, 0));
  }
}

TEST_F(PixloadInfo, AbsentOrOversizedRowsPerStripMeansOneStrip) {
  tiffx::Image i = image(8, 1);
  // The data must really be one strip of all 4 rows, so that it still matches the header once the
  // tag is hidden or raised to 1000.
  i.layout.rowsPerStrip = 4;
  for (const bool hide : {true, false}) {
    // Written anew for each pass, since the patch of the previous pass changed the file itself.
    const auto path = write(i);
    const auto ifd = tiffx::directoryLayout(path).directoryOffsets[0];
    if (hide) {
      tiffx::hideTag(path, ifd, TIFFTAG_ROWSPERSTRIP);
    } else {
      tiffx::setTagValue(path, ifd, TIFFTAG_ROWSPERSTRIP, 1000);
    }
    const auto r = pixtest::read({path});
    // Checks column 2 down all 4 rows, elements 8 to 11, so rows lost from the strip would show.
    for (std::uint32_t row = 0; row < 4; ++row)
      EXPECT_EQ(pixtest::bitsAt(r.outputs[0].get(), row + 4 * 2), i.sample(row, 2, 0));
  }
}

// Covers two message sets, so an identifier added to either one needs its catalog entry too.
TEST_F(PixloadInfo, EveryIdentifierHasACatalogEntry) {
  vtest::expectCatalogCovers<pixload::Messages>();
  vtest::expectCatalogCovers<qrtiffgwutils::Messages>();
}

}  // namespace
