// Square transposes of one- and two-byte elements in SSE2 registers: rows of staged samples in,
// one contiguous run per staged column out. What makes the column-major writes of narrow
// samples cost a few instructions per sixteen elements instead of one store each.
#pragma once

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#define PIXLOAD_BLOCK_TRANSPOSE 1
#endif

#if defined(PIXLOAD_BLOCK_TRANSPOSE)

// Elements per side of the square a transpose of T handles (0: none).
template <typename T>
inline constexpr unsigned kTransposeSide = sizeof(T) == 1 ? 16 : sizeof(T) == 2 ? 8 : 0;

// The kTransposeSide x kTransposeSide elements at `in`, rows `stride` elements apart: column j
// is stored to out[j], kTransposeSide elements.
template <typename T>
inline void transposeSquare(const T* in, std::uint64_t stride, T* const* out) {
  static_assert(kTransposeSide<T> != 0);
  if constexpr (sizeof(T) == 1) {
    __m128i r[16];
    for (unsigned i = 0; i < 16; ++i) r[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i * stride));
    __m128i a[16];
    for (unsigned i = 0; i < 8; ++i) {
      a[2 * i] = _mm_unpacklo_epi8(r[2 * i], r[2 * i + 1]);
      a[2 * i + 1] = _mm_unpackhi_epi8(r[2 * i], r[2 * i + 1]);
    }
    // a[2i]: columns 0-7 of rows 2i, 2i+1 interleaved; a[2i+1]: columns 8-15.
    __m128i b[16];
    for (unsigned g = 0; g < 4; ++g) {  // rows 4g .. 4g+3
      const __m128i* p = a + 4 * g;
      b[4 * g] = _mm_unpacklo_epi16(p[0], p[2]);      // columns 0-3
      b[4 * g + 1] = _mm_unpackhi_epi16(p[0], p[2]);  // columns 4-7
      b[4 * g + 2] = _mm_unpacklo_epi16(p[1], p[3]);  // columns 8-11
      b[4 * g + 3] = _mm_unpackhi_epi16(p[1], p[3]);  // columns 12-15
    }
    __m128i c[16];
    for (unsigned h = 0; h < 2; ++h) {  // rows 8h .. 8h+7
      const __m128i* p = b + 8 * h;
      for (unsigned q = 0; q < 4; ++q) {
        c[8 * h + 2 * q] = _mm_unpacklo_epi32(p[q], p[q + 4]);      // columns 4q, 4q+1
        c[8 * h + 2 * q + 1] = _mm_unpackhi_epi32(p[q], p[q + 4]);  // columns 4q+2, 4q+3
      }
    }
    for (unsigned k = 0; k < 8; ++k) {  // columns 2k, 2k+1
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out[2 * k]), _mm_unpacklo_epi64(c[k], c[k + 8]));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out[2 * k + 1]), _mm_unpackhi_epi64(c[k], c[k + 8]));
    }
  } else {
    __m128i r[8];
    for (unsigned i = 0; i < 8; ++i) r[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i * stride));
    __m128i a[8];
    for (unsigned i = 0; i < 4; ++i) {
      a[2 * i] = _mm_unpacklo_epi16(r[2 * i], r[2 * i + 1]);      // columns 0-3 of rows 2i, 2i+1
      a[2 * i + 1] = _mm_unpackhi_epi16(r[2 * i], r[2 * i + 1]);  // columns 4-7
    }
    __m128i b[8];
    for (unsigned g = 0; g < 2; ++g) {  // rows 4g .. 4g+3
      const __m128i* p = a + 4 * g;
      b[4 * g] = _mm_unpacklo_epi32(p[0], p[2]);      // columns 0, 1
      b[4 * g + 1] = _mm_unpackhi_epi32(p[0], p[2]);  // columns 2, 3
      b[4 * g + 2] = _mm_unpacklo_epi32(p[1], p[3]);  // columns 4, 5
      b[4 * g + 3] = _mm_unpackhi_epi32(p[1], p[3]);  // columns 6, 7
    }
    for (unsigned k = 0; k < 4; ++k) {  // columns 2k, 2k+1
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out[2 * k]), _mm_unpacklo_epi64(b[k], b[k + 4]));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out[2 * k + 1]), _mm_unpackhi_epi64(b[k], b[k + 4]));
    }
  }
}

// Copies `bytes` (a multiple of 16) from the aligned `column` to `run`; with `stream`, past the
// caches where `run` is aligned, so that an output far larger than the caches is not read in
// before it is written.
inline void storeRun(void* run, const void* column, std::uint64_t bytes, bool stream) {
  auto* out = static_cast<std::uint8_t*>(run);
  const auto* in = static_cast<const std::uint8_t*>(column);
  if (stream && reinterpret_cast<std::uintptr_t>(out) % 16 == 0) {
    for (std::uint64_t i = 0; i < bytes; i += 16) {
      _mm_stream_si128(reinterpret_cast<__m128i*>(out + i), _mm_load_si128(reinterpret_cast<const __m128i*>(in + i)));
    }
  } else {
    for (std::uint64_t i = 0; i < bytes; i += 16) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_load_si128(reinterpret_cast<const __m128i*>(in + i)));
    }
  }
}

// Orders the streamed stores before anything that follows.
inline void finishRuns() { _mm_sfence(); }

#else

template <typename T>
inline constexpr unsigned kTransposeSide = 0;
inline void finishRuns() {}

template <typename T>
inline void transposeSquare(const T*, std::uint64_t, T* const*) {}

#endif
