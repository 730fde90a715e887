// The table of layouts and regions that the thread-count and library tables read: every reader,
// large enough for several jobs.
#pragma once

#include <tiffio.h>

#include <bit>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "hostile_tiffs.hpp"
#include "pixload_input.hpp"
#include "pixload_session.hpp"

namespace layouttable {

using pixtest::kInf;
using pixtest::Region;

// One output of a call as its bytes and what a caller sees of it: class, dimensions, and the
// info record's fields, or the elements' bytes.
inline std::string describeArray(const hvArray* a) {
  if (!a) return "none";
  std::ostringstream out;
  out << "class " << hvGetClassID(a) << " dims";
  for (std::size_t d : vtest::dimsOf(a)) out << ' ' << d;
  if (hvIsStruct(a)) {
    for (const char* field : {"Photo", "BitsPerSample"}) {
      out << ' ' << field << ' ' << std::bit_cast<std::uint64_t>(pixtest::fieldScalar(a, field));
    }
    return out.str();
  }
  const auto* bytes = static_cast<const char*>(hvGetData(a));
  out << ' ' << std::string(bytes, bytes ? get_number_of_elements(a) * hvGetElementSize(a) : 0);
  return out.str();
}

// Calls the module through the host and records into `o` (any record with error, warnings and
// outputs) its error, or its warnings and outputs, each as identifier and message.
template <typename Outcome>
void recordModuleCall(const pixtest::Request& request, Outcome& o) {
  try {
    gw::CallResult r = pixtest::read(request);
    for (const auto& w : r.warnings) o.warnings.push_back(w.identifier + ": " + w.message);
    for (const auto& out : r.outputs) o.outputs.push_back(describeArray(out.get()));
  } catch (const qrfl::HostError& e) {
    o.error = e.identifier + ": " + e.message;
  }
}

// Horizontal differencing (Predictor 2), which the typed readers undo themselves: 8, 16 and 32
// bits, one or three samples a pixel, both planar configurations, strips and tiles, each codec
// that takes the predictor; rows of 70 pixels end between sixteen-byte steps.
inline std::vector<tiffx::Layout> predictorLayouts() {
  struct Kind {
    std::uint16_t bits, samples, planar;
    bool tiled;
    std::uint16_t compression;
  };
  const Kind kinds[] = {
      {8, 3, 1, true, COMPRESSION_ADOBE_DEFLATE},   {8, 1, 1, false, COMPRESSION_LZW},
      {16, 1, 1, false, COMPRESSION_LZW},           {16, 3, 1, true, COMPRESSION_ZSTD},
      {16, 3, 2, false, COMPRESSION_ADOBE_DEFLATE}, {32, 3, 1, false, COMPRESSION_LZW},
      {32, 1, 2, true, COMPRESSION_LZMA},           {8, 3, 2, true, COMPRESSION_LZW},
  };
  std::vector<tiffx::Layout> out;
  for (const Kind& k : kinds) {
    tiffx::Layout l;
    l.width = 70;
    l.length = 90;
    l.bits = k.bits;
    l.samples = k.samples;
    l.photometric = k.samples == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
    l.planar = k.planar;
    l.compression = k.compression;
    l.predictor = PREDICTOR_HORIZONTAL;
    if (k.tiled) {
      l.tileWidth = 32;
      l.tileLength = 16;
    } else {
      l.rowsPerStrip = 3;
    }
    out.push_back(l);
  }
  return out;
}

// Layouts of every reader, large enough for several jobs, some with chunks that cannot be read.
inline std::vector<tiffx::Image> layouts() {
  std::vector<tiffx::Image> images;
  const auto add = [&](auto&& set) {
    tiffx::Image im;
    im.layout.width = 70;
    im.layout.length = 90;
    im.layout.rowsPerStrip = 3;
    set(im.layout);
    images.push_back(im);
  };
  for (std::uint16_t bits : {1, 4, 8, 12, 16, 32, 64}) {
    for (std::uint16_t planar : {1, 2}) {
      for (bool tiled : {false, true}) {
        for (std::uint16_t compression : {COMPRESSION_NONE, COMPRESSION_ADOBE_DEFLATE}) {
          add([&](tiffx::Layout& l) {
            l.bits = bits;
            l.samples = bits == 1 ? 1 : 3;
            l.photometric = bits == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB;
            l.planar = planar;
            l.compression = compression;
            if (bits == 32 || bits == 64) l.sampleFormat = SAMPLEFORMAT_IEEEFP;
            if (tiled) {
              l.rowsPerStrip.reset();
              l.tileWidth = 16;
              l.tileLength = 32;
            }
          });
        }
      }
    }
  }
  for (bool tiled : {false, true}) {
    add([&](tiffx::Layout& l) {  // YCbCr: the RGBA readers
      l.samples = 3;
      l.photometric = PHOTOMETRIC_YCBCR;
      l.compression = COMPRESSION_JPEG;
      l.rowsPerStrip = 16;
      if (tiled) {
        l.rowsPerStrip.reset();
        l.tileWidth = l.tileLength = 16;
      }
    });
  }
  add([](tiffx::Layout& l) {  // a palette
    l.bits = 4;
    l.photometric = PHOTOMETRIC_PALETTE;
    l.colormap.assign(3 * 16, 0x4321);
  });
  add([](tiffx::Layout& l) {  // half floats, LZW
    l.bits = 16;
    l.sampleFormat = SAMPLEFORMAT_IEEEFP;
    l.compression = COMPRESSION_LZW;
  });
  for (const tiffx::Layout& p : predictorLayouts()) add([&](tiffx::Layout& l) { l = p; });
  // Uncompressed strips of 8 and 16-bit samples, taller than several blocks, the last one short:
  // strips of one row and of 40 (a block across two strips), samples together and apart.
  for (const auto& [bits, planar, rowsPerStrip] : {std::tuple{8, 1, 1}, {16, 2, 40}, {8, 1, 40}}) {
    add([&](tiffx::Layout& l) {
      l.length = 300;
      l.bits = static_cast<std::uint16_t>(bits);
      l.samples = 3;
      l.photometric = PHOTOMETRIC_RGB;
      l.planar = static_cast<std::uint16_t>(planar);
      l.rowsPerStrip = rowsPerStrip;
    });
  }
  // Uncompressed 32-bit samples in planes of 1 MiB and more, streamed in whole lines of each
  // column straight from the transposes, the last block short of a line: apart and together.
  for (std::uint16_t planar : {2, 1}) {
    add([&](tiffx::Layout& l) {
      l.width = 512;
      l.length = 520;
      l.bits = 32;
      l.samples = 3;
      l.sampleFormat = SAMPLEFORMAT_IEEEFP;
      l.photometric = PHOTOMETRIC_RGB;
      l.planar = planar;
      l.rowsPerStrip = 16;
    });
  }
  // Tiles into an output of more than one huge page, whose lanes each fault one in first: YCbCr
  // JPEG (its own RGB walk) and deflated RGB, of a size no tile divides.
  for (std::uint16_t compression : {COMPRESSION_JPEG, COMPRESSION_ADOBE_DEFLATE}) {
    add([&](tiffx::Layout& l) {
      l.width = 850;  // 850 x 830 x 3 bytes: just over 2 MiB
      l.length = 830;
      l.samples = 3;
      l.photometric = compression == COMPRESSION_JPEG ? PHOTOMETRIC_YCBCR : PHOTOMETRIC_RGB;
      l.compression = compression;
      l.rowsPerStrip.reset();
      l.tileWidth = l.tileLength = 128;
    });
  }
  // Strips into column-major outputs of more than one huge page, which the lanes share out and
  // fault in before their blocks are written: uncompressed 8-bit RGB strips of a block each (used
  // in place) and deflated 16-bit grey strips of half a block (staged).
  for (const auto& [bits, samples, rowsPerStrip] : {std::tuple{8, 3, 64}, {16, 1, 32}}) {
    add([&](tiffx::Layout& l) {
      l.width = 1030;
      l.length = 1100;
      l.bits = static_cast<std::uint16_t>(bits);
      l.samples = static_cast<std::uint16_t>(samples);
      l.photometric = samples == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
      l.compression = bits == 16 ? COMPRESSION_ADOBE_DEFLATE : COMPRESSION_NONE;
      l.rowsPerStrip = rowsPerStrip;
    });
  }
  return images;
}

// The whole image, a crop, steps, one row, and a crop inside one strip or tile (one job, which
// the calling thread reads alone while other threads write behind it).
inline const std::vector<Region>& regions() {
  static const std::vector<Region> table = {
      {}, {{5, 1, 70}, {3, 1, 60}}, {{1, 4, kInf}, {2, 3, kInf}}, {{40, 1, 40}, {}}, {{33, 1, 34}, {33, 1, 46}}};
  return table;
}

// Calls `ask(request, name)` for every layout, whole and with every fifth chunk unreadable
// (partial reads, retries and the warning), in every region, each written to `path` first.
template <typename Ask>
void forEachLayoutRequest(const std::filesystem::path& path, Ask&& ask) {
  for (const tiffx::Image& image : layouts()) {
    for (int broken : {0, 1}) {
      const auto written = tiffx::writeTiff(path, image);
      if (broken) {
        const auto chunks = tiffx::chunksOf(path, written.directoryOffsets[0]);
        for (std::uint32_t i = 1; i < chunks.offsets.size(); i += 5) {
          tiffx::makeChunkUnreadable(path, written.directoryOffsets[0], i);
        }
      }
      for (const Region& region : regions()) {
        pixtest::Request request{path};
        request.region = region;
        ask(request, pixtest::describe(image.layout) + (broken ? ", broken" : ""));
      }
    }
  }
}

// Calls `ask(request, name)` for every hostile case, its file written to `path` first.
template <typename Ask>
void forEachHostileRequest(const std::filesystem::path& path, Ask&& ask) {
  for (const hostile::HostileCase& c : hostile::kCases) {
    const auto written = c.make(path);
    ask(c.ask(path, written), std::string(c.name));
  }
}

// Calls `ask(request, name)` for each kept fuzz input in `folder`, its TIFF bytes written to
// `scratch` first and the request its trailer makes.
template <typename Ask>
void forEachKeptFuzzInput(const std::filesystem::path& folder, const std::filesystem::path& scratch, Ask&& ask) {
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::ifstream in(entry.path(), std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    vfuzz::Trailer trailer(bytes, vfuzz::PixloadTrailer::size);
    const auto p = vfuzz::PixloadTrailer::read(trailer);
    std::ofstream(scratch, std::ios::binary)
        .write(reinterpret_cast<const char*>(trailer.body().data()),
               static_cast<std::streamsize>(trailer.body().size()));
    ask(p.request(scratch), entry.path().filename().string());
  }
}

}  // namespace layouttable
