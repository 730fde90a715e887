// Stacks through the pixtiff library: a stack of 3,000 pages of 64 x 64 (uncompressed, 16-bit
// grey, one strip a page) read into one array (file opened, chain walked, every page described,
// all read), described (also a stack whose pages all differ), and one page at a time through a
// file opened once, by index and by offset. `plain` 1 takes the plain way (every page described
// and read through libtiff), for the comparison in one run.
#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "pixtiff/pixtiff.hpp"
#include "tiff_fixtures.hpp"

namespace {

constexpr std::uint32_t kPages = 3000;

pixtiff::ReadOptions rowMajor(bool plain) {
  pixtiff::ReadOptions options;
  options.order = pixtiff::Order::rowMajor;
  options.direct = !plain;
  return options;
}

std::filesystem::path writeStack(const char* name, bool numbered) {
  auto p = std::filesystem::temp_directory_path() / name;
  std::vector<tiffx::Image> pages(kPages);
  for (std::uint32_t k = 0; k < kPages; ++k) {
    pages[k].layout.width = pages[k].layout.length = 64;
    pages[k].layout.rowsPerStrip = 64;
    pages[k].layout.bits = 16;
    pages[k].seed = k;
    if (numbered) {
      pages[k].layout.moreTags = [k](TIFF* tiff) {
        TIFFSetField(tiff, TIFFTAG_PAGENUMBER, static_cast<std::uint16_t>(k), static_cast<std::uint16_t>(kPages));
      };
    }
  }
  tiffx::writeTiff(p, pages);
  return p;
}

const std::filesystem::path& stackFile() {
  static const std::filesystem::path path = writeStack("pixtiff_stack_bench.tif", false);
  return path;
}

// The same stack, each page numbered (PageNumber, near the end of its directory): no page
// repeats another's directory, so every one is described in full.
const std::filesystem::path& numberedStackFile() {
  static const std::filesystem::path path = writeStack("pixtiff_stack_bench_numbered.tif", true);
  return path;
}

void wholeStack(benchmark::State& state) {
  const bool plain = state.range(0) != 0;
  std::vector<std::uint16_t> out(std::size_t{kPages} * 64 * 64);
  for (auto _ : state) {
    const auto file = pixtiff::File::open(stackFile().string(), u"stack");
    file->setOwnParse(!plain);
    std::vector<std::uint64_t> offsets(file->pageCount());
    for (std::uint32_t k = 0; k < offsets.size(); ++k) offsets[k] = *file->offsetOf(k);
    const auto pages = file->describeAll(offsets);
    std::fill(out.begin(), out.end(), 0);
    pixtiff::read(*file, pages, {0, 1, 64}, {0, 1, 64}, {out.data(), 64, 64, 1, 2, pixtiff::Order::rowMajor},
                  rowMajor(plain));
    benchmark::DoNotOptimize(out.data());
  }
}

// The stack's description alone: the file opened, the chain walked, every page described;
// `numbered`: pages whose directories all differ.
void describeStack(benchmark::State& state) {
  const bool plain = state.range(0) != 0;
  const bool numbered = state.range(1) != 0;
  for (auto _ : state) {
    const auto file = pixtiff::File::open((numbered ? numberedStackFile() : stackFile()).string(), u"stack");
    file->setOwnParse(!plain);
    std::vector<std::uint64_t> offsets(file->pageCount());
    for (std::uint32_t k = 0; k < offsets.size(); ++k) offsets[k] = *file->offsetOf(k);
    benchmark::DoNotOptimize(file->describeAll(offsets));
  }
}

void onePage(benchmark::State& state) {
  const bool byOffset = state.range(0) != 0;
  const bool plain = state.range(1) != 0;
  const auto file = pixtiff::File::open(stackFile().string(), u"stack");
  file->setOwnParse(!plain);
  std::vector<std::uint64_t> offsets;
  for (std::uint32_t k = 0; k < file->pageCount(); ++k) offsets.push_back(*file->offsetOf(k));
  std::vector<std::uint16_t> out(64 * 64);
  std::uint32_t k = 0;
  for (auto _ : state) {
    const auto d = byOffset ? file->describe(offsets[k]) : file->describeIndex(k);
    pixtiff::read(*file, {d}, {0, 1, 64}, {0, 1, 64}, {out.data(), 64, 64, 1, 2, pixtiff::Order::rowMajor},
                  rowMajor(plain));
    benchmark::DoNotOptimize(out.data());
    k = (k + 1) % kPages;
  }
}

BENCHMARK(wholeStack)->ArgNames({"plain"})->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(describeStack)
    ->ArgNames({"plain", "numbered"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(onePage)
    ->ArgNames({"byOffset", "plain"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
