// veltra pixload, run as a person or a script runs it: summary, JSON, .npy files, previews,
// timing, and the exit codes of errors and bad arguments.
#include <png.h>
#include <tiffio.h>
#include <cstdlib>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <regex>

#include "hostile_tiffs.hpp"
#include "pixload_session.hpp"
#include "program_run.hpp"

namespace {

using Run = vtest::ProgramRun;

// Runs `veltra pixload ARGS`; standard error kept apart.
Run veltra(const std::string& args, const vtest::TempDir&) { return vtest::runVeltra("pixload " + args, true); }

// The arguments travel as one string, so the quotes keep a path with spaces together. The path
// itself must not contain a single quote.
std::string quoted(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

// Opens in binary mode so that no byte is translated. A file that cannot be opened gives an empty
// string rather than an error, so callers check the exit status or the size as well.
std::string bytesOf(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class PixloadCli : public ::testing::Test {
 protected:
  vtest::TempDir dir;

  // Returns the path so that a call can sit directly inside quoted() when a command line is built.
  std::filesystem::path write(const tiffx::Image& image, const char* name) {
    const auto path = dir / name;
    tiffx::writeTiff(path, image);
    return path;
  }

  // The base image that tests copy and alter. Its sides differ, so swapped rows and columns show
  // up in the size, and 5 rows in strips of 2 leave a last strip of one row.
  static tiffx::Image rgb() {
    tiffx::Image i;
    i.layout.width = 6;
    i.layout.length = 5;
    i.layout.samples = 3;
    i.layout.photometric = PHOTOMETRIC_RGB;
    i.layout.rowsPerStrip = 2;
    return i;
  }
};

TEST_F(PixloadCli, PrintsASummaryOrOneJsonObject) {
  const auto path = write(rgb(), "rgb.tif");
  auto r = veltra(quoted(path), dir);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "uint8 5x6x3, Photo 2, BitsPerSample 8\n");

  // Ranges are start:increment:stop, counted from zero with the stop included. Of rows 0 to 4,
  // 1:2:inf takes rows 1 and 3; 0:1:2 takes columns 0, 1 and 2. With three samples the size is [2,
  // 3, 3].
  r = veltra(quoted(path) + " --json --rows 1:2:inf --cols 0:1:2", dir);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "{\"class\": \"uint8\", \"size\": [2, 3, 3], \"Photo\": 2, \"BitsPerSample\": 8, "
            "\"colormap_size\": [0, 0], \"warnings\": []}\n");

  // With one sample the size loses its third dimension, and an absent photometric tag must come
  // out as JSON null, since JSON has no NaN.
  tiffx::Image untagged = rgb();
  untagged.layout.photometric.reset();
  untagged.layout.samples = 1;
  untagged.layout.bits = 16;
  r = veltra(quoted(write(untagged, "untagged.tif")) + " --json", dir);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "{\"class\": \"uint16\", \"size\": [5, 6], \"Photo\": null, \"BitsPerSample\": 16, "
            "\"colormap_size\": [0, 0], \"warnings\": [\"VELTRA:pictdata:pixload:missingPhotometricTag\"]}\n");
  // The warning goes to standard error as well as into the JSON list, so standard output stays a
  // single object.
  EXPECT_NE(r.err.find("warning: VELTRA:pictdata:pixload:missingPhotometricTag: "), std::string::npos) << r.err;

  tiffx::Image palette = rgb();
  palette.layout.samples = 1;
  palette.layout.photometric = PHOTOMETRIC_PALETTE;
  // An 8-bit palette needs three tables of 2^8 entries, which the summary reports as 256x3.
  palette.layout.colormap.assign(3 * 256, 1000);
  r = veltra(quoted(write(palette, "palette.tif")), dir);
  EXPECT_EQ(r.out, "uint8 5x6, Photo 3, BitsPerSample 8, colormap 256x3\n");
}

TEST_F(PixloadCli, WritesNpyFilesWithTheExactDtypeInFortranOrder) {
  struct Case {
    std::uint16_t bits, format;
    const char* descr;
  };
  // Formats 1, 2 and 3 are TIFF's unsigned, signed and floating samples. Odd depths take the next
  // wider type, so 12 bits become <u2, and 16-bit floats are widened to <f4. One-byte types carry
  // | because byte order means nothing to them.
  for (const Case& c : {Case{1, 1, "|b1"}, Case{8, 2, "|i1"}, Case{8, 1, "|u1"}, Case{16, 2, "<i2"}, Case{12, 1, "<u2"},
                        Case{32, 2, "<i4"}, Case{32, 1, "<u4"}, Case{64, 2, "<i8"}, Case{64, 1, "<u8"},
                        Case{32, 3, "<f4"}, Case{16, 3, "<f4"}, Case{64, 3, "<f8"}}) {
    SCOPED_TRACE(c.descr);
    tiffx::Image image = rgb();
    image.layout.samples = 2;
    image.layout.photometric = PHOTOMETRIC_MINISBLACK;
    image.layout.bits = c.bits;
    image.layout.sampleFormat = c.format;
    const auto tif = write(image, "image.tif");
    const auto npy = dir / "image.npy";
    const auto r = veltra(quoted(tif) + " --out " + quoted(npy), dir);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string bytes = bytesOf(npy);
    // The magic, the version and the header length fill the first 10 bytes. Stopping here keeps
    // the indexing of bytes 8 and 9 inside the string.
    ASSERT_GE(bytes.size(), 10U);
    // The explicit length 8 is needed because the literal holds a zero byte, at which a plain C
    // string would end.
    EXPECT_EQ(bytes.substr(0, 8), std::string("\x93NUMPY\x01\x00", 8));
    // The length is stored low byte first. Without the casts a byte above 127 could be
    // sign-extended and spoil the sum.
    const std::size_t headerLength = static_cast<unsigned char>(bytes[8]) | (static_cast<unsigned char>(bytes[9]) << 8);
    // The header is padded so that the array data starts on a multiple of 64 bytes.
    EXPECT_EQ((10 + headerLength) % 64, 0U);
    const std::string header = bytes.substr(10, headerLength);
    // Cutting at the closing brace leaves out the padding, so only the dictionary is compared.
    EXPECT_EQ(header.substr(0, header.find('}') + 1),
              std::string("{'descr': '") + c.descr + "', 'fortran_order': True, 'shape': (5, 6, 2), }");
    EXPECT_EQ(header.back(), '\n');
    // Bytes per element in the output, not in the file. The half-precision case must come before
    // the general 16-bit one, because those samples are written as 4-byte floats.
    const std::size_t width = c.bits == 1                     ? 1
                              : c.bits == 16 && c.format == 3 ? 4
                              : c.bits <= 8                   ? 1
                              : c.bits <= 16                  ? 2
                              : c.bits <= 32                  ? 4
                                                              : 8;
    // 5 rows, 6 columns and 2 samples make 60 elements; as <f8 that is 480 bytes after the header.
    ASSERT_EQ(bytes.size(), 10 + headerLength + 60 * width);
    // Column-major: element (row 1, col 0, sample 0) is the second.
    if (c.format != 3) {
      // Starting from zero matters: only width bytes are copied, and on a little-endian host the
      // untouched high bytes must be zero for the comparison to hold.
      std::uint64_t second = 0;
      std::memcpy(&second, bytes.data() + 10 + headerLength + width, width);
      EXPECT_EQ(second, image.sample(1, 0, 0));
    }
  }
}

TEST_F(PixloadCli, WritesTheColormap) {
  tiffx::Image palette = rgb();
  palette.layout.samples = 1;
  palette.layout.bits = 4;
  palette.layout.photometric = PHOTOMETRIC_PALETTE;
  // Three tables of 16 entries, red, green, blue, with entry i holding i * 1000. The largest,
  // 47000, still fits in 16 bits.
  for (int i = 0; i < 48; ++i) palette.layout.colormap.push_back(static_cast<std::uint16_t>(i * 1000));
  const auto cmap = dir / "cmap.npy";
  auto r = veltra(quoted(write(palette, "palette.tif")) + " --colormap-out " + quoted(cmap), dir);
  ASSERT_EQ(r.status, 0) << r.err;
  std::string bytes = bytesOf(cmap);
  EXPECT_NE(bytes.find("{'descr': '<u2', 'fortran_order': True, 'shape': (16, 3), }"), std::string::npos);
  std::uint16_t blue0 = 0;
  // The blue column is the last 16 two-byte values, so it starts 32 bytes before the end. Its
  // first entry is number 32 of the map, hence 32000.
  std::memcpy(&blue0, bytes.data() + bytes.size() - 16 * 2, 2);
  EXPECT_EQ(blue0, 32000);

  // An image without a colormap still writes the requested file, replacing the palette's map with
  // an empty 0x0 double array.
  r = veltra(quoted(write(rgb(), "rgb.tif")) + " --colormap-out " + quoted(cmap), dir);
  ASSERT_EQ(r.status, 0) << r.err;
  bytes = bytesOf(cmap);
  EXPECT_NE(bytes.find("{'descr': '<f8', 'fortran_order': True, 'shape': (0, 0), }"), std::string::npos);
  // With no elements the file is all header, so its whole size is a multiple of 64.
  EXPECT_EQ(bytes.size() % 64, 0U);
}

struct Png {
  std::uint32_t width = 0, height = 0, format = 0;
  std::vector<std::uint8_t> pixels;
};

// Uses libpng's simplified reader, which needs a zeroed structure with its version set. The format
// is left as the file has it, so tests can tell grey from RGB. If the file cannot be opened as a
// PNG, the result has width 0 and no pixels.
Png readPng(const std::filesystem::path& path) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  Png out;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return out;
  out.width = image.width;
  out.height = image.height;
  out.format = image.format;
  out.pixels.resize(PNG_IMAGE_SIZE(image));
  png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr);
  return out;
}

TEST_F(PixloadCli, PreviewsArePicturesOfTheImage) {
  const auto png = dir / "preview.png";
  // RGB as stored, rows top first.
  const tiffx::Image colour = rgb();
  auto r = veltra(quoted(write(colour, "rgb.tif")) + " --preview " + quoted(png), dir);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find(png.string()), std::string::npos) << "says where";
  Png p = readPng(png);
  ASSERT_EQ(p.width, 6U);
  ASSERT_EQ(p.height, 5U);
  ASSERT_EQ(p.format, static_cast<std::uint32_t>(PNG_FORMAT_RGB));
  // PNG rows run left to right with samples interleaved, so green of row 2, column 4 is byte (2 *
  // 6 + 4) * 3 + 1 = 49.
  EXPECT_EQ(p.pixels[(2 * 6 + 4) * 3 + 1], colour.sample(2, 4, 1));

  // A palette image through its colormap.
  tiffx::Image palette = rgb();
  palette.layout.samples = 1;
  palette.layout.bits = 2;
  palette.layout.photometric = PHOTOMETRIC_PALETTE;
  // Each table has four entries, so index 0 is black, 1 red, 2 green and 3 blue. A full 65535 must
  // become 255 in the preview.
  palette.layout.colormap = {0, 65535, 0, 0, /*green*/ 0, 0, 65535, 0, /*blue*/ 0, 0, 0, 65535};
  r = veltra(quoted(write(palette, "palette.tif")) + " --preview " + quoted(png), dir);
  ASSERT_EQ(r.status, 0) << r.err;
  p = readPng(png);
  ASSERT_EQ(p.format, static_cast<std::uint32_t>(PNG_FORMAT_RGB));
  // The generated sample decides which colour is expected, so the check holds for each of the four
  // indices.
  const auto index = palette.sample(3, 1, 0);
  EXPECT_EQ(p.pixels[(3 * 6 + 1) * 3 + 0], index == 1 ? 255 : 0);
  EXPECT_EQ(p.pixels[(3 * 6 + 1) * 3 + 2], index == 3 ? 255 : 0);

  // Logical as black and white; 16-bit grey scaled over its range.
  for (const std::uint16_t bits : {1, 16}) {
    tiffx::Image grey = rgb();
    grey.layout.samples = 1;
    grey.layout.photometric = PHOTOMETRIC_MINISBLACK;
    grey.layout.bits = bits;
    // One bit gives a checkerboard. Sixteen bits give a ramp from 1000 at the first pixel to 1000
    // + 100 * 29 = 3900 at the last, so black and white must come from the image's own extremes.
    grey.pixels = [bits](std::uint32_t row, std::uint32_t col, std::uint16_t) -> std::uint64_t {
      return bits == 1 ? (row + col) % 2 : 1000 + 100 * (row * 6 + col);
    };
    r = veltra(quoted(write(grey, "grey.tif")) + " --preview " + quoted(png), dir);
    ASSERT_EQ(r.status, 0) << r.err;
    p = readPng(png);
    ASSERT_EQ(p.format, static_cast<std::uint32_t>(PNG_FORMAT_GRAY));
    EXPECT_EQ(p.pixels[0], 0);
    // The second grey value is 1100, and 100 * 255 / 2900 = 8.79 rounds to 9.
    EXPECT_EQ(p.pixels[1], bits == 1 ? 255 : std::lround(255.0 / 29));
    EXPECT_EQ(p.pixels[29], 255);
    if (bits == 16) {
      // Pixel 6 opens the second row with 1600, which scales to 53. A preview written column by
      // column would fail here.
      EXPECT_EQ(p.pixels[6], std::lround(6 * 255.0 / 29));
    }
  }
}

TEST_F(PixloadCli, TimesTheModuleCall) {
  const auto r = veltra(quoted(write(rgb(), "rgb.tif")) + " --time 5", dir);
  ASSERT_EQ(r.status, 0) << r.err;
  // The leading newline requires the summary to come first, and the character class admits
  // exponents such as 1.2e-05.
  EXPECT_TRUE(std::regex_search(r.out, std::regex("\ntime_ms: [0-9.e+-]+\n$"))) << r.out;
}

TEST_F(PixloadCli, ErrorsExitWithOneAndWarningsComeFirst) {
  auto r = veltra(quoted(dir / "missing.tif"), dir);
  EXPECT_EQ(r.status, 1);
  // rfind from position 0 can match only at the start, so nothing may be printed before the error.
  EXPECT_EQ(r.err.rfind("error: VELTRA:pictdata:pixload:unableToOpenFile: ", 0), 0U) << r.err;

  tiffx::Image logl = rgb();
  logl.layout.samples = 1;
  logl.layout.bits = 16;
  logl.layout.photometric = PHOTOMETRIC_LOGL;
  const auto path = write(logl, "logl.tif");
  // The file is written with a usable compression and the tag is changed afterwards, so one file
  // yields both a photometric warning and a compression error.
  tiffx::setTagValue(path, tiffx::directoryLayout(path).directoryOffsets[0], TIFFTAG_COMPRESSION, 9999);
  const auto npy = dir / "never.npy";
  r = veltra(quoted(path) + " --out " + quoted(npy), dir);
  EXPECT_EQ(r.status, 1);
  const auto warning = r.err.find("warning: VELTRA:pictdata:pixload:loglLogluvImage: ");
  const auto error = r.err.find("error: VELTRA:pictdata:pixload:unsupportedCompressionScheme: ");
  ASSERT_NE(warning, std::string::npos) << r.err;
  ASSERT_NE(error, std::string::npos) << r.err;
  EXPECT_LT(warning, error);
  EXPECT_FALSE(std::filesystem::exists(npy));

  // An output that cannot be written leaves nothing behind.
  r = veltra(quoted(write(rgb(), "rgb.tif")) + " --out " + quoted(dir / "no-such-folder" / "x.npy"), dir);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_FALSE(std::filesystem::exists(dir / "no-such-folder"));
}

TEST_F(PixloadCli, BadArgumentsExitWithTwo) {
  const std::string file = quoted(write(rgb(), "rgb.tif"));
  // The file itself is good, so each failure comes from the arguments alone: no file, malformed
  // ranges or numbers, a zero or fractional count, an unknown option, two files. The explicit
  // std::string gives the list one element type.
  for (const std::string& args :
       {std::string(""), file + " --rows 1:2", file + " --cols a:1:2", file + " --index", file + " --index one",
        file + " --time 0", file + " --time 1.5", file + " --bogus", file + " " + file}) {
    const auto r = veltra(args, dir);
    EXPECT_EQ(r.status, 2) << args << ": " << r.err;
    EXPECT_NE(r.err.find("usage: veltra [--module-path DIR] pixload FILE"), std::string::npos) << r.err;
  }
  // Help that was asked for is a success and goes to standard output, unlike the usage text of a
  // bad call.
  const auto help = veltra("--help", dir);
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("--preview IMAGE.png"), std::string::npos);
}

// The program's arguments for a request of the hostile table.
std::string argumentsOf(const pixtest::Request& q) {
  // Infinity is spelled out because llround has no integer for it. Other values are rounded, so
  // table requests should use whole numbers.
  const auto number = [](double v) { return std::isinf(v) ? std::string("inf") : std::to_string(std::llround(v)); };
  const auto axis = [&](const pixtest::Axis& a) {
    return number(a.start) + ":" + number(a.incr) + ":" + number(a.stop);
  };
  std::string args = quoted(q.filename) + " --index " + number(q.index);
  if (q.offset) args += " --offset " + number(*q.offset);
  if (q.region) args += " --rows " + axis(q.region->rows) + " --cols " + axis(q.region->cols);
  return args;
}

class HostileCli : public ::testing::TestWithParam<hostile::HostileCase> {
 protected:
  // Under the sanitizers the program's huge allocations must fail as the system's allocator
  // fails (the host's answer is what is tested), as the in-process table has it.
  static void SetUpTestSuite() {
    const char* options = std::getenv("ASAN_OPTIONS");
    // Existing options are kept, and the new one goes last so that it overrides an earlier setting
    // of the same name. The programs started by the tests inherit it.
    const std::string merged = std::string(options ? options : "") + ":allocator_may_return_null=1";
    ::setenv("ASAN_OPTIONS", merged.c_str(), 1);
  }
};

// Every file of the hostile table, read by the program: exit status 1, the row's error, no
// output file, the file unchanged.
TEST_P(HostileCli, ExitsWithTheRowsError) {
  const hostile::HostileCase& c = GetParam();
  vtest::TempDir dir;
  const auto file = dir / "hostile.tif";
  // The record of what was written goes on to ask, so a request can use offsets known only once
  // the file exists.
  const auto written = c.make(file);
  const auto before = bytesOf(file);
  const auto npy = dir / "never.npy";
  const auto r = veltra(argumentsOf(c.ask(file, written)) + " --out " + quoted(npy), dir);
  EXPECT_EQ(r.status, 1) << c.name << ": " << r.err;
  // The error's line, not a word of libtiff's inside its message.
  const auto line = r.err.rfind("error: ", 0) == 0 ? 0 : r.err.find("\nerror: ");
  ASSERT_NE(line, std::string::npos) << r.err;
  // Skips the 7 characters of "error: ". The colons inside an identifier have no space after them,
  // so the next ": " marks its end.
  const auto start = r.err.find("error: ", line) + 7;
  const std::string error = r.err.substr(start, r.err.find(": ", start) - start);
  // Some rows accept a second identifier for when memory runs out first; any other error must be
  // the row's own.
  if (!c.orWithoutMemory || error != c.orWithoutMemory) {
    EXPECT_EQ(error, c.identifier) << c.name << ": " << r.err;
  }
  EXPECT_FALSE(std::filesystem::exists(npy));
  EXPECT_EQ(bytesOf(file), before) << "the file changed";
}

INSTANTIATE_TEST_SUITE_P(Table, HostileCli, ::testing::ValuesIn(hostile::kCases), [](const auto& info) {
  std::string name;
  // Test names may hold only letters, digits and underscores. Case names must stay distinct after
  // the replacement. The cast is needed because isalnum is undefined for negative values.
  for (const char* c = info.param.name; *c; ++c) name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
  return name;
});

}  // namespace
