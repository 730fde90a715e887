// The column writer alone, beside what bounds it: a whole column-major read of cached rows is
// the page faults of its fresh output, the writer's transposes, and its streamed stores of one
// run per output column and block. Each is timed by itself on the shapes of the peer table's
// uncompressed cases, so that a change to the writer can be weighed against what is left to
// gain: the writer into a fresh output (as a read pays it), into one already written, the same
// streamed stores with nothing to transpose, the fresh output's faults alone (which a row-major
// read pays too), and the transposes of a block small enough for the caches (ns per byte).
//
//   build/bin/column_block_bench [--repeat N]     medians of N (5) passes; run it under taskset
#include <sys/mman.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#if defined(__x86_64__) && defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "column_block.hpp"

namespace {

constexpr std::uint64_t kHugePage = std::uint64_t{2} << 20;

// A fresh anonymous mapping in whole huge pages where the kernel gives them, as the host maps
// arrays of 2 MiB and more: its pages are faulted in (and zeroed) by the first store to each.
class FreshMemory {
 public:
  explicit FreshMemory(std::uint64_t bytes) : length_((bytes + kHugePage - 1) / kHugePage * kHugePage + kHugePage) {
    void* p = mmap(nullptr, length_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) throw std::runtime_error("mmap failed");
    base_ = static_cast<std::uint8_t*>(p);
    data_ = reinterpret_cast<std::uint8_t*>((reinterpret_cast<std::uintptr_t>(p) + kHugePage - 1) & ~(kHugePage - 1));
    madvise(data_, length_ - kHugePage, MADV_HUGEPAGE);
  }
  FreshMemory(const FreshMemory&) = delete;
  FreshMemory& operator=(const FreshMemory&) = delete;
  ~FreshMemory() { munmap(base_, length_); }
  std::uint8_t* data() const { return data_; }

 private:
  std::uint64_t length_;
  std::uint8_t* base_ = nullptr;
  std::uint8_t* data_ = nullptr;
};

double msSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// An image of `rows` by `cols` pixels of `samples` elements of T written from blocks of
// `blockRows` staged rows: contiguous samples go to the planes of one output, separate planes
// (`planar`) each to its own plane from its own block.
template <typename T>
struct Shape {
  const char* name;
  std::uint64_t rows, cols;
  unsigned samples;
  bool planar;
  std::uint64_t blockRows;

  std::uint64_t bytes() const { return rows * cols * samples * sizeof(T); }
  std::uint64_t rowElements() const { return planar ? cols : cols * samples; }
};

// Staged rows as a reader leaves them: an odd number of cache lines apart (RowBlockWriter's
// padding), each plane's block of its own.
template <typename T>
class Stage {
 public:
  Stage(std::uint64_t rows, std::uint64_t elements, unsigned blocks)
      : length_(((elements * sizeof(T) / 64) | 1) * 64 / sizeof(T) + 64 / sizeof(T)),
        data_(rows * length_ * blocks),
        rows_(blocks) {
    for (std::size_t i = 0; i < data_.size(); ++i) data_[i] = static_cast<T>(i * 2654435761U);
    for (unsigned b = 0; b < blocks; ++b) {
      for (std::uint64_t r = 0; r < rows; ++r) rows_[b].push_back(data_.data() + (b * rows + r) * length_);
    }
  }
  const T* const* rows(unsigned block) const { return rows_[block].data(); }

 private:
  std::uint64_t length_;
  std::vector<T> data_;
  std::vector<std::vector<const T*>> rows_;
};

// Every block of the image through writeColumnBlock into `out`, from the same staged rows.
template <typename T>
void writeImage(const Shape<T>& s, const Stage<T>& stage, T* out) {
  const std::uint64_t plane = s.rows * s.cols;
  for (std::uint64_t r0 = 0; r0 < s.rows; r0 += s.blockRows) {
    const std::uint64_t count = std::min(s.blockRows, s.rows - r0);
    for (unsigned p = 0; p < (s.planar ? s.samples : 1U); ++p) {
      const unsigned samples = s.planar ? 1U : s.samples;
      writeColumnBlock(
          ColumnBlock<T>{out + p * plane + r0, stage.rows(p), count, s.cols, samples, samples, s.rows, plane, true});
    }
  }
}

// The writer's streamed stores alone: one run of each output column per block, of the same
// bytes as the writer's runs, from a buffer in the caches.
template <typename T>
void storeRuns(const Shape<T>& s, T* out) {
#if defined(__x86_64__) && defined(__SSE2__)
  alignas(64) static std::uint8_t column[kMostBlockRows * sizeof(std::uint64_t)] = {};
  const std::uint64_t runBytes = s.blockRows * sizeof(T);
  auto* bytes = reinterpret_cast<std::uint8_t*>(out);
  const std::uint64_t columns = s.cols * s.samples, columnBytes = s.rows * sizeof(T);
  for (std::uint64_t r0 = 0; r0 < s.rows; r0 += s.blockRows) {
    for (std::uint64_t c = 0; c < columns; ++c) {
      std::uint8_t* run = bytes + c * columnBytes + r0 * sizeof(T);
      for (std::uint64_t i = 0; i + 16 <= runBytes; i += 16) {
        _mm_stream_si128(reinterpret_cast<__m128i*>(run + i),
                         _mm_load_si128(reinterpret_cast<const __m128i*>(column + i)));
      }
    }
  }
  _mm_sfence();
#else
  std::memset(out, 1, s.bytes());
#endif
}

template <typename T>
void run(const Shape<T>& s, int repeat) {
  const Stage<T> stage(s.blockRows, s.rowElements(), s.planar ? s.samples : 1U);
  std::vector<double> fresh, written, stores, faults;
  for (int i = 0; i < repeat; ++i) {
    {
      const FreshMemory out(s.bytes());
      auto start = std::chrono::steady_clock::now();
      writeImage(s, stage, reinterpret_cast<T*>(out.data()));
      fresh.push_back(msSince(start));
      start = std::chrono::steady_clock::now();
      writeImage(s, stage, reinterpret_cast<T*>(out.data()));
      written.push_back(msSince(start));
      start = std::chrono::steady_clock::now();
      storeRuns(s, reinterpret_cast<T*>(out.data()));
      stores.push_back(msSince(start));
    }
    const FreshMemory out(s.bytes());
    const auto start = std::chrono::steady_clock::now();
    for (std::uint64_t at = 0; at < s.bytes(); at += 4096) out.data()[at] = 1;
    faults.push_back(msSince(start));
  }
  // The transposes alone: a block of as many columns as keep it and its output in the caches.
  const std::uint64_t cols = std::max<std::uint64_t>(16, (64u << 10) / (s.blockRows * s.samples * sizeof(T)) / 16 * 16);
  const unsigned samples = s.planar ? 1U : s.samples;
  std::vector<T> small(s.blockRows * cols * samples);
  const ColumnBlock<T> block{small.data(), stage.rows(0), s.blockRows,        cols, samples,
                             samples,      s.blockRows,   s.blockRows * cols, false};
  std::vector<double> perByte;
  for (int i = 0; i < repeat; ++i) {
    constexpr int kPasses = 200;
    const auto start = std::chrono::steady_clock::now();
    for (int k = 0; k < kPasses; ++k) writeColumnBlock(block);
    perByte.push_back(msSince(start) * 1e6 / kPasses / static_cast<double>(small.size() * sizeof(T)));
  }
  const double ns = median(perByte);
  std::printf("%-28s %8.1f %9.1f %8.1f %8.1f %9.3f %10.1f\n", s.name, median(fresh), median(written), median(stores),
              median(faults), ns, ns * static_cast<double>(s.bytes()) / 1e6);
}

}  // namespace

int main(int argc, char** argv) {
  int repeat = 5;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--repeat" && i + 1 < argc) {
      repeat = std::max(1, std::atoi(argv[++i]));
    } else {
      std::fprintf(stderr, "usage: column_block_bench [--repeat N]\n");
      return 2;
    }
  }
  std::printf(
      "median ms of %d; 'fresh' is the writer into a new output, 'written' into the same output again,\n"
      "'stores' the streamed runs alone, 'faults' the new output's page faults alone, 'ns/B' the\n"
      "transposes of a block in the caches, and 'ns/B x size' those over the whole image\n\n",
      repeat);
  std::printf("%-28s %8s %9s %8s %8s %9s %10s\n", "shape", "fresh", "written", "stores", "faults", "ns/B",
              "ns/B x size");
  run(Shape<std::uint8_t>{"RGB8 8192x8192, 64-row blocks", 8192, 8192, 3, false, 64}, repeat);
  // The tall blocks of 1-byte elements on few lanes: runs of two lines a column.
  run(Shape<std::uint8_t>{"RGB8 8192x8192, 128-row blocks", 8192, 8192, 3, false, 128}, repeat);
  run(Shape<std::uint32_t>{"float32 4096x4096x3 planes", 4096, 4096, 3, true, 64}, repeat);
  run(Shape<std::uint16_t>{"grey16 8192x8192, 64 rows", 8192, 8192, 1, false, 64}, repeat);
  return 0;
}
