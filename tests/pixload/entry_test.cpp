// pixload's entry: opening, directory selection by index and by offset, the three results, the
// slots filled, and the file closed on every way out.
#include <tiffio.h>

#include <bit>
#include <cmath>
#include <fstream>
#include <limits>

#include "libqri18n/utf.hpp"
#include "pixload_session.hpp"

namespace {

using pixtest::Request;

class PixloadEntry : public vtest::HostTest {
 protected:
  vtest::TempDir dir;

  // The seed varies the samples, so images of one file differ in content as well as in size.
  static tiffx::Image grey(std::uint32_t width, std::uint32_t length, std::uint32_t seed) {
    tiffx::Image image;
    image.layout.width = width;
    image.layout.length = length;
    image.seed = seed;
    return image;
  }

  // The image's samples must be exactly those written.
  static void expectImage(const hvArray* a, const tiffx::Image& image) {
    // Rows come before columns: a 3 wide, 2 long image is {2, 3}. A failed assertion leaves only
    // this helper, not the calling test, but it does keep the loop below from indexing an array of
    // the wrong shape.
    ASSERT_EQ(vtest::dimsOf(a), (std::vector<std::size_t>{image.layout.length, image.layout.width}));
    for (std::uint32_t c = 0; c < image.layout.width; ++c) {
      for (std::uint32_t r = 0; r < image.layout.length; ++r) {
        // The array is column-major: with 3 rows, row 1 of column 2 is element 1 + 3 * 2 = 7.
        // Values are compared as stored bits.
        ASSERT_EQ(pixtest::bitsAt(a, r + image.layout.length * c), image.sample(r, c, 0)) << r << "," << c;
      }
    }
  }
};

TEST_F(PixloadEntry, ReadsTheDirectoryTheIndexNames) {
  // Each image has its own size, so reading the wrong directory already fails on the dimensions.
  const std::vector<tiffx::Image> images{grey(3, 2, 1), grey(4, 3, 2), grey(5, 4, 3)};
  const auto path = dir / "three.tif";
  tiffx::writeTiff(path, images);
  for (const auto& [index, expected] :
       std::vector<std::pair<double, std::size_t>>{{1, 0}, {2, 1}, {3, 2}, {2.9, 1}, {1.5, 0}}) {
    SCOPED_TRACE(index);
    // Indices count from one and lose their fraction: 2.9 becomes 2 and selects images[1].
    const auto r = pixtest::read({path, index});
    expectImage(r.outputs[0].get(), images[expected]);
  }
}

TEST_F(PixloadEntry, RejectsIndicesThatNameNoDirectory) {
  const auto path = dir / "three.tif";
  tiffx::writeTiff(path, std::vector<tiffx::Image>{grey(3, 2, 1), grey(4, 3, 2), grey(5, 4, 3)});
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double index;
    const char* id;
    // Empty when the error must carry no argument, otherwise the index after its conversion to 32
    // bits. So 0.5 is reported as 0, and 1e12 as -2^31, which is why 1e12 misses the check for
    // values above 65536.
    std::optional<std::int64_t> argument;
  };
  // Above 65536 is refused before libtiff is asked; everything else asks for directory
  // (index - 1) mod 65536, and NaN or values outside 32 bits read as -2^31.
  for (const Case& c :
       {Case{65537, "VELTRA:pictdata:pixload:indexNotInRange", {}},
        Case{1e12, "VELTRA:pictdata:pixload:invalidDirIndex", INT32_MIN},
        Case{nan, "VELTRA:pictdata:pixload:invalidDirIndex", INT32_MIN},
        Case{-1e12, "VELTRA:pictdata:pixload:invalidDirIndex", INT32_MIN},
        Case{0, "VELTRA:pictdata:pixload:invalidDirIndex", 0}, Case{0.5, "VELTRA:pictdata:pixload:invalidDirIndex", 0},
        Case{65536, "VELTRA:pictdata:pixload:invalidDirIndex", 65536},
        Case{4, "VELTRA:pictdata:pixload:invalidDirIndex", 4},
        Case{-5, "VELTRA:pictdata:pixload:invalidDirIndex", -5}}) {
    SCOPED_TRACE(c.index);
    const auto e = pixtest::readError({path, c.index});
    EXPECT_EQ(e.identifier, c.id) << e.message;
    if (c.argument) {
      ASSERT_EQ(e.arguments.size(), 1U);
      // The reported number is the caller's index, not the directory asked for: 65536 asks for
      // directory 65535 but is reported as 65536.
      EXPECT_EQ(std::get<std::int64_t>(e.arguments[0]), *c.argument);
    } else {
      EXPECT_TRUE(e.arguments.empty());
    }
  }
  pixtest::expectCleanAfterwards(dir);
}

TEST_F(PixloadEntry, AnOffsetSelectsThatDirectoryWhateverTheIndexSays) {
  tiffx::Image parent = grey(6, 2, 1);
  const tiffx::Image sub = grey(4, 3, 7);
  // The sub-image sits outside the main chain of directories, so no index reaches it, only its
  // offset.
  parent.subImages = {sub};
  const tiffx::Image second = grey(5, 5, 9);
  const auto path = dir / "subifd.tif";
  const auto written = tiffx::writeTiff(path, std::vector<tiffx::Image>{parent, second});
  // Stops the test before the offset is taken from an empty list.
  ASSERT_EQ(written.subIfdOffsets[0].size(), 1U);
  const auto subOffset = static_cast<double>(written.subIfdOffsets[0][0]);

  // Index 1 names the parent, so getting the sub-image shows that the offset decides. The next
  // call goes further, with an index of 65537 that would be refused on its own.
  expectImage(pixtest::read({path, 1, subOffset}).outputs[0].get(), sub);
  expectImage(pixtest::read({path, 65537, subOffset + 0.9}).outputs[0].get(), sub);  // truncated
  // Index and offset disagree on purpose: index 2 is the second image, but the offset is that of
  // the first.
  expectImage(pixtest::read({path, 2, static_cast<double>(written.directoryOffsets[0])}).outputs[0].get(), parent);
  expectImage(pixtest::read({path, 1, static_cast<double>(written.directoryOffsets[1])}).outputs[0].get(), second);

  // No directory there (3), beyond the file (-1 wraps to 2^64 - 1, NaN is 2^63): libtiff's error.
  for (const double offset : {3.0, -1.0, std::numeric_limits<double>::quiet_NaN(), 1e30}) {
    SCOPED_TRACE(offset);
    const auto e = pixtest::readError({path, 1, offset});
    // A bad offset gives libtiff's error with two arguments, not the invalidDirIndex error of a
    // bad index.
    EXPECT_EQ(e.identifier, "VELTRA:tiffgwutils:libtiffError") << e.message;
    EXPECT_EQ(e.arguments.size(), 2U);
  }
  pixtest::expectCleanAfterwards(dir);
}

TEST_F(PixloadEntry, FilesThatCannotBeOpened) {
  const auto missing = dir / "missing.tif";
  auto e = pixtest::readError({missing});
  EXPECT_EQ(e.identifier, "VELTRA:pictdata:pixload:unableToOpenFile");
  ASSERT_EQ(e.arguments.size(), 1U);
  // The error names the file by its full path as it was passed in, converted to UTF-16.
  EXPECT_EQ(std::get<std::u16string>(e.arguments[0]), qri18n::toUtf16(missing.string()));

  // An empty name takes the same way out as a missing file, with an empty string as the argument.
  e = pixtest::readError({""});
  EXPECT_EQ(e.identifier, "VELTRA:pictdata:pixload:unableToOpenFile");
  EXPECT_EQ(std::get<std::u16string>(e.arguments.at(0)), u"");

  // Opened, but not a TIFF file: libtiff says why.
  const auto text = dir / "notes.tif";
  // The temporary stream closes at the end of the statement, so the text is on disk before it is
  // read.
  std::ofstream(text) << "not a TIFF file\n";
  // On Linux a directory can be opened for reading but not read, so it gets past the open and
  // fails in libtiff, as the text file does.
  for (const auto& path : {text, dir.path()}) {
    e = pixtest::readError({path});
    EXPECT_EQ(e.identifier, "VELTRA:tiffgwutils:libtiffError") << e.message;
  }
  pixtest::expectCleanAfterwards(dir);
}

TEST_F(PixloadEntry, FillsOnlyTheSlotsTheHostProvides) {
  const auto path = dir / "grey.tif";
  tiffx::writeTiff(path, grey(3, 2, 0));
  // Pairs of outputs asked for and outputs filled. The image is returned even when none is asked
  // for, and asking for 5 still gives only 3.
  for (const auto& [asked, filled] : std::vector<std::pair<int, std::size_t>>{{0, 1}, {1, 1}, {2, 2}, {3, 3}, {5, 3}}) {
    SCOPED_TRACE(asked);
    const auto r = pixtest::read({path}, asked);
    std::size_t present = 0;
    // Each comparison adds 1 for a slot that was filled and 0 for one left null.
    for (const auto& out : r.outputs) present += out != nullptr;
    EXPECT_EQ(present, filled);
    EXPECT_EQ(vtest::dimsOf(r.outputs[0].get()), (std::vector<std::size_t>{2, 3}));
    if (filled >= 2) {
      // The second output is the colormap, present but empty for a grey image.
      EXPECT_TRUE(hvIsEmpty(r.outputs[1].get()));
    }
    if (filled >= 3) {
      EXPECT_TRUE(hvIsStruct(r.outputs[2].get()));
    }
  }
}

TEST_F(PixloadEntry, InfoRecordHasPhotoAndBitsPerSample) {
  tiffx::Image rgb = grey(4, 3, 0);
  rgb.layout.samples = 3;
  rgb.layout.photometric = PHOTOMETRIC_RGB;
  tiffx::Image untagged = grey(4, 3, 0);
  untagged.layout.photometric.reset();
  untagged.layout.bits = 16;
  const auto rgbPath = dir / "rgb.tif";
  const auto untaggedPath = dir / "untagged.tif";
  tiffx::writeTiff(rgbPath, rgb);
  tiffx::writeTiff(untaggedPath, untagged);

  auto r = pixtest::read({rgbPath});
  const hvArray* info = r.outputs[2].get();
  // The exact count is asserted first because the names below are read by position, so the order
  // of the fields is fixed too.
  ASSERT_EQ(hvGetNumberOfFields(info), 2);
  EXPECT_STREQ(hvGetFieldNameByNumber(info, 0), "Photo");
  EXPECT_STREQ(hvGetFieldNameByNumber(info, 1), "BitsPerSample");
  EXPECT_EQ(pixtest::fieldScalar(info, "Photo"), 2.0);
  EXPECT_EQ(pixtest::fieldScalar(info, "BitsPerSample"), 8.0);
  // Without a palette the colormap is a 0x0 double, not an empty array of the palette's uint16
  // class.
  EXPECT_EQ(hvGetClassID(r.outputs[1].get()), hvDOUBLE_CLASS);
  EXPECT_EQ(vtest::dimsOf(r.outputs[1].get()), (std::vector<std::size_t>{0, 0}));
  EXPECT_TRUE(r.warnings.empty());

  // No PhotometricInterpretation: one warning, the quiet NaN 0xFFF8000000000000, no colormap.
  r = pixtest::read({untaggedPath});
  EXPECT_EQ(pixtest::warningIds(r), (std::vector<std::string>{"VELTRA:pictdata:pixload:missingPhotometricTag"}));
  // The record is fetched again from the new result, since the pointer taken above belonged to the
  // previous one.
  const double photo = pixtest::fieldScalar(r.outputs[2].get(), "Photo");
  // NaN compares unequal even to itself, so the bit pattern is compared, which also fixes its sign
  // and payload.
  EXPECT_EQ(std::bit_cast<std::uint64_t>(photo), 0xFFF8000000000000ULL);
  EXPECT_EQ(pixtest::fieldScalar(r.outputs[2].get(), "BitsPerSample"), 16.0);
  EXPECT_EQ(vtest::dimsOf(r.outputs[1].get()), (std::vector<std::size_t>{0, 0}));
  EXPECT_EQ(hvGetClassID(r.outputs[0].get()), hvUINT16_CLASS);
}

TEST_F(PixloadEntry, PaletteImagesReturnTheFileColormapUnscaled) {
  for (const std::uint16_t bits : {8, 4}) {
    SCOPED_TRACE(bits);
    tiffx::Image image = grey(7, 5, 0);
    image.layout.bits = bits;
    image.layout.photometric = PHOTOMETRIC_PALETTE;
    // One row for each possible sample value: 256 for 8 bits, 16 for 4.
    const std::size_t n = std::size_t{1} << bits;
    for (std::size_t k = 0; k < 3; ++k) {
      for (std::size_t i = 0; i < n; ++i) {
        // The tables are appended whole, one colour after another, as the ColorMap tag stores
        // them. Entry 0 is pure green; the others spread over 16 bits, so entry 1 is 4099, 4112,
        // 4125, and 16 * 4099 = 65584 wraps to 48. Any scaling of the values would show.
        image.layout.colormap.push_back(
            static_cast<std::uint16_t>(i == 0 ? 65535 * (k == 1) : (i * 4099 + k * 13) & 0xFFFF));
      }
    }
    const auto path = dir / "palette.tif";
    tiffx::writeTiff(path, image);
    const auto r = pixtest::read({path});
    const hvArray* map = r.outputs[1].get();
    ASSERT_EQ(hvGetClassID(map), hvUINT16_CLASS);
    ASSERT_EQ(vtest::dimsOf(map), (std::vector<std::size_t>{n, 3}));
    const auto* entries = static_cast<const std::uint16_t*>(hvGetData(map));
    for (std::size_t i = 0; i < 3 * n; ++i) {
      // Column k of the array is the file's k-th table: element i + k*n.
      ASSERT_EQ(entries[i], image.layout.colormap[i]) << i;
    }
    EXPECT_EQ(pixtest::fieldScalar(r.outputs[2].get(), "Photo"), 3.0);
    // The image output keeps the palette indices as stored; colours are not looked up.
    expectImage(r.outputs[0].get(), image);
  }
}

TEST_F(PixloadEntry, PaletteImagesWithoutAColormapOrWithHugePalettesAreRefused) {
  // libtiff itself refuses a small palette image without ColorMap, and reads a deeper one as
  // grey; either way nothing reads through colormap pointers libtiff did not set.
  tiffx::Image small = grey(4, 4, 0);
  small.layout.bits = 4;
  small.layout.photometric = PHOTOMETRIC_PALETTE;
  const auto smallPath = dir / "nomap4.tif";
  tiffx::writeTiff(smallPath, small);
  EXPECT_EQ(pixtest::readError({smallPath}).identifier, "VELTRA:tiffgwutils:libtiffError");

  // A copy of the 4-bit image that differs only in depth, so the different outcome is due to the
  // depth alone.
  tiffx::Image deep = small;
  deep.layout.bits = 8;
  const auto deepPath = dir / "nomap8.tif";
  tiffx::writeTiff(deepPath, deep);
  const auto r = pixtest::read({deepPath});
  // Only "not a palette" is required, because libtiff decides what the photometric value becomes.
  EXPECT_NE(pixtest::fieldScalar(r.outputs[2].get(), "Photo"), 3.0);
  EXPECT_TRUE(hvIsEmpty(r.outputs[1].get()));

  // 17 bits would ask for a 131072-row colormap; refused before any pixel is read.
  tiffx::Image huge = grey(4, 2, 0);
  huge.layout.bits = 17;
  huge.layout.photometric = PHOTOMETRIC_PALETTE;
  // The map is complete, 3 * 131072 entries, so the refusal can only be about the depth and not
  // about a missing ColorMap.
  huge.layout.colormap.assign(3 * (std::size_t{1} << 17), 7);
  const auto hugePath = dir / "pal17.tif";
  tiffx::writeTiff(hugePath, huge);
  const auto e = pixtest::readError({hugePath});
  EXPECT_EQ(e.identifier, "VELTRA:pictdata:pixload:unsupportedPaletteBitDepth") << e.message;
  EXPECT_EQ(std::get<std::uint64_t>(e.arguments.at(0)), 17U);
  pixtest::expectCleanAfterwards(dir);
}

// The single value of a half pattern, worked out from its fields rather than by bit shuffling.
float halfValue(std::uint16_t h) {
  const int exponent = (h >> 10) & 0x1F;
  const int mantissa = h & 0x3FF;
  const float sign = (h & 0x8000) ? -1.0f : 1.0f;
  // With exponent 0 there is no implied leading bit and the value is mantissa * 2^-24, so 0x0001
  // is 2^-24. The float sign keeps 0x8000 as minus zero.
  if (exponent == 0) return sign * std::ldexp(static_cast<float>(mantissa), -24);
  // The top exponent means infinity when the mantissa is 0, as in 0x7C00, and NaN otherwise, as in
  // 0x7E00.
  if (exponent == 31) return mantissa ? std::numeric_limits<float>::quiet_NaN() : sign * INFINITY;
  // Adding 1024 restores the implied leading bit, and 25 is the bias 15 plus 10 mantissa bits.
  // 0x3C00 gives 1024 * 2^-10 = 1, and 0x7BFF gives 2047 * 2^5 = 65504.
  return sign * std::ldexp(static_cast<float>(mantissa + 1024), exponent - 25);
}

TEST_F(PixloadEntry, HalfPrecisionSamplesAreWidenedToSingle) {
  // Covers the edges of the format: both zeros, the smallest and largest subnormals, the smallest
  // normal, the largest finite values, both infinities and a NaN. The 16 patterns fill the 8 by 2
  // image exactly.
  const std::vector<std::uint16_t> patterns{0x0000, 0x8000, 0x3C00, 0xC000, 0x0001, 0x03FF, 0x0400, 0x7BFF,
                                            0x7C00, 0xFC00, 0x7E00, 0x3555, 0x8001, 0xFBFF, 0x3BFF, 0x0200};
  tiffx::Image image = grey(8, 2, 0);
  image.layout.bits = 16;
  image.layout.sampleFormat = SAMPLEFORMAT_IEEEFP;
  // One row per strip makes the two rows arrive from separate strips.
  image.layout.rowsPerStrip = 1;
  image.pixels = [&](std::uint32_t row, std::uint32_t col, std::uint16_t) { return patterns[row * 8 + col]; };
  const auto path = dir / "half.tif";
  tiffx::writeTiff(path, image);

  const auto r = pixtest::read({path});
  const hvArray* a = r.outputs[0].get();
  ASSERT_EQ(hvGetClassID(a), hvSINGLE_CLASS);
  ASSERT_EQ(vtest::dimsOf(a), (std::vector<std::size_t>{2, 8}));
  const auto* v = static_cast<const float*>(hvGetData(a));
  for (std::uint32_t row = 0; row < 2; ++row) {
    for (std::uint32_t col = 0; col < 8; ++col) {
      const float expected = halfValue(patterns[row * 8 + col]);
      // The pattern list runs by rows and the array by columns: 0x3C00 at row 0, column 2 is
      // element 4.
      const float got = v[row + 2 * col];
      if (std::isnan(expected)) {
        EXPECT_TRUE(std::isnan(got));
      } else {
        // Comparing bits tells minus zero from zero, which == would treat as equal.
        EXPECT_EQ(std::bit_cast<std::uint32_t>(got), std::bit_cast<std::uint32_t>(expected)) << row << "," << col;
      }
    }
  }
  // The record reports the depth in the file, although the array now holds 32-bit values.
  EXPECT_EQ(pixtest::fieldScalar(r.outputs[2].get(), "BitsPerSample"), 16.0);

  // A region widens to the region's shape.
  Request q{path};
  // Ranges count from zero: row 1 alone, and columns 1, 3, 5 and 7 up to the edge, hence 1 by 4.
  q.region = {{1, 1, 1}, {1, 2, INFINITY}};
  const auto part = pixtest::read(q);
  ASSERT_EQ(vtest::dimsOf(part.outputs[0].get()), (std::vector<std::size_t>{1, 4}));
  // The first element is row 1, column 1, which is pattern 1 * 8 + 1 = 9, 0xFC00, minus infinity.
  EXPECT_EQ(static_cast<const float*>(hvGetData(part.outputs[0].get()))[0], halfValue(patterns[9]));
}

}  // namespace

namespace {

TEST_F(PixloadEntry, YCbCrImagesReportEightBitsAndThreePlanes) {
  tiffx::Image image = grey(24, 20, 0);
  image.layout.samples = 3;
  image.layout.photometric = PHOTOMETRIC_YCBCR;
  image.layout.compression = COMPRESSION_JPEG;
  // JPEG codes whole blocks, so strip heights other than the last must be a multiple of the block
  // height. 20 rows make one strip of 16 and one of 4.
  image.layout.rowsPerStrip = 16;
  const auto path = dir / "ycbcr.tif";
  tiffx::writeTiff(path, image);
  const auto r = pixtest::read({path});
  EXPECT_EQ(hvGetClassID(r.outputs[0].get()), hvUINT8_CLASS);
  // Only class and shape are checked, because JPEG is lossy and the samples need not match those
  // written.
  EXPECT_EQ(vtest::dimsOf(r.outputs[0].get()), (std::vector<std::size_t>{20, 24, 3}));
  // The record keeps the file's own photometric value, 6 for YCbCr.
  EXPECT_EQ(pixtest::fieldScalar(r.outputs[2].get(), "Photo"), 6.0);
  EXPECT_EQ(pixtest::fieldScalar(r.outputs[2].get(), "BitsPerSample"), 8.0);
  EXPECT_TRUE(hvIsEmpty(r.outputs[1].get()));
}

}  // namespace
