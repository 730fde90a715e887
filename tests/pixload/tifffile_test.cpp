// pixload against an independent reader: for a set of layouts, what `veltra pixload --out`
// saves must equal what Debian's tifffile reads from the same file.
#include <tiffio.h>

#include <array>
#include <cstdio>
#include <fstream>

#include "pixload_session.hpp"

namespace {

// Turns a table of layouts into TIFF files, has the program under test save each one as an array
// file, and hands all the pairs to a Python script for comparison. Nothing is compared in C++: the
// loop over the cases only writes files, runs the program and adds one entry per case to a JSON
// manifest. The script then runs once over that manifest, and its exit status and report decide
// the result. Rows and columns left empty mean a read of the whole image.
struct Case {
  std::string name;
  tiffx::Image image;
  std::optional<std::array<int, 3>> rows, cols;  // start, step, stop (stop inclusive)
  tiffx::FileOptions options{};
  int directories = 1;  // the image is written this many times; the last is read
};

// Photometric follows from the sample count: one or two samples give grey, three or more give RGB.
// Strips, tiles and compression are left to the caller to set.
tiffx::Image layout(std::uint32_t width, std::uint32_t length, std::uint16_t samples, std::uint16_t bits,
                    std::uint16_t format = 1) {
  tiffx::Image i;
  i.layout.width = width;
  i.layout.length = length;
  i.layout.samples = samples;
  i.layout.bits = bits;
  i.layout.sampleFormat = format;
  i.layout.photometric = samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
  return i;
}

// Takes the image by value, so the change lands on a copy and a case can be built in a single
// expression.
tiffx::Image with(tiffx::Image i, const std::function<void(tiffx::Layout&)>& change) {
  change(i.layout);
  return i;
}

std::vector<Case> cases() {
  // The inner lambda captures by value because it is called after the outer one has returned.
  const auto strips = [](std::uint32_t n) { return [n](tiffx::Layout& l) { l.rowsPerStrip = n; }; };
  const auto tiles = [](std::uint32_t w, std::uint32_t h) {
    return [w, h](tiffx::Layout& l) {
      l.tileWidth = w;
      l.tileLength = h;
    };
  };
  tiffx::Image palette = with(layout(13, 7, 1, 8), strips(3));
  palette.layout.photometric = PHOTOMETRIC_PALETTE;
  // The largest entry is 767 * 85 = 65195, which still fits 16 bits, so all 768 entries differ and
  // a swapped column or row would show.
  for (int i = 0; i < 3 * 256; ++i) palette.layout.colormap.push_back(static_cast<std::uint16_t>(i * 85));
  std::vector<Case> c{
      {"grey 8 in strips of 3", with(layout(13, 11, 1, 8), strips(3)), {}, {}},
      {"RGB 8 contiguous, Deflate",
       with(layout(17, 9, 3, 8),
            [](tiffx::Layout& l) {
              l.rowsPerStrip = 4;
              l.compression = COMPRESSION_ADOBE_DEFLATE;
            }),
       {},
       {}},
      {"RGB 8 separate planes, Deflate",
       with(layout(9, 14, 3, 8),
            [](tiffx::Layout& l) {
              l.planar = PLANARCONFIG_SEPARATE;
              // Fourteen rows in strips of 5 give strips of 5, 5 and 4 rows in each plane, nine in
              // all.
              l.rowsPerStrip = 5;
              l.compression = COMPRESSION_ADOBE_DEFLATE;
            }),
       {},
       {}},
      {"RGB 8 strided region", with(layout(17, 9, 3, 8), strips(2)), std::array{1, 2, 8}, std::array{2, 3, 10}},
      {"int16 in strips of 2", with(layout(10, 7, 1, 16, 2), strips(2)), {}, {}},
      {"uint16 big-endian file", with(layout(10, 7, 2, 16), strips(3)), {}, {}, {false, true}},
      {"uint16 Deflate with predictor",
       with(layout(31, 12, 1, 16),
            [](tiffx::Layout& l) {
              l.compression = COMPRESSION_ADOBE_DEFLATE;
              // Predictor 2 stores differences between neighbouring samples, so the values match
              // only if the differencing is undone after inflating.
              l.predictor = 2;
              l.rowsPerStrip = 5;
            }),
       {},
       {}},
      {"uint32, 3 planes",
       with(layout(6, 5, 3, 32), [](tiffx::Layout& l) { l.planar = PLANARCONFIG_SEPARATE; }),
       {},
       {}},
      {"int64", layout(4, 3, 1, 64, 2), {}, {}},
      {"float32 RGB", with(layout(7, 6, 3, 32, 3), strips(4)), {}, {}},
      {"float64 grey region", layout(9, 8, 1, 64, 3), std::array{0, 3, 7}, std::array{8, 1, 8}},
      {"float16", with(layout(9, 5, 1, 16, 3), strips(2)), {}, {}},
      {"palette with colormap", palette, {}, {}},
      {"PackBits, second directory",
       with(layout(12, 6, 1, 8), [](tiffx::Layout& l) { l.compression = COMPRESSION_PACKBITS; }),
       {},
       {},
       {},
       2},
      {"bilevel whole", with(layout(19, 7, 1, 1), strips(3)), {}, {}},
      {"bilevel region", with(layout(19, 7, 1, 1), strips(3)), std::array{0, 1, 6}, std::array{1, 2, 18}},
      {"tiled RGB 8 100x100 in 64x64", with(layout(100, 100, 3, 8), tiles(64, 64)), {}, {}},
      {"tiled uint16 separate planes",
       with(layout(40, 37, 2, 16),
            [](tiffx::Layout& l) {
              // 40 by 37 pixels take 3 by 3 tiles in each plane, with the right and bottom ones
              // only partly inside the image.
              l.tileWidth = 16;
              l.tileLength = 16;
              l.planar = PLANARCONFIG_SEPARATE;
            }),
       {},
       {}},
      {"tiled Deflate, region with steps past a tile",
       with(layout(100, 90, 3, 8),
            [](tiffx::Layout& l) {
              // Rows 5, 25, 45, 65 and 85 fall in tile rows 0, 1, 2, 4 and 5, so tile row 3 holds
              // nothing that is wanted; columns 3, 43 and 83 likewise pass over the last tile
              // column.
              l.tileWidth = 32;
              l.tileLength = 16;
              l.compression = COMPRESSION_ADOBE_DEFLATE;
            }),
       std::array{5, 20, 89}, std::array{3, 40, 99}},
      {"tiled float32", with(layout(33, 20, 1, 32, 3), tiles(16, 16)), {}, {}},
      {"tiled float64 region inside one tile", with(layout(50, 50, 1, 64, 3), tiles(32, 32)), std::array{3, 2, 9},
       std::array{4, 3, 20}},
  };
  return c;
}

// Escapes quotes and backslashes only, so the string must hold no control characters.
std::string json(const std::string& s) {
  std::string out = "\"";
  for (const char ch : s) {
    if (ch == '"' || ch == '\\') out += '\\';
    out += ch;
  }
  return out + "\"";
}

// std::system returns a wait status, not an exit code. A command that did not exit normally gives
// -1, which cannot pass for success.
int run(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(PixloadAgainstTifffile, EveryLayoutReadsAsTifffileReadsIt) {
  if (!std::filesystem::exists(VELTRA_SYSTEM_PYTHON)) GTEST_SKIP() << "no system python";
  vtest::TempDir dir;
  std::string manifest = "[";
  int n = 0;
  for (const Case& c : cases()) {
    // Files are numbered because case names hold spaces and commas. After the loop n is the number
    // of cases.
    const std::string stem = "case" + std::to_string(n++);
    const auto tif = dir / (stem + ".tif");
    const auto npy = dir / (stem + ".npy");
    const auto cmap = dir / (stem + "-cmap.npy");
    tiffx::writeTiff(tif, std::vector<tiffx::Image>(static_cast<std::size_t>(c.directories), c.image), c.options);
    // --index counts directories from 1 and the manifest's page from 0: with two directories they
    // are 2 and 1.
    std::string args = " --index " + std::to_string(c.directories) + " --out '" + npy.string() + "'";
    const bool palette = !c.image.layout.colormap.empty();
    if (palette) args += " --colormap-out '" + cmap.string() + "'";
    // Dereferences without a check, so call it only for an axis that is set. {1, 2, 8} becomes
    // 1:2:8.
    const auto axis = [](const std::optional<std::array<int, 3>>& a) {
      return std::to_string((*a)[0]) + ":" + std::to_string((*a)[1]) + ":" + std::to_string((*a)[2]);
    };
    if (c.rows) args += " --rows " + axis(c.rows);
    if (c.cols) args += " --cols " + axis(c.cols);
    // A failure here ends the whole test before the comparison; the program's own output is
    // discarded.
    ASSERT_EQ(run(std::string(VELTRA_PROGRAM) + " pixload '" + tif.string() + "'" + args + " >/dev/null 2>&1"), 0)
        << c.name;
    // The manifest puts stop before step, unlike the command line: {1, 2, 8} becomes [1, 8, 2],
    // with the stop still inclusive.
    const auto slice = [](const std::optional<std::array<int, 3>>& a) {
      return a ? "[" + std::to_string((*a)[0]) + ", " + std::to_string((*a)[2]) + ", " + std::to_string((*a)[1]) + "]"
               : std::string("null");
    };
    // n has already been incremented, so the first case sees 1 and gets no leading comma.
    manifest += std::string(n > 1 ? ",\n" : "") + "{\"name\": " + json(c.name) + ", \"tif\": " + json(tif.string()) +
                ", \"npy\": " + json(npy.string()) + ", \"page\": " + std::to_string(c.directories - 1) +
                ", \"rows\": " + slice(c.rows) + ", \"cols\": " + slice(c.cols) +
                ", \"colormap\": " + (palette ? json(cmap.string()) : "null") + "}";
  }
  manifest += "]\n";
  const auto manifestPath = dir / "manifest.json";
  // The temporary stream is closed at the end of this statement, so the manifest is complete
  // before the script opens it.
  std::ofstream(manifestPath) << manifest;
  const auto report = dir / "report.txt";
  // Error output goes into the report too, so a Python traceback appears in the failure message.
  const int status = run(std::string(VELTRA_SYSTEM_PYTHON) + " " + PIXLOAD_TEST_SCRIPTS +
                         "/compare_with_tifffile.py '" + manifestPath.string() + "' >'" + report.string() + "' 2>&1");
  std::ifstream in(report);
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  EXPECT_EQ(status, 0) << text;
  // The report must hold one line per case, so a script that exits with 0 after handling fewer
  // cases still fails.
  EXPECT_EQ(static_cast<int>(std::count(text.begin(), text.end(), '\n')), n) << text;
}

}  // namespace
