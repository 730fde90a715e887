// Soak: 10,000 TIFF reads (good and broken files, whole and strided) and 1,000 package updates
// in one host process. Each benchmark reports how resident memory, open descriptors and live
// arrays moved between a warmed-up start and the end; flat means a few hundred kB at most,
// no descriptor and no array.
#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "libgw/module_host.hpp"
#include "libhv/hv.hpp"
#include "libqrfl/host_error.hpp"
#include "pixrequest/pixload_request.hpp"
#include "tiff_fixtures.hpp"

namespace {

namespace fs = std::filesystem;

// Runs two long series of module calls and reports what the process still holds afterwards. main
// silences warnings and sets the module path before the benchmarks start. Each benchmark fills a
// Folder, makes warm-up calls, takes a snapshot with Levels::start, runs a fixed number of
// iterations and lets Levels::report turn the differences into counters. A call that raises a
// HostError is counted as failed and the run goes on.
std::size_t residentKiB() {
  std::ifstream statm("/proc/self/statm");
  std::size_t size = 0, resident = 0;
  statm >> size >> resident;
  // statm counts in pages, and its second field is the resident part: 5000 pages of 4096 bytes
  // give 20000 KiB. If the file cannot be opened, the result is 0.
  return resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE)) / 1024;
}

std::size_t openDescriptors() {
  std::size_t n = 0;
  // The iterator holds a descriptor of its own while it walks the folder, so the count includes
  // it. Both snapshots do, and the difference is unaffected.
  for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

// The path depends only on the process id, so both benchmarks use the same one, and the first must
// have removed it before the second creates it. Both declare their Folder first, so it is
// destroyed last.
struct Folder {
  fs::path path = fs::temp_directory_path() / ("veltra-soak-" + std::to_string(getpid()));
  Folder() { fs::create_directories(path); }
  ~Folder() { fs::remove_all(path); }
};

// What moved between start() and the report.
class Levels {
 public:
  void start() {
    rss_ = residentKiB();
    fds_ = openDescriptors();
    arrays_ = hv::liveArrayCount();
  }
  void report(benchmark::State& state) const {
    state.counters["rss_start_kB"] = static_cast<double>(rss_);
    // Each value becomes a double before the subtraction, as a drop below the start would wrap
    // around in std::size_t; this way it shows as a negative number.
    state.counters["rss_growth_kB"] = static_cast<double>(residentKiB()) - static_cast<double>(rss_);
    state.counters["fd_growth"] = static_cast<double>(openDescriptors()) - static_cast<double>(fds_);
    state.counters["arrays_left"] = static_cast<double>(hv::liveArrayCount()) - static_cast<double>(arrays_);
  }

 private:
  std::size_t rss_ = 0, fds_ = 0, arrays_ = 0;
};

bool callModule(std::string_view module, int outCount, std::initializer_list<const hvArray*> inputs) {
  try {
    // The result is not kept, so it is destroyed at the end of this statement and does not add to
    // the live arrays. Exceptions other than HostError pass through and stop the run.
    gw::ModuleHost::instance().call(module, outCount, std::vector<const hvArray*>(inputs));
    return true;
  } catch (const qrfl::HostError&) {
    return false;
  }
}

std::vector<fs::path> tiffFiles(const fs::path& folder) {
  std::vector<fs::path> files;
  auto add = [&](const std::string& name, tiffx::Image image, bool breakIt = false) {
    const auto path = folder / (name + ".tif");
    const auto written = tiffx::writeTiff(path, image);
    if (breakIt) tiffx::makeChunkUnreadable(path, written.directoryOffsets[0], 0);
    files.push_back(path);
  };
  tiffx::Image rgb;
  rgb.layout.width = 256;
  rgb.layout.length = 192;
  rgb.layout.samples = 3;
  rgb.layout.photometric = PHOTOMETRIC_RGB;
  rgb.layout.rowsPerStrip = 16;
  add("rgb", rgb);
  // Each variant starts as a copy of an earlier image and inherits whatever it does not set:
  // palette keeps grey16's LZW and 16 rows per strip, while bits12 has to switch the compression
  // off.
  tiffx::Image grey16 = rgb;
  grey16.layout.samples = 1;
  grey16.layout.bits = 16;
  grey16.layout.photometric = PHOTOMETRIC_MINISBLACK;
  grey16.layout.compression = COMPRESSION_LZW;
  add("grey16-lzw", grey16);
  tiffx::Image tiles = rgb;
  // Tiles replace strips here, so the strip height copied from rgb has to go.
  tiles.layout.rowsPerStrip.reset();
  tiles.layout.tileWidth = 64;
  tiles.layout.tileLength = 64;
  add("tiles", tiles);
  tiffx::Image palette = grey16;
  palette.layout.bits = 8;
  palette.layout.photometric = PHOTOMETRIC_PALETTE;
  // An 8-bit palette has 256 entries for each of red, green and blue.
  palette.layout.colormap.assign(3 * 256, 0x4321);
  add("palette", palette);
  tiffx::Image bits12 = grey16;
  bits12.layout.bits = 12;
  bits12.layout.compression = COMPRESSION_NONE;
  add("bits12", bits12);
  tiffx::Image ycbcr = rgb;
  ycbcr.layout.photometric = PHOTOMETRIC_YCBCR;
  ycbcr.layout.compression = COMPRESSION_JPEG;
  add("ycbcr", ycbcr);
  add("broken-strip", rgb, true);
  // The temporary stream closes at the end of the statement, so the text is on disk before a read
  // asks for it.
  std::ofstream(folder / "not-a-tiff.tif") << "plain text";
  files.push_back(folder / "not-a-tiff.tif");
  return files;
}

hvArrayPtr readRequest(const fs::path& file, bool strided) {
  pixrequest::Request q{file};
  if (strided) q.region = pixrequest::Region{{1, 3, pixrequest::kInf}, {1, 3, pixrequest::kInf}};
  return pixrequest::requestArray(q);
}

void TiffReads(benchmark::State& state) {
  const Folder folder;
  const auto files = tiffFiles(folder.path);
  std::vector<hvArrayPtr> requests;
  for (const auto& f : files) {
    requests.push_back(readRequest(f, false));
    requests.push_back(readRequest(f, true));
  }
  // Eight files with two requests each make 16 requests, so 200 calls use each at least 12 times,
  // and memory that is allocated once and then kept is in place before the snapshot.
  for (std::size_t i = 0; i < 200; ++i) callModule("pixload", 3, {requests[i % requests.size()].get()});  // warm-up
  Levels levels;
  levels.start();
  std::size_t i = 0, failed = 0;
  // 10,000 iterations use each of the 16 requests 625 times. The requests exist before start() and
  // outlive report(), so they cancel out in arrays_left.
  for (auto _ : state) failed += !callModule("pixload", 3, {requests[i++ % requests.size()].get()});
  levels.report(state);
  state.counters["failed_reads"] = static_cast<double>(failed);
}
// The fixed count keeps the library from choosing one itself, which would run the function several
// times with growing counts.
BENCHMARK(TiffReads)->Iterations(10000)->Unit(benchmark::kMicrosecond);

void PackageUpdates(benchmark::State& state) {
  const Folder folder;
  const auto package = folder.path / "app.zip";
  const auto data = folder.path / "design.vdat";
  const hvArrayPtr command(hvCreateString("setScreenForgeData"));
  const hvArrayPtr packagePath(hvCreateString(package.string()));
  const hvArrayPtr dataPath(hvCreateString(data.string()));
  // The fixed seed repeats the same sequence of sizes and contents in every run.
  std::mt19937 random(7);
  auto writeData = [&] {
    // 1000 to 60999 bytes, so the data changes in size as well as content between updates.
    std::vector<char> bytes(1000 + random() % 60000);
    for (auto& b : bytes) b = static_cast<char>(random());
    std::ofstream(data, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  };
  for (int i = 0; i < 20; ++i) {  // warm-up
    writeData();
    callModule("packsaver", 0, {command.get(), packagePath.get(), dataPath.get()});
  }
  Levels levels;
  levels.start();
  std::size_t failed = 0;
  for (auto _ : state) {
    // Writing the new data file is left out of the reported time, though its effect on memory
    // still counts.
    state.PauseTiming();
    writeData();
    state.ResumeTiming();
    failed += !callModule("packsaver", 0, {command.get(), packagePath.get(), dataPath.get()});
  }
  levels.report(state);
  state.counters["failed_updates"] = static_cast<double>(failed);
  state.counters["package_kB"] = static_cast<double>(fs::file_size(package)) / 1024;
  std::size_t leftovers = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder.path)) ++leftovers;
  state.counters["files_in_folder"] = static_cast<double>(leftovers);  // the package and the data file
}
BENCHMARK(PackageUpdates)->Iterations(1000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  qrfl::setWarningsShown(false);
  gw::ModuleHost::instance().setModulePath(gw::modulePath());
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
