// Stripped images through pixload (8-bit RGB and 16-bit grey, whole and strided, RowsPerStrip 1
// and 64), each beside a bare libtiff loop that decodes the strips the read needs into one buffer.
#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "libgw/module_host.hpp"
#include "libqrfl/host_error.hpp"
#include "tiff_fixtures.hpp"

namespace {

// Times the same reads two ways, through the module host and with libtiff alone. Both benchmarks
// take a Sample by range(0) and get its image from fileFor, which writes it on first use, so the
// writing stays ahead of the timed loop. pixload builds one request and repeats the call with it,
// while bareLibtiff opens, decodes and closes the file in each iteration. cases gives both the
// same argument pairs, so their rows carry the same labels and can be compared.
constexpr std::uint32_t kSide = 2048;

struct Sample {
  std::string name;
  std::uint16_t samples, bits;
  std::uint32_t rowsPerStrip;
};

const std::vector<Sample>& samples() {
  static const std::vector<Sample> list{{"rgb8_rps1", 3, 8, 1}, {"rgb8_rps64", 3, 8, 64},
                                        {"grey16_rps1", 1, 16, 1}, {"grey16_rps64", 1, 16, 64}};
  return list;
}

// The sample files, written once per run into a folder removed at exit.
const std::filesystem::path& fileFor(const Sample& s) {
  static const std::filesystem::path folder = [] {
    auto f = std::filesystem::temp_directory_path() / ("pixload-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(f);
    // atexit takes a plain function pointer, so this lambda can capture nothing and builds the
    // folder's path again from the process id.
    std::atexit([] {
      // With an error code remove_all reports a failure instead of throwing, and an exception
      // leaving an exit handler would end the process through std::terminate.
      std::error_code ec;
      std::filesystem::remove_all(std::filesystem::temp_directory_path() / ("pixload-bench-" + std::to_string(::getpid())), ec);
    });
    return f;
  }();
  static std::map<std::string, std::filesystem::path> files;
  // operator[] adds an empty path for a new name, so empty means "not written yet". References
  // into a std::map stay valid as entries are added, so callers may keep the one returned.
  auto& path = files[s.name];
  if (path.empty()) {
    path = folder / (s.name + ".tif");
    tiffx::Image image;
    image.layout.width = kSide;
    image.layout.length = kSide;
    image.layout.samples = s.samples;
    image.layout.bits = s.bits;
    image.layout.photometric = s.samples == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
    image.layout.rowsPerStrip = s.rowsPerStrip;
    image.pixels = [](std::uint32_t r, std::uint32_t c, std::uint16_t k) -> std::uint64_t { return r * 7 + c * 3 + k; };
    tiffx::writeTiff(path, image);
  }
  return path;
}

hvArrayPtr request(const std::filesystem::path& file, std::uint32_t step) {
  hvArrayPtr r(hvCreateStructMatrix(1, 1, 0, nullptr));
  hvSetField(r.get(), 0, "filename", hvCreateString(file.string()));
  hvSetField(r.get(), 0, "index", hvCreateDoubleScalar(1));
  const char* names[] = {"start", "incr", "stop"};
  hvArray* region = hvCreateStructMatrix(1, 2, 3, names);
  // Both elements carry the same range, so a step of 4 thins rows and columns alike.
  for (std::size_t e = 0; e < 2; ++e) {
    hvSetField(region, e, "start", hvCreateDoubleScalar(0));
    hvSetField(region, e, "incr", hvCreateDoubleScalar(step));
    hvSetField(region, e, "stop", hvCreateDoubleScalar(INFINITY));
  }
  hvSetField(r.get(), 0, "pixelregion", region);
  return r;
}

// range(0): the sample; range(1): the step along both axes (1 = the whole image).
void pixload(benchmark::State& state) {
  const Sample& s = samples()[static_cast<std::size_t>(state.range(0))];
  const auto step = static_cast<std::uint32_t>(state.range(1));
  qrfl::setWarningsShown(false);
  auto& host = gw::ModuleHost::instance();
  host.setModulePath(gw::modulePath());
  const hvArrayPtr req = request(fileFor(s), step);
  const hvArray* inputs[] = {req.get()};
  for (auto _ : state) {
    // r dies at the end of each iteration, so releasing the outputs is part of the measured time.
    gw::CallResult r = host.call("pixload", 3, inputs);
    benchmark::DoNotOptimize(r.outputs[0].get());
  }
  state.SetLabel(s.name + (step == 1 ? " whole" : " step " + std::to_string(step)));
}

// What any reader has to do at least: open, decode every strip that holds a region row, close.
void bareLibtiff(benchmark::State& state) {
  const Sample& s = samples()[static_cast<std::size_t>(state.range(0))];
  const auto step = static_cast<std::uint32_t>(state.range(1));
  const auto& file = fileFor(s);
  for (auto _ : state) {
    std::unique_ptr<TIFF, void (*)(TIFF*)> t(TIFFOpen(file.c_str(), "r"), TIFFClose);
    // One buffer of a full strip's decoded size serves all strips, each decode overwriting the
    // last.
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(TIFFStripSize(t.get())));
    for (std::uint32_t strip = 0; strip * s.rowsPerStrip < kSide; ++strip) {
      const std::uint32_t first = strip * s.rowsPerStrip;
      // Rounds first up to a multiple of step, the first region row at or after the strip's start.
      // With one row per strip and step 4, strip 5 gives 8, which is past its end, and is skipped;
      // strip 8 gives 8 and is decoded. Strips of 64 rows each hold a multiple of 4, so none is
      // skipped.
      const std::uint32_t firstRegionRow = (first + step - 1) / step * step;
      if (firstRegionRow >= first + s.rowsPerStrip) continue;
      benchmark::DoNotOptimize(TIFFReadEncodedStrip(t.get(), strip, buffer.data(), -1));
    }
  }
  state.SetLabel(s.name + (step == 1 ? " whole" : " step " + std::to_string(step)));
}

void cases(benchmark::internal::Benchmark* b) {
  // s indexes samples(), so this bound must match the length of that list.
  for (int s = 0; s < 4; ++s) {
    for (const int step : {1, 4}) b->Args({s, step});
  }
  b->Unit(benchmark::kMillisecond);
}

BENCHMARK(pixload)->Apply(cases);
BENCHMARK(bareLibtiff)->Apply(cases);

}  // namespace
