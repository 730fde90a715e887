// Half-precision widening with F16C, eight values an instruction; only this file is built for
// F16C. The instruction quiets a signalling NaN, which the portable conversion keeps
// signalling, so those lanes get their quiet bit cleared again: both paths give the same bits.
#include "libqrtiffgwutils/qrtiffgwutils.hpp"

#if defined(__x86_64__) && defined(__F16C__)

#include <immintrin.h>

namespace qrtiffgwutils {

void widenHalvesF16c(float* out, const std::uint16_t* in, std::size_t count) {
  const __m128i exponentAndQuiet = _mm_set1_epi16(0x7E00);
  const __m128i signalling = _mm_set1_epi16(0x7C00);
  const __m128i payload = _mm_set1_epi16(0x01FF);
  const __m256 quietBit = _mm256_castsi256_ps(_mm256_set1_epi32(0x00400000));
  std::size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m128i h = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    __m256 f = _mm256_cvtph_ps(h);
    // Lanes holding a signalling NaN: exponent all ones, quiet bit clear, payload not zero.
    const __m128i isSignalling = _mm_andnot_si128(_mm_cmpeq_epi16(_mm_and_si128(h, payload), _mm_setzero_si128()),
                                                  _mm_cmpeq_epi16(_mm_and_si128(h, exponentAndQuiet), signalling));
    if (!_mm_testz_si128(isSignalling, isSignalling)) {
      const __m256 wide = _mm256_castsi256_ps(
          _mm256_setr_m128i(_mm_cvtepi16_epi32(isSignalling), _mm_cvtepi16_epi32(_mm_srli_si128(isSignalling, 8))));
      f = _mm256_andnot_ps(_mm256_and_ps(wide, quietBit), f);
    }
    _mm256_storeu_ps(out + i, f);
  }
  widenHalvesPortable(out + i, in + i, count - i);
}

}  // namespace qrtiffgwutils

#else

namespace qrtiffgwutils {

void widenHalvesF16c(float* out, const std::uint16_t* in, std::size_t count) { widenHalvesPortable(out, in, count); }

}  // namespace qrtiffgwutils

#endif
