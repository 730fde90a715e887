// The pixel region as the host's callers send it: conversions, bounds, steps, and regions that
// break the caller's contract.
#include <tiffio.h>

#include <cmath>
#include <limits>

#include "conversions.hpp"
#include "pixload_session.hpp"

namespace {

using pixtest::Axis;
using pixtest::Request;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Both conversions drop the fraction toward zero before checking the range. They part ways on
// negatives: the 64-bit one wraps them into the unsigned range, while the 32-bit one keeps the
// sign.
TEST(PixloadConversions, RequestNumbersBecomeIntegersAsTheCallersExpect) {
  // 2^63 is expected for NaN, both infinities and 2^64. It is also the ordinary result for 2^63
  // and for -2^63, which wraps to the same number, so the value alone does not tell an overflow
  // from a real input.
  const std::uint64_t indefinite = std::uint64_t{1} << 63;
  // Negatives wrap modulo 2^64: -2.7 truncates to -2 and becomes 2^64 - 2, written here as ~0 - 1.
  // The literal 9007199254740993.0 is already rounded to 2^53 as a double, before the function
  // sees it.
  for (const auto& [v, expected] :
       std::vector<std::pair<double, std::uint64_t>>{{0, 0},
                                                     {2.9, 2},
                                                     {-0.5, 0},
                                                     {-1, ~std::uint64_t{0}},
                                                     {-2.7, ~std::uint64_t{0} - 1},
                                                     {9007199254740993.0, 9007199254740992ULL},
                                                     {9223372036854775808.0, indefinite},
                                                     {18446744073709549568.0, 18446744073709549568ULL},
                                                     {18446744073709551616.0, indefinite},
                                                     {-9223372036854775808.0, indefinite},
                                                     {-9223372036854774784.0, 9223372036854776832ULL},
                                                     {kNaN, indefinite},
                                                     {kInf, indefinite},
                                                     {-kInf, indefinite}}) {
    EXPECT_EQ(pixload::toUnsigned64(v), expected) << v;
  }
  // Truncation comes first, so 2147483647.9 still fits as INT32_MAX. Anything that does not fit
  // gives INT32_MIN, even when it is too large rather than too small.
  for (const auto& [v, expected] : std::vector<std::pair<double, std::int32_t>>{{1, 1},
                                                                                {2.9, 2},
                                                                                {-2.9, -2},
                                                                                {2147483647.9, INT32_MAX},
                                                                                {-2147483648.9, INT32_MIN},
                                                                                {2147483648.0, INT32_MIN},
                                                                                {-2147483649.0, INT32_MIN},
                                                                                {kNaN, INT32_MIN},
                                                                                {kInf, INT32_MIN}}) {
    EXPECT_EQ(pixload::toSigned32(v), expected) << v;
  }
}

class PixloadRegion : public vtest::HostTest {
 protected:
  void SetUp() override {
    vtest::HostTest::SetUp();
    // Width and length differ, so a reader that swapped the axes would return the wrong
    // dimensions.
    image.layout.width = 64;
    image.layout.length = 48;
    image.layout.samples = 2;
    // 48 rows in strips of 5 make nine full strips and a last one of 3 rows. Strided regions
    // therefore cross strip edges: rows 10 and 13 lie in one strip, 16 and 19 in the next.
    image.layout.rowsPerStrip = 5;
    path = dir / "image.tif";
    tiffx::writeTiff(path, image);
  }

  vtest::TempDir dir;
  tiffx::Image image;
  std::filesystem::path path;
};

TEST_F(PixloadRegion, ReadsExactlyTheGridOfTheRegion) {
  struct Case {
    const char* what;
    std::optional<pixtest::Region> region;
    std::vector<std::uint32_t> rows, cols;
  };
  // The last value is inclusive, as a region's stop is, and is reached only if the step lands on
  // it: range(2, 1, 5) gives 2, 3, 4, 5.
  const auto range = [](std::uint32_t first, std::uint32_t step, std::uint32_t last) {
    std::vector<std::uint32_t> v;
    for (std::uint32_t i = first; i <= last; i += step) v.push_back(i);
    return v;
  };
  // Expected rows and columns are zero-based. Start, step and stop are truncated separately, so
  // 0.2:20.9:63 is read as 0:20:63 and gives 0, 20, 40, 60. In the last case column 63 is inside
  // the image but beyond the stop of 62, so 3:30:62 ends at 33.
  const std::vector<Case> cases{
      {"empty region", std::nullopt, range(0, 1, 47), range(0, 1, 63)},
      {"rows 10:3:20", {{{10, 3, 20}, {0, 1, kInf}}}, {10, 13, 16, 19}, range(0, 1, 63)},
      {"stops past the image are bounded", {{{40, 1, 1000}, {60, 1, 64}}}, range(40, 1, 47), {60, 61, 62, 63}},
      {"infinite stops", {{{46, 1, kInf}, {62, 1, -kInf}}}, {46, 47}, {62, 63}},
      {"negative and NaN stops mean the last", {{{47, 1, -3}, {63, 1, kNaN}}}, {47}, {63}},
      {"start equals stop", {{{7, 1, 7}, {9, 4, 9}}}, {7}, {9}},
      {"fractions truncate", {{{2.9, 1.5, 5.7}, {0.2, 20.9, 63}}}, range(2, 1, 5), {0, 20, 40, 60}},
      {"a step past the extent", {{{5, 100, kInf}, {1, 1e300, kInf}}}, {5}, {1}},
      {"a stop off the grid is not read past", {{{0, 8, 47}, {3, 30, 62}}}, {0, 8, 16, 24, 32, 40}, {3, 33}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Request q{path};
    q.region = c.region;
    const auto r = pixtest::read(q);
    const hvArray* a = r.outputs[0].get();
    const std::size_t m = c.rows.size(), n = c.cols.size();
    // The dimensions must hold before the loops run, because the element index below is computed
    // from m and n.
    ASSERT_EQ(vtest::dimsOf(a), (std::vector<std::size_t>{m, n, 2}));
    for (std::size_t s = 0; s < 2; ++s) {
      for (std::size_t j = 0; j < n; ++j) {
        for (std::size_t i = 0; i < m; ++i) {
          // The result is column-major, with rows varying fastest, then columns, then samples. For
          // rows 10:3:20, m is 4 and n is 64, so row 13 (i = 1), column 2, sample 1 is element 1 +
          // 4*2 + 4*64*1 = 265.
          ASSERT_EQ(pixtest::bitsAt(a, i + m * j + m * n * s),
                    image.sample(c.rows[i], c.cols[j], static_cast<std::uint16_t>(s)))
              << i << "," << j << "," << s;
        }
      }
    }
  }
}

TEST_F(PixloadRegion, AMissingRegionFieldReadsTheWholeImage) {
  Request q{path};
  q.omitRegion = true;
  EXPECT_EQ(vtest::dimsOf(pixtest::read(q).outputs[0].get()), (std::vector<std::size_t>{48, 64, 2}));
}

// The error reports the numbers after conversion and bounding, not as sent: a step of 0.5 appears
// as 0, an infinite stop as the extent less one, and a stop of 200 on 48 rows as 47.
TEST_F(PixloadRegion, RegionsThatBreakTheContractAreRefusedBeforeAnyDivision) {
  struct Case {
    const char* what;
    Axis rows, cols;
    const char* axis;
    std::uint64_t start, incr, stop, extent;
  };
  // A start of -1 wraps to the largest 64-bit value, so it is refused as lying far past the
  // extent.
  const std::uint64_t minusOne = ~std::uint64_t{0};
  for (const Case& c : {Case{"row step 0", {0, 0, 10}, {0, 1, kInf}, "rows", 0, 0, 10, 48},
                        Case{"column step 0.5", {0, 1, 10}, {0, 0.5, kInf}, "columns", 0, 0, 63, 64},
                        Case{"start above stop", {10, 1, 5}, {0, 1, kInf}, "rows", 10, 1, 5, 48},
                        Case{"start at the extent", {0, 1, kInf}, {64, 1, kInf}, "columns", 64, 1, 63, 64},
                        Case{"start past the extent", {100, 1, 200}, {0, 1, kInf}, "rows", 100, 1, 47, 48},
                        Case{"negative start", {-1, 1, kInf}, {0, 1, kInf}, "rows", minusOne, 1, 47, 48}}) {
    SCOPED_TRACE(c.what);
    Request q{path};
    q.region = pixtest::Region{c.rows, c.cols};
    const auto e = pixtest::readError(q);
    ASSERT_EQ(e.identifier, "VELTRA:pictdata:pixload:invalidPixelRegion") << e.message;
    // The count is asserted because the lines below index all five arguments.
    ASSERT_EQ(e.arguments.size(), 5U);
    EXPECT_EQ(std::get<std::string>(e.arguments[0]), c.axis);
    EXPECT_EQ(std::get<std::uint64_t>(e.arguments[1]), c.start);
    EXPECT_EQ(std::get<std::uint64_t>(e.arguments[2]), c.incr);
    EXPECT_EQ(std::get<std::uint64_t>(e.arguments[3]), c.stop);
    EXPECT_EQ(std::get<std::uint64_t>(e.arguments[4]), c.extent);
  }
  pixtest::expectCleanAfterwards(dir);
}

TEST_F(PixloadRegion, AMalformedRegionIsRefusedByTheHost) {
  // One element only, and a field missing: the host refuses the absent value.
  const char* names[] = {"start", "incr", "stop"};
  for (const std::size_t elements : {1, 2}) {
    // With one element all three fields are there but the second axis is missing. With two
    // elements both axes are there but only the first two names are used, so stop is missing.
    hvArrayPtr region(hvCreateStructMatrix(1, elements, elements == 1 ? 3 : 2, names));
    for (std::size_t e = 0; e < elements; ++e) {
      for (int f = 0; f < (elements == 1 ? 3 : 2); ++f) hvSetField(region.get(), e, names[f], hvCreateDoubleScalar(1));
    }
    // A pixtest::Region holds both axes, so the malformed struct is built by hand and set on an
    // otherwise ordinary request.
    hvArrayPtr request = pixtest::requestArray({path});
    // release() gives up the local ownership, so the region is not freed a second time when its
    // own pointer goes out of scope.
    hvSetField(request.get(), 0, "pixelregion", region.release());
    const auto e = vtest::callError("pixload", 3, {request.get()});
    EXPECT_EQ(e.identifier, "VELTRA:hv:notScalar") << e.message;
  }
  pixtest::expectCleanAfterwards(dir);
}

TEST_F(PixloadRegion, ImagesWithoutRowsOrColumnsAreRefusedClearly) {
  // libtiff refuses such directories itself; either way the read stops with an identifier.
  for (const std::uint16_t tag : {TIFFTAG_IMAGEWIDTH, TIFFTAG_IMAGELENGTH}) {
    const auto empty = dir / "empty.tif";
    // Writing the file anew on each pass restores the tag zeroed before, so just one dimension is
    // 0 at a time.
    tiffx::writeTiff(empty, image);
    tiffx::setTagValue(empty, tiffx::directoryLayout(empty).directoryOffsets[0], tag, 0);
    const auto e = pixtest::readError({empty});
    EXPECT_TRUE(e.identifier == "VELTRA:tiffgwutils:libtiffError" ||
                e.identifier == "VELTRA:pictdata:pixload:emptyImage")
        << e.identifier;
  }
  pixtest::expectCleanAfterwards(dir);
}

}  // namespace
