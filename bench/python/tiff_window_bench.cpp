// One window of a TIFF file's first page read repeatedly through an open pixtiff::File into a
// fresh buffer each time, as an open veltra.TiffFile reads it (row-major; planar pages plane by
// plane): prints the median in ms. Options, in any order after REPEAT:
//   progress  a callback that never cancels, as every read from Python has one (Ctrl-C)
//   fresh     the file opened and its first page described per read, as the peer table's
//             `veltra.TiffFile(path).asarray(...)` and pixload-row do
//   kept      the output in one block of 2 MiB pages kept from read to read and cleared by each,
//             as veltra.TiffFile's outputs of 2 to 64 MiB are (default: the heap's memory,
//             cleared, as numpy's zeros gives it)
//   paired    no timing of its own: after "ready", one read per line read from stdin, its time
//             in ms printed back, so that a caller alternates single reads with its own
//   tiff_window_bench FILE ROW COL SIZE REPEAT [progress] [fresh] [kept] [paired]
#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "pixtiff/pixtiff.hpp"

namespace {

// A whole decimal number from `least` up, or nothing.
std::optional<std::uint64_t> number(const char* text, std::uint64_t least) {
  if (!text || !*text || *text < '0' || *text > '9') return std::nullopt;
  char* end = nullptr;
  errno = 0;
  const unsigned long long n = std::strtoull(text, &end, 10);
  if (errno || *end || n < least) return std::nullopt;
  return n;
}

// Memory of 2 MiB pages, mapped whole.
struct Mapping {
  explicit Mapping(std::size_t bytes) : length((bytes + kPage - 1) / kPage * kPage) {
    data = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (data == MAP_FAILED) throw std::bad_alloc();
    ::madvise(data, length, MADV_HUGEPAGE);
  }
  ~Mapping() { ::munmap(data, length); }
  Mapping(const Mapping&) = delete;
  Mapping& operator=(const Mapping&) = delete;
  static constexpr std::size_t kPage = std::size_t{2} << 20;
  std::size_t length;
  void* data;
};

pixtiff::Order orderOf(const pixtiff::Description& page) {
  return page.planarConfig == 2 && page.outputSamples() > 1 ? pixtiff::Order::planar : pixtiff::Order::rowMajor;
}

}  // namespace

int main(int argc, char** argv) {
  // A median needs at least one timed read; a window at least one pixel.
  const auto usage = [] {
    std::fprintf(stderr,
                 "usage: tiff_window_bench FILE ROW COL SIZE REPEAT [progress] [fresh] [kept] [paired]\n"
                 "  ROW, COL: the window's first row and column; SIZE >= 1 its side; REPEAT >= 1 timed reads\n");
    return 2;
  };
  if (argc < 6) return usage();
  bool progress = false, fresh = false, kept = false, paired = false;
  for (int i = 6; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "progress") {
      progress = true;
    } else if (option == "fresh") {
      fresh = true;
    } else if (option == "kept") {
      kept = true;
    } else if (option == "paired") {
      paired = true;
    } else {
      return usage();
    }
  }
  const std::string path = argv[1];
  const auto row = number(argv[2], 0), col = number(argv[3], 0), size = number(argv[4], 1);
  const auto repeats = number(argv[5], 1);
  if (!row || !col || !size || !repeats || *repeats > 1'000'000) return usage();
  const auto repeat = static_cast<int>(*repeats);
  try {
    std::shared_ptr<pixtiff::File> file;
    std::shared_ptr<const pixtiff::Description> page;
    const auto open = [&] {
      file = pixtiff::File::open(path, u"bench");
      if (!file) throw std::runtime_error("cannot open " + path);
      page = file->describeIndex(0);
    };
    open();
    const pixtiff::Range rows{*row, 1, *row + *size};
    const pixtiff::Range cols{*col, 1, *col + *size};
    std::unique_ptr<Mapping> block;
    pixtiff::ReadOptions options;
    if (progress) options.progress = [](std::uint64_t, std::uint64_t) { return true; };
    const auto timedRead = [&] {
      const auto start = std::chrono::steady_clock::now();
      std::shared_ptr<pixtiff::File> before;  // closed once the clock has stopped, as a caller's is
      if (fresh) {
        before = std::move(file);
        open();
      }
      const pixtiff::Order order = orderOf(*page);
      options.order = order;
      const std::size_t bytes = *size * *size * page->outputSamples() * page->elementBytes();
      // A fresh zeroed array per read, as the Python side gets: numpy's zeros (the heap's
      // memory, cleared), or the kept block, which the read clears.
      std::vector<unsigned char> buffer(kept ? 0 : bytes);
      if (kept && !block) block = std::make_unique<Mapping>(bytes);
      pixtiff::Output out{
          kept ? block->data : buffer.data(), *size, *size, page->outputSamples(), page->elementBytes(), order};
      options.outputZeroed = !kept;
      pixtiff::read(*file, {page}, rows, cols, out, options);
      const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
      return took.count();
    };
    timedRead();  // warms up, as the Python side's first read does
    if (paired) {
      std::printf("ready\n");
      std::fflush(stdout);
      for (std::string line; std::getline(std::cin, line);) {
        std::printf("%.4f\n", timedRead());
        std::fflush(stdout);
      }
      return 0;
    }
    std::vector<double> ms;
    for (int i = 0; i < repeat; ++i) ms.push_back(timedRead());
    std::sort(ms.begin(), ms.end());
    std::printf("time_ms: %.4f\n", ms[ms.size() / 2]);
    return 0;
  } catch (const std::exception& e) {  // a window outside the page, a file that cannot be read
    std::fprintf(stderr, "tiff_window_bench: %s\n", e.what());
    return 1;
  }
}
