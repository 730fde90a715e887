// Widening 36 M half-precision samples (a 6000 by 6000 image) to singles: the portable loop, the
// F16C path where the processor has it, and what a read calls (the dispatched one).
//
//   build/bin/halves_bench
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "libqrtiffgwutils/qrtiffgwutils.hpp"

namespace {

constexpr std::size_t kCount = 6000 * 6000;

template <void (*Widen)(float*, const std::uint16_t*, std::size_t)>
void Widen36M(benchmark::State& state) {
  std::vector<std::uint16_t> in(kCount);
  for (std::size_t i = 0; i < kCount; ++i) in[i] = static_cast<std::uint16_t>(i * 40503U);  // every pattern
  std::vector<float> out(kCount);
  for (auto _ : state) {
    Widen(out.data(), in.data(), kCount);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kCount));
}

BENCHMARK(Widen36M<qrtiffgwutils::widenHalvesPortable>)->Name("portable")->Unit(benchmark::kMillisecond);
BENCHMARK(Widen36M<qrtiffgwutils::widenHalves>)->Name("dispatched")->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (qrtiffgwutils::hasF16c()) {
    benchmark::RegisterBenchmark("f16c", Widen36M<qrtiffgwutils::widenHalvesF16c>)->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
}
