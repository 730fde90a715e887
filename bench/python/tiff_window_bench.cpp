// One window of a TIFF file's first page read repeatedly through an open pixtiff::File into a
// fresh buffer each time, as an open veltra.TiffFile reads it (row-major; planar pages plane by
// plane): prints the median in ms. `progress` adds a callback that never cancels, as every read
// from Python has one (it is how Ctrl-C is seen).
//   tiff_window_bench FILE ROW COL SIZE REPEAT [progress]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "pixtiff/pixtiff.hpp"

int main(int argc, char** argv) {
  if (argc != 6 && !(argc == 7 && std::string(argv[6]) == "progress")) {
    std::fprintf(stderr, "usage: tiff_window_bench FILE ROW COL SIZE REPEAT [progress]\n");
    return 2;
  }
  const std::string path = argv[1];
  const std::uint64_t row = std::strtoull(argv[2], nullptr, 10);
  const std::uint64_t col = std::strtoull(argv[3], nullptr, 10);
  const std::uint64_t size = std::strtoull(argv[4], nullptr, 10);
  const int repeat = std::atoi(argv[5]);
  const auto file = pixtiff::File::open(path, u"bench");
  if (!file) {
    std::fprintf(stderr, "cannot open %s\n", path.c_str());
    return 1;
  }
  const auto page = file->describeIndex(0);
  const pixtiff::Range rows{row, 1, row + size};
  const pixtiff::Range cols{col, 1, col + size};
  const pixtiff::Order order =
      page->planarConfig == 2 && page->outputSamples() > 1 ? pixtiff::Order::planar : pixtiff::Order::rowMajor;
  pixtiff::ReadOptions options;
  options.order = order;
  if (argc == 7) options.progress = [](std::uint64_t, std::uint64_t) { return true; };
  std::vector<double> ms;
  for (int i = 0; i <= repeat; ++i) {
    const auto start = std::chrono::steady_clock::now();
    // A fresh zeroed array per read, as the Python side gets.
    std::vector<unsigned char> buffer(size * size * page->outputSamples() * page->elementBytes());
    pixtiff::Output out{buffer.data(), size, size, page->outputSamples(), page->elementBytes(), order};
    pixtiff::read(*file, {page}, rows, cols, out, options);
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    if (i > 0) ms.push_back(took.count());  // the first read warms up, as the Python side's does
  }
  std::sort(ms.begin(), ms.end());
  std::printf("time_ms: %.4f\n", ms[ms.size() / 2]);
  return 0;
}
