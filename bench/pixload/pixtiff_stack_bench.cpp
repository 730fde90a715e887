// Stacks through the pixtiff library: a stack of 3,000 pages of 64 x 64 (uncompressed, 8-bit
// grey, one strip a page) read into one array (file opened, chain walked, every page described,
// all read), and one page at a time through a file opened once, by index and by offset.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "pixtiff/pixtiff.hpp"
#include "tiff_fixtures.hpp"

namespace {

constexpr std::uint32_t kPages = 3000;

pixtiff::ReadOptions rowMajor() {
  pixtiff::ReadOptions options;
  options.order = pixtiff::Order::rowMajor;
  return options;
}

const std::filesystem::path& stackFile() {
  static const std::filesystem::path path = [] {
    auto p = std::filesystem::temp_directory_path() / "pixtiff_stack_bench.tif";
    std::vector<tiffx::Image> pages(kPages);
    for (std::uint32_t k = 0; k < kPages; ++k) {
      pages[k].layout.width = pages[k].layout.length = 64;
      pages[k].layout.rowsPerStrip = 64;
      pages[k].seed = k;
    }
    tiffx::writeTiff(p, pages);
    return p;
  }();
  return path;
}

void wholeStack(benchmark::State& state) {
  std::vector<std::uint8_t> out(std::size_t{kPages} * 64 * 64);
  for (auto _ : state) {
    const auto file = pixtiff::File::open(stackFile().string(), u"stack");
    std::vector<std::shared_ptr<const pixtiff::Description>> pages;
    const std::uint32_t n = file->pageCount();
    for (std::uint32_t k = 0; k < n; ++k) pages.push_back(file->describeIndex(k));
    std::fill(out.begin(), out.end(), 0);
    pixtiff::read(*file, pages, {0, 1, 64}, {0, 1, 64}, {out.data(), 64, 64, 1, 1, pixtiff::Order::rowMajor},
                  rowMajor());
    benchmark::DoNotOptimize(out.data());
  }
}

void onePage(benchmark::State& state) {
  const bool byOffset = state.range(0) != 0;
  const auto file = pixtiff::File::open(stackFile().string(), u"stack");
  std::vector<std::uint64_t> offsets;
  for (std::uint32_t k = 0; k < file->pageCount(); ++k) offsets.push_back(*file->offsetOf(k));
  std::vector<std::uint8_t> out(64 * 64);
  std::uint32_t k = 0;
  for (auto _ : state) {
    const auto d = byOffset ? file->describe(offsets[k]) : file->describeIndex(k);
    pixtiff::read(*file, {d}, {0, 1, 64}, {0, 1, 64}, {out.data(), 64, 64, 1, 1, pixtiff::Order::rowMajor}, rowMajor());
    benchmark::DoNotOptimize(out.data());
    k = (k + 1) % kPages;
  }
}

BENCHMARK(wholeStack)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(onePage)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
