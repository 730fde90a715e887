// The benchmarks' generated layouts, their regions and the cache the images are written to.
#include "bench_cases.hpp"

#include <tiffio.h>

#include <cstdio>
#include <cstdlib>

namespace benchcases {
namespace {

// Gradient plus noise: compressible like a photograph, never constant.
std::uint64_t picture(const tiffx::Layout& l, std::uint32_t row, std::uint32_t col, std::uint16_t s) {
  // The products wrap in 32 bits by design, and the shift keeps the top four bits, so noise is 0
  // to 15. Row 1, column 0, sample 0 gives 9.
  const std::uint32_t noise = ((row * 2654435761u) ^ (col * 40503u) ^ (s * 97u)) >> 28;
  const std::uint64_t v = row / 3 + col / 5 + s * 60u + noise;
  // A checkerboard of blocks 7 rows by 11 columns, with a pixel flipped wherever noise is 0.
  if (l.bits == 1) return ((row / 7 + col / 11) & 1) ^ (noise == 0);
  if (l.bits == 32) return tiffx::floatBits(static_cast<float>(v) / 64.0f);
  // Larger values wrap rather than saturate: 300 becomes 44 in 8 bits, and 2000 times 37, or
  // 74000, becomes 8464 in 16.
  return l.bits == 16 ? (v * 37) & 0xffff : v & 0xff;
}

}  // namespace

std::vector<Case> cases() {
  auto rgb = [](std::optional<std::uint32_t> rowsPerStrip) {
    tiffx::Layout l;
    l.width = l.length = 8192;
    l.samples = 3;
    l.photometric = PHOTOMETRIC_RGB;
    l.rowsPerStrip = rowsPerStrip;
    return l;
  };
  // No strip height is passed, as this layout is tiled.
  tiffx::Layout deflateTiles = rgb(std::nullopt);
  deflateTiles.tileWidth = deflateTiles.tileLength = 256;
  deflateTiles.compression = COMPRESSION_ADOBE_DEFLATE;
  deflateTiles.predictor = PREDICTOR_HORIZONTAL;
  tiffx::Layout grey16;
  grey16.width = grey16.length = 8192;
  grey16.bits = 16;
  grey16.rowsPerStrip = 32;
  grey16.compression = COMPRESSION_LZW;
  grey16.predictor = PREDICTOR_HORIZONTAL;
  tiffx::Layout float3;
  float3.width = float3.length = 4096;
  float3.samples = 3;
  float3.bits = 32;
  float3.sampleFormat = SAMPLEFORMAT_IEEEFP;
  float3.photometric = PHOTOMETRIC_RGB;
  float3.planar = PLANARCONFIG_SEPARATE;
  float3.rowsPerStrip = 16;
  tiffx::Layout bilevel;
  bilevel.width = bilevel.length = 16384;
  bilevel.bits = 1;
  bilevel.photometric = PHOTOMETRIC_MINISWHITE;
  bilevel.compression = COMPRESSION_CCITTFAX4;
  tiffx::Layout jpegTiles = deflateTiles;
  jpegTiles.compression = COMPRESSION_JPEG;
  jpegTiles.photometric = PHOTOMETRIC_YCBCR;
  // The copied predictor belongs to the Deflate tiles and has no place in JPEG data, so it is
  // cleared; size, tiles and sample count stay as copied.
  jpegTiles.predictor = 0;
  return {{"a_rgb8_rps1", rgb(1)},          {"b_rgb8_rps64", rgb(64)},     {"c_rgb8_deflate_tiles", deflateTiles},
          {"d_grey16_lzw", grey16},         {"e_float3_separate", float3}, {"f_bilevel_g4", bilevel},
          {"g_ycbcr_jpeg_tiles", jpegTiles}};
}

std::vector<Region> regions(const tiffx::Layout& l) {
  // Unsigned arithmetic, so both sides must be at least 1024 or the start wraps. A side of 8192
  // gives 3584 to 4607, and the smallest here, 4096, gives 1536 to 2559.
  const std::uint32_t r0 = l.length / 2 - 512, c0 = l.width / 2 - 512;
  return {{"whole", 0, l.length - 1, 0, l.width - 1, 1},
          {"crop1024", r0, r0 + 1023, c0, c0 + 1023, 1},
          {"step4", 0, l.length - 1, 0, l.width - 1, 4}};
}

std::filesystem::path cacheFolder() {
  // A variable that is set but empty counts as unset, here and below. This one names the folder
  // itself, with nothing appended.
  if (const char* set = std::getenv("VELTRA_BENCH_CACHE"); set && *set) return set;
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  const char* home = std::getenv("HOME");
  const std::filesystem::path base = xdg && *xdg     ? std::filesystem::path(xdg)
                                     : home && *home ? std::filesystem::path(home) / ".cache"
                                                     : std::filesystem::temp_directory_path();
  return base / "veltra" / "pixload-bench";
}

// Written under a temporary name first, so that an interrupted run leaves no half-written image
// behind to be taken for a whole one.
std::filesystem::path caseFile(const std::filesystem::path& folder, const Case& c) {
  const auto file = folder / (c.name + ".tif");
  // The name alone decides whether a cached image is used. After a change to a layout or to
  // picture, the old file would still be read until it is deleted or the case renamed.
  if (std::filesystem::exists(file)) return file;
  std::filesystem::create_directories(folder);
  std::fprintf(stderr, "writing %s\n", file.c_str());
  tiffx::Image image;
  image.layout = c.layout;
  image.pixels = [layout = c.layout](std::uint32_t row, std::uint32_t col, std::uint16_t s) {
    return picture(layout, row, col, s);
  };
  // concat changes a path in place, hence the copy. The partial file sits in the same folder, so
  // the rename stays within one file system and the final name appears only with complete
  // contents.
  const auto partial = std::filesystem::path(file).concat(".partial");
  tiffx::writeTiff(partial, image);
  std::filesystem::rename(partial, file);
  return file;
}

}  // namespace benchcases
