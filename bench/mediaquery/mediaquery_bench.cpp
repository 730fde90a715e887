// The cost of the media queries through the host: one initialize / destroy cycle over the
// installed plugins (loading them and reading their format lists), and one content probe.
#include <benchmark/benchmark.h>
#include <sndfile.h>

#include <filesystem>
#include <string>
#include <vector>

#include "libgw/module_host.hpp"
#include "libhv/hv.hpp"

namespace {

const std::string kStages = std::string(VELTRA_PLUGIN_DIR) + "/stages/";

// Owns the host arrays a module's calls take as inputs, so that building them stays outside the
// timed loops. initInputs holds bare pointers to arrays owned by init, so the two must live and
// change together.
struct Session {
  std::string module;
  std::vector<hvArrayPtr> init;
  std::vector<const hvArray*> initInputs;
  hvArrayPtr destroy{hvCreateString("destroyPluginManager")};

  // Only sets the module path and builds the inputs; the plugin manager is not started until
  // initialize() is called.
  explicit Session(std::string name) : module(std::move(name)) {
    gw::ModuleHost::instance().setModulePath({VELTRA_MODULE_DIR});
    const bool audio = module == "soundcodecs";
    // The command comes first, then the plugin folder, then the stage files: five strings for
    // soundcodecs, four for any other module.
    std::vector<std::string> args{"initializePluginManager",
                                  std::string(VELTRA_PLUGIN_DIR) + (audio ? "/audio" : "/video"),
                                  kStages + "int16tofloat.so", kStages + "floattoint16.so"};
    if (audio) args.push_back(kStages + "dcblock.so");
    // Growing init moves the owning pointers but not the arrays, so addresses taken earlier stay
    // good.
    for (const auto& a : args) initInputs.push_back(init.emplace_back(hvCreateString(a)).get());
  }
  void initialize() { gw::ModuleHost::instance().call(module, 0, initInputs); }
  void destroyManager() { gw::ModuleHost::instance().call(module, 0, std::vector<const hvArray*>{destroy.get()}); }
};

void BM_InitializeAndDestroy(benchmark::State& state, const char* module) {
  Session session(module);
  // Each iteration times the pair, so every initialize starts after the previous manager was
  // destroyed.
  for (auto _ : state) {
    session.initialize();
    session.destroyManager();
  }
}
BENCHMARK_CAPTURE(BM_InitializeAndDestroy, soundcodecs, "soundcodecs")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_InitializeAndDestroy, moviecodecs, "moviecodecs")->Unit(benchmark::kMillisecond);

// getPluginForRead on an existing one-second WAV file: a probe by content.
void BM_PluginForReadByContent(benchmark::State& state, const char* module) {
  const auto file = std::filesystem::temp_directory_path() / "veltra-bench-tone.wav";
  SF_INFO info{};
  info.samplerate = 44100;
  info.channels = 2;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* out = sf_open(file.c_str(), SFM_WRITE, &info);
  std::vector<short> silence(2 * 44100, 0);
  // The count is in frames, not samples: 44100 frames of 2 channels use all 88200 shorts, one
  // second at this rate.
  sf_writef_short(out, silence.data(), 44100);
  // Closing completes the file on disk before the probe opens it.
  sf_close(out);

  Session session(module);
  // Done once ahead of the loop, so the timing covers the probe alone.
  session.initialize();
  const hvArrayPtr command(hvCreateString("getPluginForRead"));
  const hvArrayPtr name(hvCreateString(file.string()));
  const std::vector<const hvArray*> inputs{command.get(), name.get()};
  for (auto _ : state) benchmark::DoNotOptimize(gw::ModuleHost::instance().call(module, 1, inputs));
  session.destroyManager();
  std::filesystem::remove(file);
}
BENCHMARK_CAPTURE(BM_PluginForReadByContent, soundcodecs, "soundcodecs")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_PluginForReadByContent, moviecodecs, "moviecodecs")->Unit(benchmark::kMicrosecond);

}  // namespace
