// pixload's seed corpus: the layouts the tests write (bit depths, sample formats, planes,
// strips and tiles, compressions, palettes, YCbCr, several directories and SubIFDs, BigTIFF,
// big-endian), each followed by a request trailer.
#include <tiffio.h>

#include <cstdio>
#include <exception>
#include <string>

#include "pixload_input.hpp"
#include "seeds.hpp"
#include "tiff_fixtures.hpp"

namespace vfuzz {

namespace {

// Builds TIFF files from a table of image layouts and turns each into several fuzz inputs. A case
// pairs a set of images with the file options they are written under; the fixture writer puts it
// in a scratch file and reports where its directories and SubIFDs landed. Those offsets decide the
// requests, and each request is packed as a trailer behind the same file bytes to give one seed. A
// file must therefore be written before its requests can be listed.
struct Case {
  std::string name;
  std::vector<tiffx::Image> images;
  tiffx::FileOptions options;
};

tiffx::Image image(std::uint16_t bits, std::uint16_t format, std::uint16_t samples) {
  tiffx::Image im;
  im.layout.bits = bits;
  im.layout.sampleFormat = format;
  im.layout.samples = samples;
  im.layout.photometric = samples == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
  return im;
}

std::vector<Case> cases() {
  std::vector<Case> all;
  // Takes the image by value, so callers go on changing the same variable for the next variant,
  // which inherits the earlier settings. Names become file names: a repeated one would overwrite
  // the earlier case's seeds.
  auto add = [&all](std::string name, tiffx::Image im, tiffx::FileOptions options = {}) {
    all.push_back({std::move(name), {std::move(im)}, options});
  };
  for (std::uint16_t bits : {1, 2, 4, 8, 12, 16, 24, 32, 64}) {
    for (std::uint16_t format : {1, 2, 3, 4}) {
      if (format == 3 && bits != 16 && bits != 32 && bits != 64) continue;
      for (std::uint16_t samples : {1, 3}) {
        const std::string base =
            "b" + std::to_string(bits) + "f" + std::to_string(format) + "s" + std::to_string(samples);
        add(base, image(bits, format, samples));
        auto strips = image(bits, format, samples);
        // 11 rows in strips of 3 give strips of 3, 3, 3 and 2 rows; the planar copy below keeps
        // these settings.
        strips.layout.length = 11;
        strips.layout.rowsPerStrip = 3;  // short last strip
        add(base + "-strips", strips);
        if (samples == 3) {
          auto planes = strips;
          planes.layout.planar = PLANARCONFIG_SEPARATE;
          add(base + "-planes", planes);
        }
        if (bits >= 8) {
          auto tiles = image(bits, format, samples);
          // 20 by 18 pixels need a 2 by 2 grid of 16 by 16 tiles, the right ones holding 4 image
          // columns and the bottom ones 2 image rows.
          tiles.layout.width = 20;
          tiles.layout.length = 18;
          tiles.layout.tileWidth = 16;
          tiles.layout.tileLength = 16;
          add(base + "-tiles", tiles);
          tiles.layout.planar = samples == 3 ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG;
          if (samples == 3) add(base + "-tileplanes", tiles);
        }
      }
    }
  }
  for (std::uint16_t compression :
       {COMPRESSION_LZW, COMPRESSION_ADOBE_DEFLATE, COMPRESSION_PACKBITS, COMPRESSION_CCITTFAX3, COMPRESSION_CCITTFAX4,
        COMPRESSION_CCITTRLE, COMPRESSION_JPEG, COMPRESSION_LZMA, COMPRESSION_ZSTD, COMPRESSION_WEBP}) {
    const bool bilevel = compression == COMPRESSION_CCITTFAX3 || compression == COMPRESSION_CCITTFAX4 ||
                         compression == COMPRESSION_CCITTRLE;
    // CCITT codecs handle only black and white, so they get one 1-bit sample; the others get 8-bit
    // RGB.
    auto im = image(bilevel ? 1 : 8, 1, bilevel ? 1 : 3);
    if (bilevel) im.layout.photometric = PHOTOMETRIC_MINISWHITE;
    im.layout.compression = compression;
    im.layout.width = 24;
    im.layout.length = 20;
    im.layout.rowsPerStrip = 8;
    add("compression" + std::to_string(compression), im);
    if (!bilevel) {
      im.layout.predictor = compression == COMPRESSION_JPEG ? 0 : 2;
      im.layout.tileWidth = 16;
      im.layout.tileLength = 16;
      add("compression" + std::to_string(compression) + "-tiles", im);
    }
  }
  for (std::uint16_t bits : {1, 2, 4, 8, 16}) {
    auto palette = image(bits, 1, 1);
    palette.layout.photometric = PHOTOMETRIC_PALETTE;
    // A TIFF colour map holds 2^bits entries for each of red, green and blue: 768 in all for 8
    // bits.
    palette.layout.colormap.resize(3 * (std::size_t{1} << bits));
    // The cast wraps modulo 65536, which only the 16-bit palette is long enough to reach: entry
    // 1772 is 65564 and becomes 28.
    for (std::size_t i = 0; i < palette.layout.colormap.size(); ++i)
      palette.layout.colormap[i] = static_cast<std::uint16_t>(i * 37);
    add("palette" + std::to_string(bits), palette);
  }
  {
    auto ycbcr = image(8, 1, 3);
    ycbcr.layout.photometric = PHOTOMETRIC_YCBCR;
    ycbcr.layout.compression = COMPRESSION_JPEG;
    ycbcr.layout.width = 32;
    ycbcr.layout.length = 24;
    ycbcr.layout.rowsPerStrip = 16;
    add("ycbcr-jpeg", ycbcr);
    ycbcr.layout.tileWidth = 16;
    ycbcr.layout.tileLength = 16;
    add("ycbcr-jpeg-tiles", ycbcr);
  }
  {
    auto white = image(16, 1, 1);
    white.layout.photometric = PHOTOMETRIC_MINISWHITE;
    add("miniswhite16", white);
    auto nophoto = image(8, 1, 1);
    nophoto.layout.photometric = std::nullopt;
    nophoto.layout.sampleFormat = std::nullopt;
    add("nophoto", nophoto);
    auto depth = image(8, 1, 1);
    depth.layout.imageDepth = 4;
    add("imagedepth", depth);
    // image() picks RGB only for exactly three samples, so four need the photometric set by hand.
    auto extra = image(8, 1, 4);
    extra.layout.photometric = PHOTOMETRIC_RGB;
    extra.layout.extraSamples = {EXTRASAMPLE_ASSOCALPHA};
    add("rgba", extra);
    auto logl = image(16, 2, 1);
    logl.layout.photometric = PHOTOMETRIC_LOGL;
    add("logl", logl);
  }
  {
    Case multi{"directories", {image(8, 1, 1), image(16, 1, 3), image(1, 1, 1)}, {}};
    multi.images[0].subImages = {image(8, 1, 1), image(32, 3, 1)};
    multi.images[1].seed = 5;
    all.push_back(multi);
    Case big = multi;
    big.name = "bigtiff";
    big.options.bigTiff = true;
    all.push_back(big);
    // Copied from multi, not from big, so the byte order changes without BigTIFF.
    Case motorola = multi;
    motorola.name = "bigendian";
    motorola.options.bigEndian = true;
    all.push_back(motorola);
  }
  return all;
}

// Requests over one file: the whole first image, regions, the last directories, SubIFDs.
std::vector<PixloadTrailer> requests(const tiffx::Written& written) {
  std::vector<PixloadTrailer> out;
  out.push_back({});
  PixloadTrailer region;
  region.flags = 2 | 16;  // rows 1:2:inf, columns 2:3:6
  region.rowStart = 1;
  region.rowIncr = 2;
  region.colStart = 2;
  region.colIncr = 3;
  region.colStop = 6;
  out.push_back(region);
  // Starts at 1 because the default request already covers the first image. The index counts from
  // one, so three directories add requests for 2 and 3.
  for (std::size_t i = 1; i < written.directoryOffsets.size(); ++i) {
    PixloadTrailer next;
    next.index = static_cast<std::uint16_t>(i + 1);
    out.push_back(next);
  }
  for (const auto& subs : written.subIfdOffsets) {
    for (std::uint64_t offset : subs) {
      PixloadTrailer sub;
      sub.flags = 1;
      // Narrowed to 32 bits, so it names the right SubIFD only while that lies below 4 GiB.
      sub.offset = static_cast<std::uint32_t>(offset);
      out.push_back(sub);
    }
  }
  return out;
}

}  // namespace

int writePixloadSeeds(const std::filesystem::path& folder) {
  const auto scratch = folder / ".scratch.tif";
  int written = 0;
  for (const auto& c : cases()) {
    tiffx::Written layout;
    // A layout the writer throws on costs only its own case; the rest of the corpus is still
    // written.
    try {
      layout = tiffx::writeTiff(scratch, c.images, c.options);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "pixload seeds: %s skipped: %s\n", c.name.c_str(), e.what());
      continue;
    }
    const auto bytes = readFile(scratch);
    if (!bytes) continue;
    // Restarts for each case, so seeds are named like bigtiff-0, bigtiff-1, while written counts
    // across all cases.
    int n = 0;
    for (const auto& request : requests(layout)) {
      writeFile(folder / (c.name + "-" + std::to_string(n++)), request.write().after(*bytes, PixloadTrailer::size));
      ++written;
    }
  }
  // The scratch file sits in the seed folder itself and would otherwise stay there among the
  // seeds.
  std::filesystem::remove(scratch);
  return written;
}

}  // namespace vfuzz
