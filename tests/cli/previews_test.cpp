// veltra pixload --preview shows what an image viewer shows, for each photometric
// interpretation: every pixel of a small fixture against a conversion the test works out from
// the fixture's own samples, and, where libtiff has one, against libtiff's RGBA rendering.
#include <tiffio.h>

#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "host_session.hpp"
#include "png_check.hpp"
#include "program_run.hpp"
#include "tiff_fixtures.hpp"

namespace {

namespace fs = std::filesystem;
using Pixel = std::array<int, 4>;  // the channels of the PNG, in order

// The image as libtiff's RGBA interface renders it, top row first.
std::vector<std::uint32_t> libtiffRgba(const fs::path& path, std::uint32_t& width, std::uint32_t& height) {
  // Returns an empty raster when the file cannot be opened or rendered. Width and height are set
  // only once the file is open.
  TIFF* tiff = TIFFOpen(path.c_str(), "r");
  if (!tiff) return {};
  TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
  std::vector<std::uint32_t> raster(std::size_t{width} * height);
  // Asking for a top-left origin makes pixel (r, col) element r * width + col, the order of the
  // PNG's rows. The plain TIFFReadRGBAImage would put the bottom row first.
  if (!TIFFReadRGBAImageOriented(tiff, width, height, raster.data(), ORIENTATION_TOPLEFT, 0)) raster.clear();
  TIFFClose(tiff);
  return raster;
}

// One photometric interpretation to preview. The function takes the row before the column and
// fills as many leading elements of the Pixel as there are channels. Left null, it is filled in by
// the test, once the image's own sample range is known.
struct Case {
  std::string name;
  tiffx::Layout layout;
  unsigned channels;  // of the preview
  std::function<Pixel(const tiffx::Image&, std::uint32_t, std::uint32_t)> expected;
  bool compareWithLibtiff;  // libtiff renders this interpretation too (to within one level)
};

// Widens a sample to int so that the conversions can subtract and multiply without unsigned
// wraparound.
int s(const tiffx::Image& i, std::uint32_t r, std::uint32_t c, std::uint16_t k) {
  return static_cast<int>(i.sample(r, c, k));
}

// 255 * (1 - ink) * (1 - black), rounded.
int throughInk(int ink, int black) { return static_cast<int>(std::lround((255.0 - ink) * (255.0 - black) / 255.0)); }

// With 5 rows at 2 to a strip, the strips hold 2, 2 and 1 rows, so a short last strip is part of
// each case. At 1 bit a sample, the 7 columns also leave a row's byte partly filled.
tiffx::Layout layout(std::uint16_t photometric, std::uint16_t samples, std::uint16_t bits = 8) {
  tiffx::Layout l;
  l.width = 7;
  l.length = 5;
  l.rowsPerStrip = 2;
  l.photometric = photometric;
  l.samples = samples;
  l.bits = bits;
  return l;
}

std::vector<Case> cases() {
  std::vector<Case> all;
  all.push_back({"grey", layout(PHOTOMETRIC_MINISBLACK, 1), 1,
                 [](const tiffx::Image& i, std::uint32_t r, std::uint32_t c) { return Pixel{s(i, r, c, 0)}; }, true});
  all.push_back({"WhiteIsZero", layout(PHOTOMETRIC_MINISWHITE, 1), 1,
                 [](const tiffx::Image& i, std::uint32_t r, std::uint32_t c) { return Pixel{255 - s(i, r, c, 0)}; },
                 true});
  // A set bit is black here, so the two sample values must come out as the full 0 and 255, not as
  // 1 and 0.
  all.push_back({"WhiteIsZero bilevel", layout(PHOTOMETRIC_MINISWHITE, 1, 1), 1,
                 [](const tiffx::Image& i, std::uint32_t r, std::uint32_t c) { return Pixel{s(i, r, c, 0) ? 0 : 255}; },
                 true});
  auto grey16 = layout(PHOTOMETRIC_MINISWHITE, 1, 16);
  // No expected function: the mapping depends on the lowest and highest sample, which are found
  // after the image is made. The result is held against the test's own arithmetic only.
  all.push_back({"WhiteIsZero 16-bit, scaled over its range", grey16, 1, nullptr, false});
  all.push_back({"RGB", layout(PHOTOMETRIC_RGB, 3), 3,
                 [](const tiffx::Image& i, std::uint32_t r, std::uint32_t c) {
                   return Pixel{s(i, r, c, 0), s(i, r, c, 1), s(i, r, c, 2)};
                 },
                 true});
  auto rgba = layout(PHOTOMETRIC_RGB, 5);
  // The five samples are red, green, blue, alpha and one of no stated meaning. The preview must
  // keep the alpha and drop the fifth, hence 4 channels.
  rgba.extraSamples = {EXTRASAMPLE_UNASSALPHA, EXTRASAMPLE_UNSPECIFIED};
  all.push_back({"RGB, alpha and one more extra sample", rgba, 4,
                 [](const tiffx::Image& i, std::uint32_t r, std::uint32_t c) {
                   return Pixel{s(i, r, c, 0), s(i, r, c, 1), s(i, r, c, 2), s(i, r, c, 3)};
                 },
                 false});
  auto cmyk = layout(PHOTOMETRIC_SEPARATED, 4);
  // Black dims all three inks alike. An ink of 100 under a black of 55 gives 155 * 200 / 255 =
  // 121.57, so 122.
  const auto cmykPixel = [](const tiffx::Image& i, std::uint32_t r, std::uint32_t c) {
    const int k = s(i, r, c, 3);
    return Pixel{throughInk(s(i, r, c, 0), k), throughInk(s(i, r, c, 1), k), throughInk(s(i, r, c, 2), k)};
  };
  all.push_back({"CMYK", cmyk, 3, cmykPixel, true});
  auto cmyka = layout(PHOTOMETRIC_SEPARATED, 5);
  cmyka.extraSamples = {EXTRASAMPLE_UNASSALPHA};
  all.push_back({"CMYK and alpha", cmyka, 4,
                 [cmykPixel](const tiffx::Image& i, std::uint32_t r, std::uint32_t c) {
                   // The colour comes from the first four samples just as without alpha. The
                   // alpha, sample 4, is copied unchanged to the PNG's fourth channel and does not
                   // scale the colour.
                   Pixel p = cmykPixel(i, r, c);
                   p[3] = s(i, r, c, 4);
                   return p;
                 },
                 false});
  auto palette = layout(PHOTOMETRIC_PALETTE, 1, 8);
  for (int k = 0; k < 3; ++k) {
    // The map holds 256 reds, then 256 greens, then 256 blues. As 37 is odd, the 256 entries of
    // one colour are all different, so a wrong index shows. The factor 257 spreads an 8-bit level
    // over 16 bits: entry 10 of green is (370 + 85) % 256 = 199, stored as 51143.
    for (int e = 0; e < 256; ++e) palette.colormap.push_back(static_cast<std::uint16_t>((e * 37 + k * 85) % 256 * 257));
  }
  all.push_back({"palette", palette, 3,
                 [](const tiffx::Image& i, std::uint32_t r, std::uint32_t c) {
                   const auto& map = i.layout.colormap;
                   const std::size_t e = static_cast<std::size_t>(s(i, r, c, 0));
                   // Dividing by 257 undoes the spreading exactly, so 51143 gives 199 again with
                   // no rounding to allow for.
                   return Pixel{map[e] / 257, map[256 + e] / 257, map[512 + e] / 257};
                 },
                 true});
  return all;
}

TEST(CliPreviews, ShowWhatAViewerShows) {
  vtest::TempDir dir;
  // The reference is not const because a missing expected function is assigned inside the loop.
  for (Case& c : cases()) {
    SCOPED_TRACE(c.name);
    tiffx::Image image;
    image.layout = c.layout;
    const auto tif = dir / "image.tif";
    const auto png = dir / "image.png";
    tiffx::writeTiff(tif, image);
    if (!c.expected) {
      // Scaled over the image's own range (lowest 0, highest 255), then inverted.
      double low = 1e300, high = -1e300;
      for (std::uint32_t r = 0; r < c.layout.length; ++r) {
        for (std::uint32_t col = 0; col < c.layout.width; ++col) {
          low = std::min(low, static_cast<double>(image.sample(r, col, 0)));
          high = std::max(high, static_cast<double>(image.sample(r, col, 0)));
        }
      }
      // The range is captured by value, as low and high are gone by the time the pixels are
      // compared. With a range of 1000 to 3000, a sample of 1500 scales to 63.75, rounds to 64 and
      // is inverted to 191. The samples must not all be equal, or the divisor would be zero.
      c.expected = [low, high](const tiffx::Image& i, std::uint32_t r, std::uint32_t col) {
        return Pixel{255 - static_cast<int>(
                               std::lround((static_cast<double>(i.sample(r, col, 0)) - low) * 255.0 / (high - low)))};
      };
    }
    const auto run = vtest::runVeltra("pixload " + vtest::shellQuoted(tif) + " --preview " + vtest::shellQuoted(png));
    ASSERT_EQ(run.status, 0) << run.out;
    const std::string bytes = pngcheck::fileBytes(png.string());
    ASSERT_TRUE(pngcheck::wellFormed(bytes));
    const auto d = pngcheck::decode(bytes);
    ASSERT_EQ(d.width, c.layout.width);
    ASSERT_EQ(d.height, c.layout.length);
    // The comparison below steps through the pixels by this count and indexes a Pixel of 4
    // elements with it, so a mismatch has to end the test here.
    ASSERT_EQ(d.channels, c.channels);
    std::uint32_t tw = 0, th = 0;
    const auto reference = c.compareWithLibtiff ? libtiffRgba(tif, tw, th) : std::vector<std::uint32_t>{};
    if (c.compareWithLibtiff) {
      // A failed rendering leaves the raster empty while the size is set, which this catches
      // before the raster is indexed.
      ASSERT_EQ(reference.size(), std::size_t{tw} * th);
    }
    for (std::uint32_t r = 0; r < d.height; ++r) {
      for (std::uint32_t col = 0; col < d.width; ++col) {
        const Pixel want = c.expected(image, r, col);
        const std::uint8_t* got = d.pixels.data() + (std::size_t{r} * d.width + col) * d.channels;
        for (unsigned k = 0; k < d.channels; ++k) {
          ASSERT_EQ(got[k], want[k]) << "pixel (" << r << ", " << col << ") channel " << k;
        }
        if (!c.compareWithLibtiff) continue;
        const std::uint32_t abgr = reference[std::size_t{r} * tw + col];
        // libtiff packs a pixel into one 32-bit word, so the channels are taken out with its own
        // macros rather than by byte position, which would depend on the machine's byte order.
        const int rgb[3] = {static_cast<int>(TIFFGetR(abgr)), static_cast<int>(TIFFGetG(abgr)),
                            static_cast<int>(TIFFGetB(abgr))};
        for (unsigned k = 0; k < 3; ++k) {
          // A grey preview has one channel, which is held against libtiff's red, green and blue in
          // turn.
          const int shown = got[d.channels >= 3 ? k : 0];
          ASSERT_LE(std::abs(shown - rgb[k]), 1) << "libtiff: pixel (" << r << ", " << col << ") channel " << k;
        }
      }
    }
  }
}

}  // namespace
