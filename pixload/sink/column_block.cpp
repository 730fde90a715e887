// writeColumnBlock: the 16-byte transposes every x86-64 processor has, or the 32-byte ones of
// column_block_avx2.cpp where the processor has AVX2; element by element elsewhere.
#include "column_block.hpp"

#include <bit>
#include <cstring>
#include <type_traits>
#include <vector>

#include "libqrtiffgwutils/qrtiffgwutils.hpp"

#include "column_block_impl.hpp"

#if defined(__x86_64__) && defined(__SSE2__)
#include <emmintrin.h>
#define PIXLOAD_X86_TRANSPOSES 1
#endif

namespace {

#if defined(PIXLOAD_X86_TRANSPOSES)

struct Sse2 {
  using Reg = __m128i;
  static constexpr unsigned kBytes = 16;
  static constexpr bool kPairs = false;  // no lanes to pair rows in
  static Reg load(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
  template <unsigned Bytes>
  static Reg low(Reg a, Reg b) {
    return pick<Bytes>(_mm_unpacklo_epi8(a, b), _mm_unpacklo_epi16(a, b), _mm_unpacklo_epi32(a, b),
                       _mm_unpacklo_epi64(a, b));
  }
  template <unsigned Bytes>
  static Reg high(Reg a, Reg b) {
    return pick<Bytes>(_mm_unpackhi_epi8(a, b), _mm_unpackhi_epi16(a, b), _mm_unpackhi_epi32(a, b),
                       _mm_unpackhi_epi64(a, b));
  }
  static void storeLane(void* p, Reg v, unsigned) { _mm_store_si128(static_cast<__m128i*>(p), v); }
  static void storeRun(void* run, const void* column, std::uint64_t bytes, bool stream) {
    storeRun16<Sse2>(run, column, bytes, stream);
  }
  static void fence() { _mm_sfence(); }
};

bool hasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}

template <typename T>
void writeBaseline(const ColumnBlock<T>& b) {
  ColumnWriter<Sse2, T>::write(b);
}

#else

struct Plain {};

template <typename T>
void writeBaseline(const ColumnBlock<T>& b) {
  writeElements<Plain>(b, 0, b.cols * b.sourceSamples, 0, b.rowCount);
}

#endif

}  // namespace

namespace {

// Pixels [0, cols - 1) of a row whose pixels are `source` samples in `in` and `kept` in `out`,
// each copied whole (`Bytes` bytes), the samples past `kept` overwritten by the next pixel's
// copy; returns the pixel left, which the caller copies without them.
template <std::size_t Bytes, typename T>
std::uint64_t copyWhole(T* __restrict out, const T* in, std::uint64_t cols, unsigned kept, unsigned source) {
  std::uint64_t c = 0;
  for (; c + 1 < cols; ++c) std::memcpy(out + c * kept, in + c * source, Bytes);
  return c;
}

// Pixels [0, cols - cols % 8) of a row of four-byte pixels whose first three bytes are kept:
// eight pixels at a time as three 8-byte words, past the caches with `stream` where the row is
// aligned for them. Returns the pixels done.
std::uint64_t copyRgbOfRgba(std::uint8_t* out, const std::uint8_t* in, std::uint64_t cols, bool stream) {
  const std::uint64_t whole = cols / 8 * 8;
  stream = stream && reinterpret_cast<std::uintptr_t>(out) % 8 == 0;
  for (std::uint64_t c = 0; c < whole; c += 8) {
    std::uint64_t q[4];
    std::memcpy(q, in + 4 * c, sizeof q);
    // Two pixels a word, each word's six kept bytes brought together.
    for (std::uint64_t& w : q) w = (w & 0xFFFFFFU) | ((w >> 8) & 0xFFFFFF000000U);
    const std::uint64_t words[3] = {q[0] | (q[1] << 48), (q[1] >> 16) | (q[2] << 32), (q[2] >> 32) | (q[3] << 16)};
#if defined(PIXLOAD_X86_TRANSPOSES)
    if (stream) {
      for (unsigned k = 0; k < 3; ++k) {
        _mm_stream_si64(reinterpret_cast<long long*>(out + 3 * c + 8 * k), static_cast<long long>(words[k]));
      }
      continue;
    }
#endif
    std::memcpy(out + 3 * c, words, sizeof words);
  }
#if defined(PIXLOAD_X86_TRANSPOSES)
  if (stream) _mm_sfence();
#endif
  return whole;
}

// `bytes` from `in` to `out`; with `stream`, the aligned 16-byte pieces past the caches, so that
// an output far larger than them is not read in before it is written (the caller fences).
void copyRun(void* out, const void* in, std::uint64_t bytes, bool stream) {
#if defined(PIXLOAD_X86_TRANSPOSES)
  auto* o = static_cast<std::uint8_t*>(out);
  const auto* i = static_cast<const std::uint8_t*>(in);
  if (stream && bytes >= 64 && reinterpret_cast<std::uintptr_t>(o) % 16 == 0 && bytes % 16 == 0) {
    for (std::uint64_t k = 0; k < bytes; k += 16) {
      _mm_stream_si128(reinterpret_cast<__m128i*>(o + k), _mm_loadu_si128(reinterpret_cast<const __m128i*>(i + k)));
    }
    return;
  }
#endif
  (void)stream;
  std::memcpy(out, in, bytes);
}

// Row-major and planar: each block row is one run of the output row (samples together, or the
// one sample of a planar output's plane), or one sample of each pixel (a plane of separate
// planes into row-major, or samples dropped).
template <typename T>
void writeRows(const ColumnBlock<T>& b) {
  const bool whole =
      b.sourceSamples == b.keptSamples && b.outRows == b.keptSamples && (b.planeSize == 1 || b.keptSamples == 1);
  for (std::uint64_t i = 0; i < b.rowCount; ++i) {
    T* __restrict out = b.first + i * b.rowStride;
    const T* in = b.rows[i];
    if (whole) {
      copyRun(out, in, b.cols * b.keptSamples * sizeof(T), b.stream);
      continue;
    }
    if (b.planeSize == 1 && b.outRows == b.keptSamples && b.cols > 0) {
      // Pixels together, samples dropped (RGBA's alpha): a pixel a copy, of all its samples
      // where the next pixel's copy overwrites the extra ones, so the copies have a fixed size.
      const unsigned kept = b.keptSamples, source = b.sourceSamples;
      std::uint64_t c = 0;
      if (source == kept + 1) {
        // A copy of a size known here is one move; one of a size known only at run time, a call.
        if (std::endian::native == std::endian::little && sizeof(T) == 1 && source == 4) {
          c = copyRgbOfRgba(reinterpret_cast<std::uint8_t*>(out), reinterpret_cast<const std::uint8_t*>(in), b.cols,
                            b.stream);
        }
        switch (c > 0 ? 0 : source * sizeof(T)) {
          case 0:
            break;
          case 2:
            c = copyWhole<2>(out, in, b.cols, kept, source);
            break;
          case 4:
            c = copyWhole<4>(out, in, b.cols, kept, source);
            break;
          case 8:
            c = copyWhole<8>(out, in, b.cols, kept, source);
            break;
          default:
            for (; c + 1 < b.cols; ++c) std::memcpy(out + c * kept, in + c * source, source * sizeof(T));
        }
      }
      for (; c < b.cols; ++c) std::memcpy(out + c * kept, in + c * source, kept * sizeof(T));
      continue;
    }
    for (std::uint64_t c = 0; c < b.cols; ++c) {
      for (unsigned s = 0; s < b.keptSamples; ++s) out[c * b.outRows + s * b.planeSize] = in[c * b.sourceSamples + s];
    }
  }
#if defined(PIXLOAD_X86_TRANSPOSES)
  if (b.stream) _mm_sfence();
#endif
}

}  // namespace

#if defined(PIXLOAD_X86_TRANSPOSES)
template <typename T>
void writeColumnBlockAvx2(const ColumnBlock<T>& block);
#endif

template <typename T>
void writeColumnBlockBaseline(const ColumnBlock<T>& block) {
  if (block.rowStride != 1) return writeRows(block);
  writeBaseline(block);
}

template <typename T>
void writeColumnBlock(const ColumnBlock<T>& block);

// Half floats: the block goes into a scratch block of 16-bit patterns in the output's own
// order, whose runs are then widened into the singles of the output, so that no whole array of
// patterns is ever made.
void writeWidened(const ColumnBlock<std::uint16_t>& b) {
  const std::uint64_t perRow = b.cols * b.keptSamples;
  std::vector<std::uint16_t> scratch(b.rowCount * perRow);  // a block: at most a few MiB
  ColumnBlock<std::uint16_t> s = b;
  s.halfBase = nullptr;
  s.first = scratch.data();
  s.stream = false;
  auto* out = reinterpret_cast<float*>(const_cast<std::uint16_t*>(b.halfBase)) + (b.first - b.halfBase);
  if (b.rowStride == 1) {
    s.outRows = b.rowCount;
    s.planeSize = b.rowCount * b.cols;
    writeColumnBlock(s);
    for (unsigned k = 0; k < b.keptSamples; ++k) {
      for (std::uint64_t c = 0; c < b.cols; ++c) {
        qrtiffgwutils::widenHalves(out + b.outRows * c + b.planeSize * k,
                                   scratch.data() + s.planeSize * k + b.rowCount * c, b.rowCount);
      }
    }
    return;
  }
  s.rowStride = perRow;
  s.outRows = b.keptSamples;
  s.planeSize = 1;
  writeColumnBlock(s);
  const bool whole = b.outRows == b.keptSamples && (b.planeSize == 1 || b.keptSamples == 1);
  for (std::uint64_t i = 0; i < b.rowCount; ++i) {
    const std::uint16_t* in = scratch.data() + i * perRow;
    float* row = out + i * b.rowStride;
    if (whole) {
      qrtiffgwutils::widenHalves(row, in, perRow);
      continue;
    }
    for (std::uint64_t c = 0; c < b.cols; ++c) {
      for (unsigned k = 0; k < b.keptSamples; ++k) {
        convertHalfPrecisionToSinglePrecision(row + c * b.outRows + k * b.planeSize, in[c * b.keptSamples + k]);
      }
    }
  }
}

template <typename T>
void writeColumnBlock(const ColumnBlock<T>& block) {
  if constexpr (std::is_same_v<T, std::uint16_t>) {
    if (block.halfBase) return writeWidened(block);
  }
  if (block.rowStride != 1) return writeRows(block);
#if defined(PIXLOAD_X86_TRANSPOSES)
  if (hasAvx2()) return writeColumnBlockAvx2(block);
#endif
  writeBaseline(block);
}

template void writeColumnBlock(const ColumnBlock<std::uint8_t>&);
template void writeColumnBlock(const ColumnBlock<std::uint16_t>&);
template void writeColumnBlock(const ColumnBlock<std::uint32_t>&);
template void writeColumnBlock(const ColumnBlock<std::uint64_t>&);
template void writeColumnBlockBaseline(const ColumnBlock<std::uint8_t>&);
template void writeColumnBlockBaseline(const ColumnBlock<std::uint16_t>&);
template void writeColumnBlockBaseline(const ColumnBlock<std::uint32_t>&);
template void writeColumnBlockBaseline(const ColumnBlock<std::uint64_t>&);
