// One window of a TIFF file's first page read repeatedly through an open pixtiff::File into a
// fresh buffer each time, as an open veltra.TiffFile reads it (row-major; planar pages plane by
// plane): prints the median in ms. `progress` adds a callback that never cancels, as every read
// from Python has one (it is how Ctrl-C is seen).
//   tiff_window_bench FILE ROW COL SIZE REPEAT [progress]
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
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

}  // namespace

int main(int argc, char** argv) {
  // A median needs at least one timed read; a window at least one pixel.
  const auto usage = [] {
    std::fprintf(stderr,
                 "usage: tiff_window_bench FILE ROW COL SIZE REPEAT [progress]\n"
                 "  ROW, COL: the window's first row and column; SIZE >= 1 its side; REPEAT >= 1 timed reads\n");
    return 2;
  };
  if (argc != 6 && !(argc == 7 && std::string(argv[6]) == "progress")) return usage();
  const std::string path = argv[1];
  const auto row = number(argv[2], 0), col = number(argv[3], 0), size = number(argv[4], 1);
  const auto repeats = number(argv[5], 1);
  if (!row || !col || !size || !repeats || *repeats > 1'000'000) return usage();
  const auto repeat = static_cast<int>(*repeats);
  try {
    const auto file = pixtiff::File::open(path, u"bench");
    if (!file) {
      std::fprintf(stderr, "cannot open %s\n", path.c_str());
      return 1;
    }
    const auto page = file->describeIndex(0);
    const pixtiff::Range rows{*row, 1, *row + *size};
    const pixtiff::Range cols{*col, 1, *col + *size};
    const pixtiff::Order order =
        page->planarConfig == 2 && page->outputSamples() > 1 ? pixtiff::Order::planar : pixtiff::Order::rowMajor;
    pixtiff::ReadOptions options;
    options.order = order;
    if (argc == 7) options.progress = [](std::uint64_t, std::uint64_t) { return true; };
    std::vector<double> ms;
    for (int i = 0; i <= repeat; ++i) {
      const auto start = std::chrono::steady_clock::now();
      // A fresh zeroed array per read, as the Python side gets.
      std::vector<unsigned char> buffer(*size * *size * page->outputSamples() * page->elementBytes());
      pixtiff::Output out{buffer.data(), *size, *size, page->outputSamples(), page->elementBytes(), order};
      pixtiff::read(*file, {page}, rows, cols, out, options);
      const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
      if (i > 0) ms.push_back(took.count());  // the first read warms up, as the Python side's does
    }
    std::sort(ms.begin(), ms.end());
    std::printf("time_ms: %.4f\n", ms[ms.size() / 2]);
    return 0;
  } catch (const std::exception& e) {  // a window outside the page, a file that cannot be read
    std::fprintf(stderr, "tiff_window_bench: %s\n", e.what());
    return 1;
  }
}
