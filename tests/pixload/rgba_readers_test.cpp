// The RGBA readers through the host: YCbCr images, stripped and tiled, against libtiff's own
// RGBA conversion of the whole image (three planes: the raster's alpha is dropped); every
// Orientation reads in stored order; the short last strip; strips and tiles libtiff cannot convert.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <functional>
#include <memory>

#include "pixload_session.hpp"

namespace {

using pixtest::kInf;
using pixtest::readImage;
using pixtest::Region;

class RgbaReaders : public vtest::HostTest {
 protected:
  vtest::TempDir dir;
};

// A smooth picture, so that JPEG keeps it recognisable.
tiffx::Image ycbcrImage(std::uint32_t width, std::uint32_t length) {
  tiffx::Image image;
  image.layout.width = width;
  image.layout.length = length;
  image.layout.samples = 3;
  image.layout.photometric = PHOTOMETRIC_YCBCR;
  image.layout.compression = COMPRESSION_JPEG;
  image.pixels = [](std::uint32_t row, std::uint32_t col, std::uint16_t s) -> std::uint64_t {
    return s == 0 ? (row * 5 + col * 3) % 256 : s == 1 ? (col * 4) % 256 : (255 - row * 2) % 256;
  };
  return image;
}

tiffx::Image stripped(tiffx::Image image, std::uint32_t rowsPerStrip) {
  image.layout.rowsPerStrip = rowsPerStrip;
  return image;
}

tiffx::Image tiled(tiffx::Image image, std::uint32_t tileWidth, std::uint32_t tileLength) {
  image.layout.tileWidth = tileWidth;
  image.layout.tileLength = tileLength;
  return image;
}

// libtiff's conversion of the whole image, top row first: the packed pixel of (row, col).
std::vector<std::uint32_t> libtiffRgba(const std::filesystem::path& path, std::uint32_t& width, std::uint32_t& length) {
  std::unique_ptr<TIFF, void (*)(TIFF*)> t(TIFFOpen(path.c_str(), "r"), TIFFClose);
  if (!t) return {};
  TIFFGetField(t.get(), TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(t.get(), TIFFTAG_IMAGELENGTH, &length);
  std::vector<std::uint32_t> raster(std::size_t{width} * length);
  if (!TIFFReadRGBAImageOriented(t.get(), width, length, raster.data(), ORIENTATION_TOPLEFT, 1)) return {};
  return raster;
}

// The read of `region` against libtiff's whole-image conversion of `reference`.
::testing::AssertionResult matchesLibtiff(const hvArray* result, const std::filesystem::path& reference,
                                          const Region& region = {}) {
  std::uint32_t width = 0, length = 0;
  const auto raster = libtiffRgba(reference, width, length);
  if (raster.empty()) return ::testing::AssertionFailure() << "libtiff cannot convert the reference";
  if (hvGetClassID(result) != hvUINT8_CLASS) return ::testing::AssertionFailure() << "class " << hvGetClassID(result);
  return pixtest::matchesGrid(result, pixtest::lattice(region.rows, length), pixtest::lattice(region.cols, width), 3,
                              [&](std::uint32_t row, std::uint32_t col, unsigned s) -> std::uint64_t {
                                return (raster[std::size_t{row} * width + col] >> (8 * s)) & 0xff;
                              });
}

const std::vector<Region> kRegions = {
    {},
    {{1, 3, kInf}, {0, 2, kInf}},
    {{20, 1, 33}, {17, 5, 60}},
    {{0, 40, kInf}, {65, 1, 65}},
};

TEST_F(RgbaReaders, StrippedAndTiledJpegMatchLibtiffsConversion) {
  const tiffx::Image base = ycbcrImage(100, 70);
  for (const tiffx::Image& image : {stripped(base, 16), stripped(base, 70), tiled(base, 64, 64), tiled(base, 32, 16)}) {
    const auto path = dir / "ycbcr.tif";
    tiffx::writeTiff(path, image);
    for (const Region& region : kRegions) {
      const hvArrayPtr result = readImage(path, region);
      ASSERT_TRUE(result) << pixtest::describe(image.layout);
      EXPECT_TRUE(matchesLibtiff(result.get(), path, region)) << pixtest::describe(image.layout);
    }
  }
}

// Orientation says how to show the image, not how it is stored: every value reads the stored rows
// top first, like the plain readers, and equals the same image tagged top-left.
TEST_F(RgbaReaders, EveryOrientationReadsInStoredOrder) {
  const tiffx::Image base = ycbcrImage(48, 40);
  for (const tiffx::Image& layout : {stripped(base, 16), tiled(base, 32, 32)}) {
    const auto reference = dir / "topleft.tif";
    tiffx::writeTiff(reference, layout);
    for (std::uint16_t orientation = 1; orientation <= 8; ++orientation) {
      tiffx::Image image = layout;
      image.layout.orientation = orientation;
      const auto path = dir / "oriented.tif";
      tiffx::writeTiff(path, image);
      for (const Region& region : {Region{}, Region{{3, 7, kInf}, {1, 5, 40}}}) {
        EXPECT_TRUE(matchesLibtiff(readImage(path, region).get(), reference, region))
            << "Orientation " << orientation << " " << pixtest::describe(image.layout);
      }
    }
  }
}

// Ten rows in strips of four: rows 8 and 9 come from the short last strip, bottom row first.
// Uncompressed YCbCr without subsampling allows strips of any height.
TEST_F(RgbaReaders, ShortLastStripKeepsItsRowOrder) {
  tiffx::Image image = stripped(ycbcrImage(9, 10), 4);
  image.layout.compression = COMPRESSION_NONE;
  image.layout.moreTags = [](TIFF* t) { TIFFSetField(t, TIFFTAG_YCBCRSUBSAMPLING, 1, 1); };
  const auto path = dir / "short.tif";
  tiffx::writeTiff(path, image);
  for (const Region& region :
       {Region{}, Region{{0, 1, 8}, {}}, Region{{8, 1, 9}, {2, 3, 7}}, Region{{1, 4, kInf}, {}}}) {
    EXPECT_TRUE(matchesLibtiff(readImage(path, region).get(), path, region))
        << "rows " << region.rows.start << ":" << region.rows.incr << ":" << region.rows.stop;
  }
}

// The middle strip (tile) cannot be read: its rows (columns) are 0, the rest converts.
TEST_F(RgbaReaders, UnconvertibleStripOrTileReadsAsZeros) {
  const tiffx::Image base = ycbcrImage(96, 48);
  struct Case {
    tiffx::Image image;
    std::function<bool(std::uint32_t row, std::uint32_t col)> zero;
    bool garble = false;  // zeros over the stored bytes instead of an offset past the file's end
  };
  const std::vector<Case> cases = {
      {stripped(base, 16), [](std::uint32_t row, std::uint32_t) { return row >= 16 && row < 32; }},
      {tiled(base, 32, 48), [](std::uint32_t, std::uint32_t col) { return col >= 32 && col < 64; }},
      {stripped(base, 16), [](std::uint32_t row, std::uint32_t) { return row >= 16 && row < 32; }, true},
      {tiled(base, 32, 48), [](std::uint32_t, std::uint32_t col) { return col >= 32 && col < 64; }, true},
  };
  for (const Case& c : cases) {
    const auto reference = dir / "whole.tif";
    tiffx::writeTiff(reference, c.image);
    std::uint32_t width = 0, length = 0;
    const auto raster = libtiffRgba(reference, width, length);
    const auto path = dir / "broken.tif";
    const auto written = tiffx::writeTiff(path, c.image);
    if (c.garble) {
      const auto chunks = tiffx::chunksOf(path, written.directoryOffsets[0]);
      tiffx::patchBytes(path, chunks.offsets[1], std::vector<std::uint8_t>(chunks.byteCounts[1], 0));
    } else {
      tiffx::makeChunkUnreadable(path, written.directoryOffsets[0], 1);
    }
    for (const Region& region : {Region{}, Region{{1, 3, kInf}, {2, 5, kInf}}}) {
      EXPECT_TRUE(pixtest::matchesGrid(readImage(path, region).get(), pixtest::lattice(region.rows, length),
                                       pixtest::lattice(region.cols, width), 3,
                                       [&](std::uint32_t row, std::uint32_t col, unsigned s) -> std::uint64_t {
                                         if (c.zero(row, col)) return 0;
                                         return (raster[std::size_t{row} * width + col] >> (8 * s)) & 0xff;
                                       }))
          << pixtest::describe(c.image.layout) << (c.garble ? " garbled" : " unreadable");
    }
  }
}

TEST_F(RgbaReaders, NothingConvertedIsAnError) {
  const tiffx::Image base = ycbcrImage(64, 32);
  for (const auto& [image, layout] :
       {std::pair{stripped(base, 16), "strips"}, std::pair{tiled(base, 32, 32), "tiles"}}) {
    const auto path = dir / "unreadable.tif";
    const auto written = tiffx::writeTiff(path, image);
    const auto chunks = tiffx::chunksOf(path, written.directoryOffsets[0]);
    for (std::uint32_t i = 0; i < chunks.offsets.size(); ++i)
      tiffx::makeChunkUnreadable(path, written.directoryOffsets[0], i);
    const qrfl::HostError e = pixtest::readError({path});
    EXPECT_EQ(e.identifier, "VELTRA:pictdata:pixload:unableToReadFile");
    ASSERT_EQ(e.arguments.size(), 2U);
    EXPECT_EQ(std::get<std::u16string>(e.arguments[0]), u"unreadable.tif");
    EXPECT_EQ(std::get<std::string>(e.arguments[1]), layout);
  }
}

// libtiff's RGBA interface tile by tile, as the single-thread walk would call it: the packed
// pixel of (row, col), and whether every tile converted. A tile it cannot convert is zeros.
std::vector<std::uint32_t> libtiffRgbaTiles(const std::filesystem::path& path, std::uint32_t& width,
                                            std::uint32_t& length, bool& allConverted) {
  std::unique_ptr<TIFF, void (*)(TIFF*)> t(TIFFOpen(path.c_str(), "r"), TIFFClose);
  if (!t) return {};
  std::uint32_t tw = 0, tl = 0;
  TIFFGetField(t.get(), TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(t.get(), TIFFTAG_IMAGELENGTH, &length);
  TIFFGetField(t.get(), TIFFTAG_TILEWIDTH, &tw);
  TIFFGetField(t.get(), TIFFTAG_TILELENGTH, &tl);
  std::vector<std::uint32_t> image(std::size_t{width} * length), raster(std::size_t{tw} * tl);
  allConverted = true;
  for (std::uint32_t y = 0; y < length; y += tl) {
    for (std::uint32_t x = 0; x < width; x += tw) {
      if (!TIFFReadRGBATile(t.get(), x, y, raster.data())) {
        allConverted = false;
        continue;
      }
      for (std::uint32_t r = y; r < std::min(length, y + tl); ++r) {
        for (std::uint32_t c = x; c < std::min(width, x + tw); ++c) {
          image[std::size_t{r} * width + c] = raster[std::size_t{tl - 1 - (r - y)} * tw + (c - x)];
        }
      }
    }
  }
  return image;
}

// JPEG tiles whose data is damaged in the ways libjpeg reports as warnings or as errors read as
// libtiff's RGBA interface converts them tile by tile, and warn exactly when it fails on one.
TEST_F(RgbaReaders, DamagedJpegTilesReadAsTheRgbaInterfaceConvertsThem) {
  const tiffx::Image image = tiled(ycbcrImage(100, 70), 32, 32);
  struct Damage {
    const char* name;
    std::function<void(const std::filesystem::path&, const tiffx::Chunks&)> apply;
  };
  const std::vector<Damage> damages = {
      {"bytes flipped mid-stream",
       [](const auto& path, const tiffx::Chunks& c) {
         tiffx::patchBytes(path, c.offsets[4] + c.byteCounts[4] / 2, std::vector<std::uint8_t>(8, 0xa5));
       }},
      {"a marker in the scan",
       [](const auto& path, const tiffx::Chunks& c) {
         tiffx::patchBytes(path, c.offsets[2] + c.byteCounts[2] / 3, std::vector<std::uint8_t>{0xff, 0xd9});
       }},
      {"the start of image lost",
       [](const auto& path, const tiffx::Chunks& c) {
         tiffx::patchBytes(path, c.offsets[5], std::vector<std::uint8_t>{0, 0, 0, 0});
       }},
  };
  for (const Damage& d : damages) {
    const auto path = dir / "damaged.tif";
    const auto written = tiffx::writeTiff(path, image);
    d.apply(path, tiffx::chunksOf(path, written.directoryOffsets[0]));
    std::uint32_t width = 0, length = 0;
    bool allConverted = false;
    const auto raster = libtiffRgbaTiles(path, width, length, allConverted);
    ASSERT_FALSE(raster.empty()) << d.name;
    for (const Region& region : kRegions) {
      const gw::CallResult r = pixtest::read({path, 1, std::nullopt, region});
      ASSERT_FALSE(r.outputs.empty()) << d.name;
      EXPECT_TRUE(pixtest::matchesGrid(r.outputs[0].get(), pixtest::lattice(region.rows, length),
                                       pixtest::lattice(region.cols, width), 3,
                                       [&](std::uint32_t row, std::uint32_t col, unsigned s) -> std::uint64_t {
                                         return (raster[std::size_t{row} * width + col] >> (8 * s)) & 0xff;
                                       }))
          << d.name;
      if (region.rows.incr == 1 && region.cols.incr == 1 && !region.rows.start && !region.cols.start) {
        EXPECT_EQ(r.warnings.empty(), allConverted) << d.name;
      }
    }
  }
}

}  // namespace
