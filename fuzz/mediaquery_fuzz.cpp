// Fuzz target for the media plugin probe: the input is a file to identify, named with the
// extension its last byte chooses, asked through "getPluginForRead" of both soundcodecs and
// moviecodecs over the installed plugins. The answer must be the name of an installed plugin
// or empty, with no descriptor, array or file left behind.
extern "C" {
#include <libavformat/avformat.h>
}
#include <sndfile.h>

#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "media_input.hpp"
#include "support/fuzz_host.hpp"

namespace {

constexpr const char* kModules[] = {"soundcodecs", "moviecodecs"};

// Builds each module's manager over the installed plugins once: the modules stay locked, with
// their plugins loaded, for the life of the process.
void initializeManagers() {
  const std::string plugins = VELTRA_PLUGIN_DIR;
  for (const char* module : kModules) {
    const bool audio = std::string_view(module) == "soundcodecs";
    std::vector<hvArrayPtr> owned;
    owned.emplace_back(hvCreateString("initializePluginManager"));
    owned.emplace_back(hvCreateString(plugins + (audio ? "/audio" : "/video")));
    owned.emplace_back(hvCreateString(plugins + "/stages/int16tofloat.so"));
    owned.emplace_back(hvCreateString(plugins + "/stages/floattoint16.so"));
    if (audio) owned.emplace_back(hvCreateString(plugins + "/stages/dcblock.so"));
    std::vector<const hvArray*> inputs;
    for (const auto& a : owned) inputs.push_back(a.get());
    try {
      gw::ModuleHost::instance().call(module, 0, inputs);
    } catch (const qrfl::HostError& e) {
      vfuzz::fail(std::string(module) + ": no plugin manager: " + e.identifier + ": " + e.message);
    }
  }
}

// Destroys the managers at exit, as a caller does before the host unloads the modules: the
// plugins' libraries then release what they hold.
void destroyManagers() {
  for (const char* module : kModules) {
    const hvArrayPtr command(hvCreateString("destroyPluginManager"));
    try {
      gw::ModuleHost::instance().call(module, 0, std::vector<const hvArray*>{command.get()});
    } catch (const qrfl::HostError&) {
    }
  }
}

void checkAnswer(const char* module, const gw::CallResult& result) {
  const hvArray* answer = result.outputs.empty() ? nullptr : result.outputs[0].get();
  if (!answer || !hvIsChar(answer)) vfuzz::fail(std::string(module) + ": the answer is not text");
  const std::string name = get_string(answer);
  if (!name.empty() && name != "sndfile" && name != "avformat") vfuzz::fail(std::string(module) + ": answered " + name);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The plugins' own libraries stay loaded with the program, as they do with the host: their
  // one-time allocations are then not reported as leaks when the plugins unload at exit.
  if (!sf_version_string() || avformat_version() == 0) vfuzz::fail("no media libraries");
  vfuzz::initHost({"soundcodecs", "moviecodecs"});
  initializeManagers();
  std::atexit(destroyManagers);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vfuzz::Trailer trailer(std::span(data, size), 1);
  const auto extension = vfuzz::mediaExtension(trailer.u8());
  const auto file = vfuzz::workDir() / ("probe" + std::string(extension));
  vfuzz::writeFile(file, trailer.body());

  const vfuzz::Hygiene hygiene;
  for (const char* module : kModules) {
    const hvArrayPtr command(hvCreateString("getPluginForRead"));
    const hvArrayPtr name(hvCreateString(file.string()));
    const auto outcome = vfuzz::call(module, 1, {command.get(), name.get()});
    if (outcome.error)
      vfuzz::fail(std::string(module) + ": " + outcome.error->identifier + ": " + outcome.error->message);
    checkAnswer(module, *outcome.result);
  }
  hygiene.check("media probe");
  std::filesystem::remove(file);
  return 0;
}
