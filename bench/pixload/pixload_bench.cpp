// pixload against the libtiff floor: generated images read through the host exactly as a caller
// does, each beside a bare libtiff loop that decodes the same strips, tiles or scanlines into one
// reused buffer, and that loop again copying the decoded bytes once into a fresh host array of
// the read's output size. Ends with a table of medians and the ratios.
//
//   build/bin/pixload_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "libgw/module_host.hpp"
#include "libhv/hv.hpp"
#include "tiff_fixtures.hpp"

namespace {

constexpr std::uint32_t kSide = 4096;
constexpr std::uint32_t kBilevelSide = 8192;

struct Case {
  std::string name;
  tiffx::Layout layout;
};

// Gradient plus noise: compressible like a photograph, never constant.
std::uint64_t picture(std::uint32_t row, std::uint32_t col, std::uint16_t s, std::uint16_t bits) {
  const std::uint32_t noise = ((row * 2654435761u) ^ (col * 40503u) ^ (s * 97u)) >> 28;
  const std::uint64_t v = row / 3 + col / 5 + s * 60u + noise;
  if (bits == 1) return ((row / 7 + col / 11) & 1) ^ (noise == 0);
  return bits == 16 ? (v * 37) & 0xffff : v & 0xff;
}

std::vector<Case> cases() {
  auto rgb = [](std::optional<std::uint32_t> rowsPerStrip) {
    tiffx::Layout l;
    l.width = l.length = kSide;
    l.samples = 3;
    l.photometric = PHOTOMETRIC_RGB;
    l.rowsPerStrip = rowsPerStrip;
    return l;
  };
  auto grey16 = [](std::uint32_t rowsPerStrip) {
    tiffx::Layout l;
    l.width = l.length = kSide;
    l.bits = 16;
    l.rowsPerStrip = rowsPerStrip;
    return l;
  };
  tiffx::Layout deflateTiles = rgb(std::nullopt);
  deflateTiles.tileWidth = deflateTiles.tileLength = 256;
  deflateTiles.compression = COMPRESSION_ADOBE_DEFLATE;
  deflateTiles.predictor = 2;
  tiffx::Layout jpegTiles = deflateTiles;
  jpegTiles.compression = COMPRESSION_JPEG;
  jpegTiles.photometric = PHOTOMETRIC_YCBCR;
  jpegTiles.predictor = 0;
  tiffx::Layout bilevel;
  bilevel.width = bilevel.length = kBilevelSide;
  bilevel.bits = 1;
  bilevel.photometric = PHOTOMETRIC_MINISWHITE;
  bilevel.compression = COMPRESSION_CCITTFAX4;
  bilevel.rowsPerStrip = kBilevelSide;
  return {{"rgb8_rps1", rgb(1)},          {"rgb8_rps64", rgb(64)},          {"grey16_rps1", grey16(1)},
          {"grey16_rps64", grey16(64)},   {"rgb8_deflate_tiles", deflateTiles}, {"ycbcr_jpeg_tiles", jpegTiles},
          {"bilevel_g4", bilevel}};
}

struct Region {
  std::string name;
  std::uint32_t step;
};
const Region kRegions[] = {{"whole", 1}, {"step4", 4}};

hvArrayPtr request(const std::filesystem::path& file, std::uint32_t step) {
  hvArrayPtr r(hvCreateStructMatrix(1, 1, 0, nullptr));
  hvSetField(r.get(), 0, "filename", hvCreateString(file.string()));
  hvSetField(r.get(), 0, "index", hvCreateDoubleScalar(1));
  if (step == 1) {
    hvSetField(r.get(), 0, "pixelregion", hvCreateDoubleMatrix(0, 0, hvREAL));
  } else {
    const char* names[] = {"start", "incr", "stop"};
    hvArray* region = hvCreateStructMatrix(1, 2, 3, names);
    for (std::size_t e = 0; e < 2; ++e) {
      hvSetField(region, e, "start", hvCreateDoubleScalar(0));
      hvSetField(region, e, "incr", hvCreateDoubleScalar(step));
      hvSetField(region, e, "stop", hvCreateDoubleScalar(1.0 / 0.0));
    }
    hvSetField(r.get(), 0, "pixelregion", region);
  }
  return r;
}

void readThroughHost(benchmark::State& state, const std::filesystem::path& file, std::uint32_t step) {
  const hvArrayPtr q = request(file, step);
  const hvArray* inputs[] = {q.get()};
  for (auto _ : state) {
    gw::CallResult result = gw::ModuleHost::instance().call("pixload", 3, inputs);
    benchmark::DoNotOptimize(hvGetData(result.outputs[0].get()));
  }
}

// Bytes of the array a read of every step-th row and column gives.
std::size_t outputBytes(const tiffx::Layout& l, std::uint32_t step) {
  const std::size_t rows = (l.length + step - 1) / step, cols = (l.width + step - 1) / step;
  const std::size_t bytesPerSample = l.bits <= 8 ? 1 : l.bits / 8;
  return rows * cols * (l.photometric == PHOTOMETRIC_YCBCR ? 3 : l.samples * bytesPerSample);
}

// Hands decoded chunks to the output of a floor run: each byte of the output written once,
// with the earliest decoded bytes, straight through and without reordering.
struct FloorOutput {
  std::uint8_t* data = nullptr;
  std::size_t size = 0;
  std::size_t filled = 0;
  void take(const std::uint8_t* chunk, std::size_t bytes) {
    const std::size_t n = std::min(bytes, size - filled);
    std::memcpy(data + filled, chunk, n);
    filled += n;
  }
};

// Decodes what a read of every step-th row and column needs, into one reused buffer; with
// `copyOut`, also copies the decoded bytes once into a host array of the read's output size.
void readBareLibtiff(benchmark::State& state, const std::filesystem::path& file, std::uint32_t step,
                     std::size_t copyOut) {
  std::unique_ptr<TIFF, void (*)(TIFF*)> t(TIFFOpen(file.c_str(), "r"), TIFFClose);
  for (auto _ : state) {
    hvArrayPtr out;
    FloorOutput floor;
    if (copyOut) {
      const std::size_t dims[2] = {copyOut, 1};
      out.reset(hvCreateUninitNumericArray(2, dims, hvUINT8_CLASS, hvREAL));
      floor = {static_cast<std::uint8_t*>(hvGetData(out.get())), copyOut};
    }
    TIFFSetDirectory(t.get(), 0);
    TIFF* tif = t.get();
    std::uint32_t width = 0, length = 0;
    std::uint16_t photometric = 0, bits = 1;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &length);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    if (TIFFIsTiled(tif)) {
      std::uint32_t tw = 0, tl = 0;
      TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tw);
      TIFFGetField(tif, TIFFTAG_TILELENGTH, &tl);
      const bool rgba = photometric == PHOTOMETRIC_YCBCR;
      std::vector<std::uint8_t> buffer(rgba ? std::size_t{tw} * tl * 4 : static_cast<std::size_t>(TIFFTileSize(tif)));
      for (std::uint32_t y = 0; y < length; y += tl) {
        for (std::uint32_t x = 0; x < width; x += tw) {
          if (rgba) {
            TIFFReadRGBATile(tif, x, y, reinterpret_cast<std::uint32_t*>(buffer.data()));
            if (copyOut) floor.take(buffer.data(), buffer.size() / 4 * 3);
          } else {
            TIFFReadTile(tif, buffer.data(), x, y, 0, 0);
            if (copyOut) floor.take(buffer.data(), buffer.size());
          }
        }
      }
      benchmark::DoNotOptimize(buffer.data());
    } else if (bits == 1 && step == 1) {
      std::vector<std::uint8_t> line(static_cast<std::size_t>(TIFFScanlineSize(tif)));
      for (std::uint32_t row = 0; row < length; ++row) {
        TIFFReadScanline(tif, line.data(), row, 0);
        if (copyOut) floor.take(line.data(), line.size());
      }
      benchmark::DoNotOptimize(line.data());
    } else {
      std::uint32_t rowsPerStrip = length;
      TIFFGetField(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
      std::vector<std::uint8_t> buffer(static_cast<std::size_t>(TIFFStripSize(tif)));
      std::uint32_t last = UINT32_MAX;
      for (std::uint32_t row = 0; row < length; row += step) {
        const std::uint32_t strip = TIFFComputeStrip(tif, row, 0);
        if (strip == last) continue;
        const tmsize_t bytes = TIFFReadEncodedStrip(tif, strip, buffer.data(), -1);
        if (copyOut && bytes > 0) floor.take(buffer.data(), static_cast<std::size_t>(bytes));
        last = strip;
      }
      benchmark::DoNotOptimize(buffer.data());
    }
  }
}

// Keeps every run's median, by name, for the closing table.
class MedianCollector : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        medians[run.run_name.function_name] = run.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> medians;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  gw::ModuleHost::instance().setModulePath({VELTRA_MODULE_DIR});

  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "veltra-pixload-bench";
  std::filesystem::create_directories(folder);
  const std::vector<Case> all = cases();
  std::vector<std::string> rows;
  for (const Case& c : all) {
    const auto file = folder / (c.name + ".tif");
    if (!std::filesystem::exists(file)) {
      std::fprintf(stderr, "writing %s\n", file.c_str());
      tiffx::Image image;
      image.layout = c.layout;
      const std::uint16_t bits = c.layout.bits;
      image.pixels = [bits](std::uint32_t row, std::uint32_t col, std::uint16_t s) { return picture(row, col, s, bits); };
      tiffx::writeTiff(file, image);
    }
    for (const Region& region : kRegions) {
      const std::string name = c.name + "/" + region.name;
      rows.push_back(name);
      const std::uint32_t step = region.step;
      benchmark::RegisterBenchmark(("pixload/" + name).c_str(), readThroughHost, file, step)
          ->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true)->MinTime(0.2)->UseRealTime();
      benchmark::RegisterBenchmark(("libtiff/" + name).c_str(), readBareLibtiff, file, step, std::size_t{0})
          ->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true)->MinTime(0.2)->UseRealTime();
      benchmark::RegisterBenchmark(("floor/" + name).c_str(), readBareLibtiff, file, step, outputBytes(c.layout, step))
          ->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true)->MinTime(0.2)->UseRealTime();
    }
  }
  MedianCollector reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  // decode: the strips or tiles alone; floor: decode plus one copy into a fresh host array.
  std::printf("\n%-28s %11s %11s %7s %11s %7s\n", "case (median ms)", "pixload", "decode", "ratio", "floor", "ratio");
  for (const std::string& name : rows) {
    const auto p = reporter.medians.find("pixload/" + name);
    const auto d = reporter.medians.find("libtiff/" + name);
    const auto f = reporter.medians.find("floor/" + name);
    if (p == reporter.medians.end() || d == reporter.medians.end() || f == reporter.medians.end()) continue;
    std::printf("%-28s %11.2f %11.2f %7.2f %11.2f %7.2f\n", name.c_str(), p->second, d->second, p->second / d->second,
                f->second, p->second / f->second);
  }
  benchmark::Shutdown();
  return 0;
}
