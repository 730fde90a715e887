// The host's TIFF helper library: half-precision conversion, compression names, opening by
// UTF-16 path and the per-call libtiff error record.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host_session.hpp"
#include "libqrfl/host_error.hpp"
#include "libqrtiffgwutils/qrtiffgwutils.hpp"
#include "tiff_fixtures.hpp"

namespace {

std::uint32_t singleBits(std::uint16_t half) {
  float f = 0;
  convertHalfPrecisionToSinglePrecision(&f, half);
  return std::bit_cast<std::uint32_t>(f);
}

TEST(TiffHelpers, HalfToSingleCoversEveryKindOfValue) {
  for (const auto& [half, single] :
       std::vector<std::pair<std::uint16_t, std::uint32_t>>{{0x0000, 0x00000000},  // +0
                                                            {0x8000, 0x80000000},  // -0
                                                            {0x3C00, 0x3F800000},  // 1
                                                            {0xC000, 0xC0000000},  // -2
                                                            {0x3555, 0x3EAAA000},  // 0.333251953125
                                                            {0x7BFF, 0x477FE000},  // 65504, the largest half
                                                            {0x0400, 0x38800000},  // 2^-14, the smallest normal
                                                            {0x0001, 0x33800000},  // 2^-24, the smallest subnormal
                                                            {0x8001, 0xB3800000},  // -2^-24
                                                            {0x03FF, 0x387FC000},  // the largest subnormal
                                                            {0x0200, 0x38000000},  // 2^-15
                                                            {0x7C00, 0x7F800000},  // +inf
                                                            {0xFC00, 0xFF800000},  // -inf
                                                            {0x7E00, 0x7FC00000},  // quiet NaN
                                                            {0x7C01, 0x7F802000},  // signalling NaN keeps its payload
                                                            {0xFE00, 0xFFC00000}}) {
    EXPECT_EQ(singleBits(half), single) << std::hex << half;
  }
  // Every finite half equals its value worked out from its fields.
  for (std::uint32_t h = 0; h < 0x10000; ++h) {
    const int exponent = (h >> 10) & 0x1F;
    if (exponent == 31) continue;
    const int mantissa = h & 0x3FF;
    const double magnitude = exponent ? std::ldexp(mantissa + 1024, exponent - 25) : std::ldexp(mantissa, -24);
    float f = 0;
    convertHalfPrecisionToSinglePrecision(&f, static_cast<std::uint16_t>(h));
    ASSERT_EQ(static_cast<double>(f), (h & 0x8000) ? -magnitude : magnitude) << std::hex << h;
    ASSERT_EQ(std::signbit(f), (h & 0x8000) != 0);
  }
}

// Both widening paths give every one of the 65,536 patterns the bits of the one-value
// conversion, at every offset from an aligned start and with a tail shorter than a vector.
TEST(TiffHelpers, BothHalfWideningPathsGiveTheSameBitsForEveryPattern) {
  std::vector<std::uint16_t> halves(0x10000 + 7);
  for (std::size_t i = 0; i < halves.size(); ++i) halves[i] = static_cast<std::uint16_t>(i);
  std::vector<std::uint32_t> expected(halves.size());
  for (std::size_t i = 0; i < halves.size(); ++i) expected[i] = singleBits(halves[i]);
  using Widen = void (*)(float*, const std::uint16_t*, std::size_t);
  std::vector<std::pair<const char*, Widen>> paths{{"portable", qrtiffgwutils::widenHalvesPortable},
                                                   {"dispatched", qrtiffgwutils::widenHalves}};
  if (qrtiffgwutils::hasF16c()) paths.emplace_back("F16C", qrtiffgwutils::widenHalvesF16c);
  for (const auto& [name, widen] : paths) {
    for (const std::size_t start : {0, 1, 3, 7}) {
      const std::size_t count = halves.size() - start;
      std::vector<float> out(count);
      widen(out.data(), halves.data() + start, count);
      for (std::size_t i = 0; i < count; ++i) {
        ASSERT_EQ(std::bit_cast<std::uint32_t>(out[i]), expected[start + i])
            << name << ": pattern " << std::hex << halves[start + i];
      }
    }
  }
}

TEST(TiffHelpers, CompressionNamesAreExactlyWhatLibtiffDecodes) {
  EXPECT_EQ(getCompressionScheme(COMPRESSION_NONE), "None");
  EXPECT_EQ(getCompressionScheme(COMPRESSION_LZW), "LZW");
  EXPECT_EQ(getCompressionScheme(COMPRESSION_PACKBITS), "PackBits");
  EXPECT_EQ(getCompressionScheme(COMPRESSION_ADOBE_DEFLATE), "AdobeDeflate");
  EXPECT_EQ(getCompressionScheme(9999), "");
  EXPECT_EQ(getCompressionScheme(0), "");
  for (std::uint32_t code = 0; code < 0x10000; ++code) {
    const auto c = static_cast<std::uint16_t>(code);
    ASSERT_EQ(!getCompressionScheme(c).empty(), TIFFIsCODECConfigured(c) == 1) << code;
  }
}

class TiffHelpersOpen : public vtest::HostTest {
 protected:
  vtest::TempDir dir;
};

TEST_F(TiffHelpersOpen, OpensByUtf16PathAndClosesWhatItCannotUse) {
  // A name outside ASCII, to show the UTF-16 path reaches the file system intact.
  const std::u16string name = u"bild-\u00e4\u6f22.tif";
  const auto path = dir.path() / std::filesystem::path(std::u8string(u8"bild-\u00e4\u6f22.tif"));
  tiffx::Image image;
  tiffx::writeTiff(path, image);
  const std::u16string full = dir.path().u16string() + u"/" + name;
  TIFF* t = UOpen(full, "r");
  ASSERT_NE(t, nullptr);
  std::uint32_t width = 0;
  TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &width);
  EXPECT_EQ(width, image.layout.width);
  TIFFClose(t);

  EXPECT_EQ(UOpen(u"", "r"), nullptr);
  EXPECT_EQ(UOpen(dir.path().u16string() + u"/missing.tif", "r"), nullptr);
  const auto text = dir / "text.tif";
  std::ofstream(text) << "plain text";
  const TIFFErrorHandler previous = TIFFSetErrorHandler(QRTIFFerrHandler);
  QRTIFFinitializeErrorStack();
  EXPECT_EQ(UOpen(text.u16string(), "r"), nullptr);  // the descriptor is closed again: the fixture checks
  TIFFSetErrorHandler(previous);
  try {
    QRTIFFcheckError();
    ADD_FAILURE() << "no error recorded";
  } catch (const qrfl::HostError& e) {
    EXPECT_EQ(e.identifier, "VELTRA:tiffgwutils:libtiffError");
    ASSERT_EQ(e.arguments.size(), 2U);
    EXPECT_NE(std::get<std::string>(e.arguments[1]).find("Not a TIFF"), std::string::npos) << e.message;
  }
  QRTIFFcheckError();  // raising emptied the record
  QRTIFFsuppressWarning();
}

// A file opened for reading is read, never mapped: after a strip is read, no mapping of the
// file is in the process's list.
TEST_F(TiffHelpersOpen, ReadsTheFileWithoutMappingIt) {
  const auto path = dir / "read.tif";
  tiffx::writeTiff(path, tiffx::Image{});
  TIFF* t = UOpen(path.u16string(), "r");
  ASSERT_NE(t, nullptr);
  std::vector<char> strip(static_cast<std::size_t>(TIFFStripSize(t)));
  EXPECT_GT(TIFFReadEncodedStrip(t, 0, strip.data(), static_cast<tmsize_t>(strip.size())), 0);
  std::ifstream maps("/proc/self/maps");
  const std::string mapped{std::istreambuf_iterator<char>(maps), std::istreambuf_iterator<char>()};
  EXPECT_EQ(mapped.find(path.filename().string()), std::string::npos);
  TIFFClose(t);
}

}  // namespace
