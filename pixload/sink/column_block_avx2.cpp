// The 32-byte transposes of writeColumnBlock, for processors with AVX2; this file alone is
// built for them and is called only after the processor has been asked.
#include "column_block.hpp"

#if defined(__x86_64__) && defined(__AVX2__)

#include <immintrin.h>

#include "column_block_impl.hpp"

namespace {

struct Avx2 {
  using Reg = __m256i;
  static constexpr unsigned kBytes = 32;
  static Reg load(const void* p) { return _mm256_loadu_si256(static_cast<const __m256i*>(p)); }
  // The interleaves work within each 16-byte lane: two squares at once.
  template <unsigned Bytes>
  static Reg low(Reg a, Reg b) {
    return pick<Bytes>(_mm256_unpacklo_epi8(a, b), _mm256_unpacklo_epi16(a, b), _mm256_unpacklo_epi32(a, b),
                       _mm256_unpacklo_epi64(a, b));
  }
  template <unsigned Bytes>
  static Reg high(Reg a, Reg b) {
    return pick<Bytes>(_mm256_unpackhi_epi8(a, b), _mm256_unpackhi_epi16(a, b), _mm256_unpackhi_epi32(a, b),
                       _mm256_unpackhi_epi64(a, b));
  }
  // Rows `a` and `b` (16 bytes each) in the low and the high lane, for writeLines.
  static constexpr bool kPairs = true;
  static Reg loadPair(const void* a, const void* b) {
    return _mm256_loadu2_m128i(static_cast<const __m128i*>(b), static_cast<const __m128i*>(a));
  }
  static void stream(void* p, Reg v) { _mm256_stream_si256(static_cast<__m256i*>(p), v); }
  static void storeLane(void* p, Reg v, unsigned lane) {
    _mm_store_si128(static_cast<__m128i*>(p), lane == 0 ? _mm256_castsi256_si128(v) : _mm256_extracti128_si256(v, 1));
  }
  // Streamed runs 32 bytes a store where they are aligned for it: the streamed stores to runs
  // a column apart are what a large output waits for, and half as many of them keep the
  // transposes busier.
  static void storeRun(void* run, const void* column, std::uint64_t bytes, bool stream) {
    auto* out = static_cast<std::uint8_t*>(run);
    const auto* in = static_cast<const std::uint8_t*>(column);
    if (stream && reinterpret_cast<std::uintptr_t>(out) % 32 == 0 && bytes % 32 == 0) {
      for (std::uint64_t i = 0; i < bytes; i += 32) {
        _mm256_stream_si256(reinterpret_cast<__m256i*>(out + i),
                            _mm256_load_si256(reinterpret_cast<const __m256i*>(in + i)));
      }
      return;
    }
    storeRun16<Avx2>(run, column, bytes, stream);
  }
  static void fence() { _mm_sfence(); }
};

}  // namespace

template <typename T>
void writeColumnBlockAvx2(const ColumnBlock<T>& block) {
  ColumnWriter<Avx2, T>::write(block);
}

template void writeColumnBlockAvx2(const ColumnBlock<std::uint8_t>&);
template void writeColumnBlockAvx2(const ColumnBlock<std::uint16_t>&);
template void writeColumnBlockAvx2(const ColumnBlock<std::uint32_t>&);
template void writeColumnBlockAvx2(const ColumnBlock<std::uint64_t>&);

#endif
