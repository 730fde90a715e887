// One window of a TIFF file's first page read repeatedly through an open pixtiff::File into a
// fresh row-major buffer each time, as an open veltra.TiffFile reads it: prints the median in ms.
//   tiff_window_bench FILE ROW COL SIZE REPEAT
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "pixtiff/pixtiff.hpp"

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: tiff_window_bench FILE ROW COL SIZE REPEAT\n");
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
  pixtiff::ReadOptions options;
  options.order = pixtiff::Order::rowMajor;
  std::vector<double> ms;
  for (int i = 0; i <= repeat; ++i) {
    const auto start = std::chrono::steady_clock::now();
    // A fresh zeroed array per read, as the Python side gets.
    std::vector<unsigned char> buffer(size * size * page->outputSamples() * page->elementBytes());
    pixtiff::Output out{buffer.data(),           size, size, page->outputSamples(), page->elementBytes(),
                        pixtiff::Order::rowMajor};
    pixtiff::read(*file, {page}, rows, cols, out, options);
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    if (i > 0) ms.push_back(took.count());  // the first read warms up, as the Python side's does
  }
  std::sort(ms.begin(), ms.end());
  std::printf("time_ms: %.4f\n", ms[ms.size() / 2]);
  return 0;
}
