// pixload against the libtiff floor: generated images read through the host exactly as a caller
// does, whole, as a centre 1024 by 1024 crop and at every fourth row and column, each beside the
// floor that any libtiff-based reader pays for the same call: open the file, decode exactly the
// strips, tiles or scanlines the region touches into one reused buffer, and copy the decoded
// bytes once into a host array of the read's output size. Ends with a table of medians, their
// ratio and the peak anonymous memory of one pixload read. Runs of a read
// are timed over at least 50 ms each (one read for the large ones).
//
//   build/bin/pixload_bench [--benchmark_filter=...]
//   build/bin/pixload_bench --memory      only the peak memory of each whole read, through the
//                                         module (column-major) and the reader library (row-major)
//
// A whole read may hold its output, 16 MiB and two decoded chunks per thread (the calling one and
// VELTRA_PIXLOAD_THREADS beside it; unset: as many as the process may run on).
//
// The images (bench/support, shared with the peer table) are written once to $VELTRA_BENCH_CACHE
// (default: ~/.cache/veltra/pixload-bench).
#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <malloc.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench_cases.hpp"
#include "libgw/module_host.hpp"
#include "libhv/hv.hpp"
#include "pixrequest/pixload_request.hpp"
#include "pixtiff/pixtiff.hpp"

namespace {

using benchcases::Region;

hvArrayPtr request(const std::filesystem::path& file, const Region& region) {
  const double step = region.step;
  return pixrequest::requestArray({file, 1, std::nullopt,
                                   pixrequest::Region{{double(region.rowStart), step, double(region.rowStop)},
                                                      {double(region.colStart), step, double(region.colStop)}}});
}

void readOnce(const hvArray* q) {
  const hvArray* inputs[] = {q};
  gw::CallResult result = gw::ModuleHost::instance().call("pixload", 3, inputs);
  benchmark::DoNotOptimize(hvGetData(result.outputs[0].get()));
}

// Bytes of the array the read gives.
std::size_t outputBytes(const tiffx::Layout& l, const Region& region) {
  const std::size_t bytesPerSample = l.bits <= 8 ? 1 : l.bits / 8;
  return region.rows() * region.cols() * (l.photometric == PHOTOMETRIC_YCBCR ? 3 : l.samples * bytesPerSample);
}

// Takes the decoded chunks of a floor run: each byte of the output written once, with the
// earliest decoded bytes, straight through and without reordering.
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

// The floor of one read: open, decode what the region touches into one reused buffer, copy once.
void readFloor(const std::filesystem::path& file, const Region& region, std::size_t outBytes) {
  std::unique_ptr<TIFF, void (*)(TIFF*)> t(TIFFOpen(file.c_str(), "r"), TIFFClose);
  TIFF* tif = t.get();
  const std::size_t dims[2] = {outBytes, 1};
  hvArrayPtr out(hvCreateUninitNumericArray(2, dims, hvUINT8_CLASS, hvREAL));
  FloorOutput floor{static_cast<std::uint8_t*>(hvGetData(out.get())), outBytes};
  std::uint32_t width = 0, length = 0;
  std::uint16_t photometric = 0, bits = 1, samples = 1, planar = PLANARCONFIG_CONTIG;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &length);
  TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
  const std::uint16_t planes = planar == PLANARCONFIG_SEPARATE ? samples : 1;
  if (TIFFIsTiled(tif)) {
    std::uint32_t tw = 0, tl = 0;
    TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tw);
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &tl);
    const bool rgba = photometric == PHOTOMETRIC_YCBCR;
    std::vector<std::uint8_t> buffer(rgba ? std::size_t{tw} * tl * 4 : static_cast<std::size_t>(TIFFTileSize(tif)));
    for (std::uint32_t y = region.rowStart / tl * tl; y <= region.rowStop; y += tl) {
      for (std::uint32_t x = region.colStart / tw * tw; x <= region.colStop; x += tw) {
        for (std::uint16_t p = 0; p < planes; ++p) {
          if (rgba) {
            TIFFReadRGBATile(tif, x, y, reinterpret_cast<std::uint32_t*>(buffer.data()));
            floor.take(buffer.data(), buffer.size() / 4 * 3);
          } else {
            TIFFReadTile(tif, buffer.data(), x, y, 0, p);
            floor.take(buffer.data(), buffer.size());
          }
        }
      }
    }
  } else if (bits == 1 && region.step == 1 && region.rows() == length && region.cols() == width) {
    std::vector<std::uint8_t> line(static_cast<std::size_t>(TIFFScanlineSize(tif)));
    for (std::uint32_t row = 0; row < length; ++row) {
      TIFFReadScanline(tif, line.data(), row, 0);
      floor.take(line.data(), line.size());
    }
  } else {
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(TIFFStripSize(tif)));
    for (std::uint16_t p = 0; p < planes; ++p) {
      std::uint32_t last = UINT32_MAX;
      for (std::uint32_t row = region.rowStart; row <= region.rowStop; row += region.step) {
        const std::uint32_t strip = TIFFComputeStrip(tif, row, p);
        if (strip == last) continue;
        const tmsize_t bytes = TIFFReadEncodedStrip(tif, strip, buffer.data(), -1);
        if (bytes > 0) floor.take(buffer.data(), static_cast<std::size_t>(bytes));
        last = strip;
      }
    }
  }
  benchmark::DoNotOptimize(floor.data);
}

// Anonymous resident bytes of this process: resident less file-backed and shared pages.
std::int64_t anonymousBytes() {
  std::ifstream statm("/proc/self/statm");
  std::int64_t size = 0, resident = 0, shared = 0;
  statm >> size >> resident >> shared;
  return (resident - shared) * static_cast<std::int64_t>(sysconf(_SC_PAGESIZE));
}

// A "Name:   N kB" line of /proc/self/status in bytes, or -1.
std::int64_t statusBytes(const std::string& name) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.compare(0, name.size() + 1, name + ":") == 0) return std::stoll(line.substr(name.size() + 1)) * 1024;
  }
  return -1;
}

// Whether the kernel keeps the process's peak resident size and has just reset it (clear_refs 5).
bool resetPeakResident() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  clear.flush();
  return clear.good() && statusBytes("VmHWM") >= 0;
}

// The highest anonymous memory above the level before `work`. What malloc kept of earlier reads
// is given back first, so that a buffer the read takes again counts. The kernel's own peak of the
// resident size is exact (the file's pages a read copies from are the page cache's, not the
// process's); without it, the anonymous level is sampled from another thread.
std::int64_t peakAnonymousDuring(const std::function<void()>& work) {
  malloc_trim(0);
  if (resetPeakResident()) {
    const std::int64_t before = statusBytes("VmRSS");
    work();
    return statusBytes("VmHWM") - before;
  }
  const std::int64_t before = anonymousBytes();
  std::atomic<bool> done{false};
  std::int64_t peak = before;
  std::thread sampler([&] {
    while (!done.load(std::memory_order_relaxed)) peak = std::max(peak, anonymousBytes());
  });
  work();
  done = true;
  sampler.join();
  return peak - before;
}

// Threads a read runs on: the calling one and VELTRA_PIXLOAD_THREADS beside it, or as many as
// the process may run on.
std::size_t readThreads() {
  if (const char* configured = std::getenv("VELTRA_PIXLOAD_THREADS"); configured && *configured) {
    return static_cast<std::size_t>(std::max(0L, std::strtol(configured, nullptr, 10))) + 1;
  }
  cpu_set_t set;
  CPU_ZERO(&set);
  return sched_getaffinity(0, sizeof set, &set) == 0 ? static_cast<std::size_t>(CPU_COUNT(&set)) : 1;
}

// The whole image in row-major order through the reader library, as a C++ caller reads it (planar
// order for separate planes, the file's own), into a fresh zero-filled host array.
void readRowMajor(const std::filesystem::path& file) {
  const auto f = pixtiff::File::open(file.string(), file.filename().u16string());
  if (!f) throw std::runtime_error("cannot open " + file.string());
  const auto d = f->describeIndex(0);
  const pixtiff::Range rows{0, 1, d->length}, cols{0, 1, d->width};
  const pixtiff::Order order =
      d->planarConfig == 2 && d->outputSamples() > 1 ? pixtiff::Order::planar : pixtiff::Order::rowMajor;
  pixtiff::Output out{nullptr, rows.count(), cols.count(), d->outputSamples(), d->elementBytes(), order};
  const std::size_t dims[2] = {out.pageElements() * out.elementBytes, 1};
  const hvArrayPtr array(hvCreateNumericArray(2, dims, hvUINT8_CLASS, hvREAL));
  out.data = hvGetData(array.get());
  pixtiff::ReadOptions options;
  options.order = order;
  pixtiff::read(*f, {d}, rows, cols, out, options);
  benchmark::DoNotOptimize(out.data);
}

// Bytes of one decoded strip or tile (the RGBA raster of a tile for YCbCr, a scanline for a
// whole bilevel read): what a whole read may hold beside its output.
std::size_t chunkBytes(const std::filesystem::path& file) {
  std::unique_ptr<TIFF, void (*)(TIFF*)> t(TIFFOpen(file.c_str(), "r"), TIFFClose);
  std::uint16_t photometric = 0, bits = 1;
  TIFFGetField(t.get(), TIFFTAG_PHOTOMETRIC, &photometric);
  TIFFGetFieldDefaulted(t.get(), TIFFTAG_BITSPERSAMPLE, &bits);
  if (TIFFIsTiled(t.get())) {
    std::uint32_t tw = 0, tl = 0;
    TIFFGetField(t.get(), TIFFTAG_TILEWIDTH, &tw);
    TIFFGetField(t.get(), TIFFTAG_TILELENGTH, &tl);
    return photometric == PHOTOMETRIC_YCBCR ? std::size_t{tw} * tl * 4
                                            : static_cast<std::size_t>(TIFFTileSize(t.get()));
  }
  return bits == 1 ? static_cast<std::size_t>(TIFFScanlineSize(t.get()))
                   : static_cast<std::size_t>(TIFFStripSize(t.get()));
}

// Output + 16 MiB + two chunks per thread: what a whole read may hold at its peak.
std::int64_t wholeReadLimit(std::size_t outBytes, std::size_t chunk) {
  return static_cast<std::int64_t>(outBytes + 2 * chunk * readThreads() + (std::size_t{16} << 20));
}

// The peak of one whole read of every case through the module and through the library, each
// after a read of its own that starts the threads, loads the module and brings the file into
// the page cache. Exits 1 when a read exceeds its limit.
int memoryTable() {
  gw::ModuleHost::instance().setModulePath({VELTRA_MODULE_DIR});
  const std::size_t threads = readThreads();
  std::printf("%-22s %7s %9s %9s %9s %13s %10s %7s\n", "case (whole read, MiB)", "threads", "output", "chunk", "limit",
              "column-major", "row-major", "within");
  bool within = true;
  for (const benchcases::Case& c : benchcases::cases()) {
    const auto file = benchcases::caseFile(benchcases::cacheFolder(), c);
    const Region whole = benchcases::regions(c.layout).front();
    const std::size_t outBytes = outputBytes(c.layout, whole), chunk = chunkBytes(file);
    const std::int64_t limit = wholeReadLimit(outBytes, chunk);
    const hvArrayPtr q = request(file, whole);
    readOnce(q.get());
    const std::int64_t column = peakAnonymousDuring([&] { readOnce(q.get()); });
    readRowMajor(file);
    const std::int64_t row = peakAnonymousDuring([&] { readRowMajor(file); });
    const bool ok = column <= limit && row <= limit;
    within = within && ok;
    constexpr double kMiB = 1048576.0;
    std::printf("%-22s %7zu %9.1f %9.3f %9.1f %13.1f %10.1f %7s\n", c.name.c_str(), threads, outBytes / kMiB,
                chunk / kMiB, limit / kMiB, column / kMiB, row / kMiB, ok ? "yes" : "NO");
  }
  return within ? 0 : 1;
}

// Collects every run's time per read (name without its repetition), for the closing medians.
class RunCollector : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration) continue;
      std::string name = run.run_name.function_name;
      name.erase(name.rfind('/'));
      times[name].push_back(run.GetAdjustedRealTime());
    }
    ConsoleReporter::ReportRuns(runs);
  }
  // The median of a read's runs, or a negative value when it did not run.
  double median(const std::string& name) const {
    const auto found = times.find(name);
    if (found == times.end()) return -1;
    std::vector<double> v = found->second;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
  }
  std::map<std::string, std::vector<double>> times;
};

constexpr int kRuns = 11;  // runs of each read; the table gives their median

struct Row {
  std::string name;
  std::filesystem::path file;
  Region region;
  std::int64_t limit;  // 0: no target
};

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--memory") return memoryTable();
  }
  benchmark::Initialize(&argc, argv);
  gw::ModuleHost::instance().setModulePath({VELTRA_MODULE_DIR});

  const std::filesystem::path folder = benchcases::cacheFolder();
  std::vector<Row> rows;
  for (const benchcases::Case& c : benchcases::cases()) {
    const auto file = benchcases::caseFile(folder, c);
    const std::size_t chunk = chunkBytes(file);
    for (const Region& region : benchcases::regions(c.layout)) {
      const std::string name = c.name + "/" + region.name;
      const std::size_t outBytes = outputBytes(c.layout, region);
      const std::int64_t limit = region.whole(c.layout) ? wholeReadLimit(outBytes, chunk) : 0;
      rows.push_back({name, file, region, limit});
      // The runs of pixload and of the floor alternate, so that a change in the machine's load
      // during the run falls on both alike.
      for (int run = 0; run < kRuns; ++run) {
        const std::string suffix = "/" + std::to_string(run);
        benchmark::RegisterBenchmark(("pixload/" + name + suffix).c_str(),
                                     [file, region](benchmark::State& state) {
                                       const hvArrayPtr q = request(file, region);
                                       for (auto _ : state) readOnce(q.get());
                                     })
            ->Unit(benchmark::kMillisecond)
            ->MinTime(0.05)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("floor/" + name + suffix).c_str(),
                                     [file, region, outBytes](benchmark::State& state) {
                                       for (auto _ : state) readFloor(file, region, outBytes);
                                     })
            ->Unit(benchmark::kMillisecond)
            ->MinTime(0.05)
            ->UseRealTime();
      }
    }
  }
  RunCollector reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  std::printf("\n%-32s %10s %10s %7s %12s %12s\n", "case (median ms)", "pixload", "floor", "ratio", "peak anon MiB",
              "limit MiB");
  for (const Row& row : rows) {
    const double p = reporter.median("pixload/" + row.name);
    const double f = reporter.median("floor/" + row.name);
    if (p < 0 || f < 0) continue;
    // Measured apart from the timed runs, whose repetitions would blur the peak of one read.
    const hvArrayPtr q = request(row.file, row.region);
    const std::int64_t peak = peakAnonymousDuring([&] { readOnce(q.get()); });
    char limit[32] = "-";
    if (row.limit) std::snprintf(limit, sizeof limit, "%.1f", row.limit / 1048576.0);
    std::printf("%-32s %10.2f %10.2f %7.2f %12.1f %12s\n", row.name.c_str(), p, f, p / f, peak / 1048576.0, limit);
  }
  benchmark::Shutdown();
  return 0;
}
