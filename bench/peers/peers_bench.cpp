// The C++ readers of the peer table that bench/peers/run drives: pixload column-major (the
// module through the host, as a caller reads), pixload row-major (the reader library), libvips,
// and the machine's bound for a whole read. Each prints one JSON line per region read.
//
//   peers_bench list                                 the cases (written first when missing)
//   peers_bench time TOOL CASE [--repeat N]          TOOL: pixload-col, pixload-row, vips
//   peers_bench bound CASE [--repeat N]              whole read: fill + file read + decode / threads
//                                                    (and + the threads' concurrent decode)
//
// Times are wall milliseconds of each read from the open of the file to the pixels in memory
// in a fresh result, after one untimed read (warm file cache); run it under taskset for fewer
// cores. The images are the benchmarks' own (bench/support).
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

#if defined(__x86_64__) && defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cstdlib>
#include <functional>
#include <memory>
#include <stdexcept>
#include <thread>

#include "libgw/module_host.hpp"
#include "libhv/hv.hpp"
#include "libqrfl/host_error.hpp"
#include "peer_common.hpp"
#include "pixrequest/pixload_request.hpp"

namespace {

using benchcases::Case;
using benchcases::Region;

std::string dtypeOf(hvClassID id) {
  switch (id) {
    case hvLOGICAL_CLASS:
      return "bool";
    case hvUINT8_CLASS:
      return "uint8";
    case hvUINT16_CLASS:
      return "uint16";
    case hvSINGLE_CLASS:
      return "float32";
    case hvDOUBLE_CLASS:
      return "float64";
    default:
      return "class" + std::to_string(int(id));
  }
}

// The checksum of a column-major host array [rows, cols, samples] taken in row-major order.
peers::Sums rowMajorSums(const hvArray* a, bool bilevel) {
  const std::size_t* d = hvGetDimensions(a);
  const std::size_t rows = d[0], cols = hvGetNumberOfDimensions(a) > 1 ? d[1] : 1;
  const std::size_t samples = get_number_of_elements(a) / (rows * cols), es = hvGetElementSize(a);
  const auto* data = static_cast<const std::uint8_t*>(hvGetData(a));
  std::vector<std::uint8_t> image(rows * cols * samples * es);
  for (std::size_t s = 0; s < samples; ++s)
    for (std::size_t c = 0; c < cols; ++c)
      for (std::size_t r = 0; r < rows; ++r)
        std::memcpy(&image[((r * cols + c) * samples + s) * es], data + ((s * cols + c) * rows + r) * es, es);
  return peers::sumsOf(image.data(), image.size(), bilevel);
}

void runPixloadColumnMajor(const Case& c, const std::filesystem::path& file, int repeat) {
  gw::ModuleHost::instance().setModulePath({VELTRA_MODULE_DIR});
  for (const Region& region : benchcases::regions(c.layout)) {
    const double step = region.step;
    const hvArrayPtr q =
        pixrequest::requestArray({file, 1, std::nullopt,
                                  pixrequest::Region{{double(region.rowStart), step, double(region.rowStop)},
                                                     {double(region.colStart), step, double(region.colStop)}}});
    const hvArray* inputs[] = {q.get()};
    auto read = [&] { return gw::ModuleHost::instance().call("pixload", 3, inputs); };
    peers::Outcome o{"pixload-col", c.name, region.name};
    try {
      o.ms = peers::timeReads(repeat, read);
      const gw::CallResult r = read();
      const hvArray* image = r.outputs[0].get();
      o.dtype = dtypeOf(hvGetClassID(image));
      const std::size_t* d = hvGetDimensions(image);
      o.shape.assign(d, d + hvGetNumberOfDimensions(image));
      o.sums = rowMajorSums(image, c.layout.bits == 1);
    } catch (const qrfl::HostError& e) {
      o.ok = false;
      o.note = e.identifier + ": " + e.message;
    }
    peers::print(o);
  }
}

int affinityCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
}

// Runs work(i) for i in [0, n) on n threads, the calling one among them.
void onThreads(int n, const std::function<void(int)>& work) {
  std::vector<std::jthread> others;
  for (int i = 1; i < n; ++i) others.emplace_back(work, i);
  work(0);
}

// A descriptor closed when it goes out of scope.
class Descriptor {
 public:
  explicit Descriptor(const std::filesystem::path& file) : fd_(::open(file.c_str(), O_RDONLY | O_CLOEXEC)) {
    if (fd_ < 0) throw std::runtime_error("cannot open " + file.string());
  }
  ~Descriptor() { ::close(fd_); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

double msSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// A file held in memory, read by libtiff through client procedures: decoding without reading.
// Several may share one file's bytes, each with a position of its own.
struct MemoryFile {
  const std::vector<std::uint8_t>* bytes;
  std::uint64_t pos = 0;
  static tmsize_t read(thandle_t h, void* into, tmsize_t n) {
    auto* m = static_cast<MemoryFile*>(h);
    const std::uint64_t left = m->pos < m->bytes->size() ? m->bytes->size() - m->pos : 0;
    const std::size_t k = std::min<std::uint64_t>(left, static_cast<std::uint64_t>(n));
    std::memcpy(into, m->bytes->data() + m->pos, k);
    m->pos += k;
    return static_cast<tmsize_t>(k);
  }
  static tmsize_t write(thandle_t, void*, tmsize_t) { return -1; }
  static toff_t seek(thandle_t h, toff_t off, int whence) {
    auto* m = static_cast<MemoryFile*>(h);
    m->pos = whence == SEEK_SET ? off : whence == SEEK_CUR ? m->pos + off : m->bytes->size() + off;
    return m->pos;
  }
  static int close(thandle_t) { return 0; }
  static toff_t size(thandle_t h) { return static_cast<MemoryFile*>(h)->bytes->size(); }
};

std::vector<std::uint8_t> fileBytes(const std::filesystem::path& file) {
  std::vector<std::uint8_t> bytes(std::filesystem::file_size(file));
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(file.c_str(), "rb"), std::fclose);
  if (!f || std::fread(bytes.data(), 1, bytes.size(), f.get()) != bytes.size()) throw std::runtime_error("read");
  return bytes;
}

// `bytes` from `in` to `out`, past the caches where `out` is aligned (as the readers write a
// large output), else as memcpy does.
void copyPast(std::uint8_t* out, const std::uint8_t* in, std::size_t bytes) {
#if defined(__x86_64__) && defined(__SSE2__)
  if (reinterpret_cast<std::uintptr_t>(out) % 16 == 0 && bytes % 16 == 0) {
    for (std::size_t k = 0; k < bytes; k += 16)
      _mm_stream_si128(reinterpret_cast<__m128i*>(out + k), _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + k)));
    return;
  }
#endif
  std::memcpy(out, in, bytes);
}

// One thread's decode of part `part` of `parts` of the image's strips or tiles (consecutive ones)
// from memory into a buffer of one chunk, the way pixload's readers decode them (YCbCr tiles
// through libtiff's RGBA interface, JPEG ones as libjpeg's RGB). Given `out`, a row-major image
// of samples together, each decoded tile's rows (cut at the image's edges) and each strip are
// copied into their place there (not for RGBA tiles).
void decodePart(const std::vector<std::uint8_t>& bytes, int part, int parts, std::uint8_t* out = nullptr) {
  MemoryFile m{&bytes};
  std::unique_ptr<TIFF, void (*)(TIFF*)> t(
      TIFFClientOpen("memory", "rm", &m, MemoryFile::read, MemoryFile::write, MemoryFile::seek, MemoryFile::close,
                     MemoryFile::size, nullptr, nullptr),
      TIFFClose);
  TIFF* tif = t.get();
  const auto range = [&](std::uint32_t n) {
    return std::pair<std::uint32_t, std::uint32_t>(std::uint64_t{n} * part / parts,
                                                   std::uint64_t{n} * (part + 1) / parts);
  };
  std::uint16_t photometric = 0;
  TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
  if (TIFFIsTiled(tif)) {
    std::uint32_t w = 0, l = 0, tw = 0, tl = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &l);
    TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tw);
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &tl);
    std::uint16_t compression = 0;
    TIFFGetField(tif, TIFFTAG_COMPRESSION, &compression);
    const auto [first, end] = range(TIFFNumberOfTiles(tif));
    if (photometric == PHOTOMETRIC_YCBCR && compression != COMPRESSION_JPEG) {
      const std::uint32_t across = (w + tw - 1) / tw;
      std::vector<std::uint32_t> raster(std::size_t{tw} * tl);
      for (std::uint32_t i = first; i < end; ++i)
        TIFFReadRGBATile(tif, i % across * tw, i / across * tl, raster.data());
      return;
    }
    // JPEG's YCbCr as libjpeg's RGB, as pixload decodes it.
    if (photometric == PHOTOMETRIC_YCBCR) TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(TIFFTileSize(tif)));
    const std::size_t rowBytes = static_cast<std::size_t>(TIFFTileRowSize(tif)), pixelBytes = rowBytes / tw;
    const std::uint32_t across = (w + tw - 1) / tw;
    for (std::uint32_t i = first; i < end; ++i) {
      TIFFReadEncodedTile(tif, i, buffer.data(), -1);
      if (!out) continue;
      const std::uint32_t x = i % across * tw, y = i / across * tl;
      const std::size_t runBytes = std::min(tw, w - x) * pixelBytes;
      for (std::uint32_t r = 0; r < std::min(tl, l - y); ++r)
        copyPast(out + (std::size_t{y + r} * w + x) * pixelBytes, buffer.data() + r * rowBytes, runBytes);
    }
    return;
  }
  const auto [first, end] = range(TIFFNumberOfStrips(tif));
  const std::size_t stripBytes = static_cast<std::size_t>(TIFFStripSize(tif));
  std::vector<std::uint8_t> buffer(stripBytes);
  for (std::uint32_t i = first; i < end; ++i) {
    const tmsize_t n = TIFFReadEncodedStrip(tif, i, buffer.data(), -1);
    if (out && n > 0) copyPast(out + i * stripBytes, buffer.data(), static_cast<std::size_t>(n));
  }
}

// The machine's bound for a whole read on the threads this process may use: write every byte of
// a fresh output of the read's size, read the cached file, and decode every chunk (nothing to
// decode when uncompressed: the file read is the copy), the first two on all threads and the
// decode as one thread's time divided by their number. Each part is the median of its runs.
// Beside it, the bound with the decode as the threads really share it: each decodes its part
// of the chunks at the same time as the others, into a buffer of its own that stays in its
// caches (`concurrent_decode_ms`, the wall time until the last is done). Where the machine cannot
// decode on n threads n times as fast, that one is the bound a reader can reach. Last, a bare
// loop of what a read does: a fresh output (row-major), and the threads each decoding a quarter
// of the chunks at once and copying each into its place past the caches (`bare_loop_ms`; strips
// and tiles of samples together, and nothing else): no lanes, no job hand-out, no checks.
void runBound(const Case& c, const std::filesystem::path& file, int repeat) {
  const int threads = affinityCores();
  const Region whole = benchcases::regions(c.layout).front();
  const std::size_t sampleBytes = c.layout.bits <= 8 ? 1 : c.layout.bits / 8;
  const std::size_t outBytes =
      whole.rows() * whole.cols() * (c.layout.photometric == PHOTOMETRIC_YCBCR ? 3 : c.layout.samples * sampleBytes);

  std::vector<double> fill, read, decode;
  for (int run = 0; run <= repeat; ++run) {  // run 0 warms up
    const std::size_t dims[2] = {outBytes, 1};
    auto start = std::chrono::steady_clock::now();
    {
      hvArrayPtr out(hvCreateUninitNumericArray(2, dims, hvUINT8_CLASS, hvREAL));
      auto* data = static_cast<std::uint8_t*>(hvGetData(out.get()));
      onThreads(threads, [&](int i) {
        const std::size_t from = outBytes * i / threads, to = outBytes * (i + 1) / threads;
        std::memset(data + from, 1, to - from);
      });
      if (run) fill.push_back(msSince(start));
    }

    const Descriptor fd(file);
    const std::uint64_t size = std::filesystem::file_size(file);
    constexpr std::size_t kPiece = std::size_t{4} << 20;
    std::vector<std::vector<std::uint8_t>> buffers(threads, std::vector<std::uint8_t>(kPiece));
    start = std::chrono::steady_clock::now();
    onThreads(threads, [&](int i) {
      const std::uint64_t from = size * i / threads, to = size * (i + 1) / threads;
      for (std::uint64_t at = from; at < to; at += kPiece)
        if (::pread(fd.get(), buffers[i].data(), std::min<std::uint64_t>(kPiece, to - at), at) < 0) std::abort();
    });
    if (run) read.push_back(msSince(start));
  }
  std::vector<double> concurrent, bare;
  const bool copies = c.layout.planar != PLANARCONFIG_SEPARATE &&
                      (c.layout.photometric != PHOTOMETRIC_YCBCR || c.layout.compression == COMPRESSION_JPEG);
  if (c.layout.compression != COMPRESSION_NONE) {
    const std::vector<std::uint8_t> bytes = fileBytes(file);
    for (int run = 0; run <= repeat; ++run) {
      auto start = std::chrono::steady_clock::now();
      decodePart(bytes, 0, 1);
      if (run) decode.push_back(msSince(start));
      start = std::chrono::steady_clock::now();
      onThreads(threads, [&](int i) { decodePart(bytes, i, threads); });
      if (run) concurrent.push_back(msSince(start));
      if (!copies) continue;
      const std::size_t dims[2] = {outBytes, 1};
      start = std::chrono::steady_clock::now();
      hvArrayPtr out(hvCreateUninitNumericArray(2, dims, hvUINT8_CLASS, hvREAL));
      auto* data = static_cast<std::uint8_t*>(hvGetData(out.get()));
      onThreads(threads, [&](int i) {
        decodePart(bytes, i, threads, data);
#if defined(__x86_64__) && defined(__SSE2__)
        _mm_sfence();
#endif
      });
      if (run) bare.push_back(msSince(start));
    }
  }
  const double f = peers::median(fill), r = peers::median(read), d = decode.empty() ? 0 : peers::median(decode);
  const double dc = concurrent.empty() ? 0 : peers::median(concurrent), b = bare.empty() ? 0 : peers::median(bare);
  std::printf(
      "{\"tool\": \"bound\", \"case\": %s, \"region\": \"whole\", \"threads\": %d, \"fill_ms\": %.3f, "
      "\"read_ms\": %.3f, \"decode_ms\": %.3f, \"bound_ms\": %.3f, \"concurrent_decode_ms\": %.3f, "
      "\"concurrent_bound_ms\": %.3f, \"bare_loop_ms\": %.3f}\n",
      peers::jsonText(c.name).c_str(), threads, f, r, d, f + r + d / threads, dc, f + r + dc, b);
}

void list() {
  const auto folder = benchcases::cacheFolder();
  std::printf("[");
  bool first = true;
  for (const Case& c : benchcases::cases()) {
    const auto file = benchcases::caseFile(folder, c);
    std::printf(
        "%s\n {\"case\": %s, \"file\": %s, \"width\": %u, \"length\": %u, \"samples\": %u, \"bits\": %u, "
        "\"photometric\": %u, \"compression\": %u, \"regions\": [",
        first ? "" : ",", peers::jsonText(c.name).c_str(), peers::jsonText(file.string()).c_str(), c.layout.width,
        c.layout.length, c.layout.samples, c.layout.bits, c.layout.photometric.value_or(0), c.layout.compression);
    bool firstRegion = true;
    for (const Region& r : benchcases::regions(c.layout)) {
      std::printf("%s{\"name\": %s, \"rows\": [%u, %u, %u], \"cols\": [%u, %u, %u]}", firstRegion ? "" : ", ",
                  peers::jsonText(r.name).c_str(), r.rowStart, r.step, r.rowStop, r.colStart, r.step, r.colStop);
      firstRegion = false;
    }
    std::printf("]}");
    first = false;
  }
  std::printf("\n]\n");
}

int usage() {
  std::fprintf(stderr,
               "usage: peers_bench list | time TOOL CASE [--repeat N] | bound CASE [--repeat N]\n"
               "  TOOL: pixload-col, pixload-row, vips\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 1 && args[0] == "list") {
    list();
    return 0;
  }
  const bool time = args.size() >= 3 && args[0] == "time", bound = args.size() >= 2 && args[0] == "bound";
  if (!time && !bound) return usage();
  const std::string& caseName = time ? args[2] : args[1];
  int repeat = 5;
  for (std::size_t i = time ? 3 : 2; i < args.size(); ++i) {
    if (args[i] == "--repeat" && i + 1 < args.size())
      repeat = std::max(1, std::atoi(args[++i].c_str()));
    else
      return usage();
  }
  const auto all = benchcases::cases();
  const auto found = std::find_if(all.begin(), all.end(), [&](const Case& c) { return c.name == caseName; });
  if (found == all.end()) {
    std::fprintf(stderr, "peers_bench: no case %s\n", caseName.c_str());
    return 2;
  }
  const auto file = benchcases::caseFile(benchcases::cacheFolder(), *found);
  TIFFSetWarningHandler(nullptr);
  if (bound) {
    runBound(*found, file, repeat);
  } else if (args[1] == "pixload-col") {
    runPixloadColumnMajor(*found, file, repeat);
  } else if (args[1] == "pixload-row") {
    peers::runPixtiffRowMajor(*found, file, repeat);
  } else if (args[1] == "vips") {
    peers::runVips(*found, file, repeat);
  } else {
    return usage();
  }
  return 0;
}
