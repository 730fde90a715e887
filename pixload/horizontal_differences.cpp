// The horizontal predictor's sums: sixteen bytes at a time with SSSE3, one element at a time
// otherwise.
#include "horizontal_differences.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <utility>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

bool readerUndoesPredictor(const TiffImageInfo& info) {
  // Set, libtiff undoes it as it would alone: the plain way the tests hold this one against.
  if (std::getenv("VELTRA_PIXLOAD_LIBTIFF_PREDICTOR")) return false;
  switch (info.compression) {
    case COMPRESSION_LZW:
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE:
    case COMPRESSION_ZSTD:
    case COMPRESSION_LZMA:
      break;
    default:
      return false;
  }
  if (!info.tiff || info.photometric == PHOTOMETRIC_YCBCR) return false;
  if (info.bitsPerSample != 8 && info.bitsPerSample != 16 && info.bitsPerSample != 32) return false;
  // Known to the codec (a codec libtiff was built without has no such field).
  if (!TIFFFindField(info.tiff, TIFFTAG_PREDICTOR, TIFF_ANY)) return false;
  std::uint16_t predictor = PREDICTOR_NONE;
  return TIFFGetField(info.tiff, TIFFTAG_PREDICTOR, &predictor) && predictor == PREDICTOR_HORIZONTAL;
}

TiffImageInfo withOwnPredictor(const TiffImageInfo& info) {
  TiffImageInfo own = info;
  own.decodeSource.ownPredictor = readerUndoesPredictor(info);
  return own;
}

namespace {

template <typename T>
void scalarSums(T* e, std::uint64_t from, std::uint64_t elements, unsigned stride) {
  if (elements <= stride) return;
  std::uint64_t i = std::max<std::uint64_t>(from, stride);
  // One running sum per sample of the pixel, kept in a register.
  if (stride == 1) {
    T sum = e[i - 1];
    for (; i < elements; ++i) e[i] = sum = static_cast<T>(sum + e[i]);
    return;
  }
  for (; i < elements; ++i) e[i] = static_cast<T>(e[i] + e[i - stride]);
}

void scalarFrom(void* row, std::uint64_t from, std::uint64_t elements, unsigned stride, unsigned elementBytes) {
  switch (elementBytes) {
    case 1:
      return scalarSums(static_cast<std::uint8_t*>(row), from, elements, stride);
    case 2:
      return scalarSums(static_cast<std::uint16_t*>(row), from, elements, stride);
    default:
      return scalarSums(static_cast<std::uint32_t*>(row), from, elements, stride);
  }
}

#if defined(__x86_64__)

template <unsigned E>
__attribute__((target("ssse3"))) __m128i addElements(__m128i a, __m128i b) {
  if constexpr (E == 1) return _mm_add_epi8(a, b);
  if constexpr (E == 2) return _mm_add_epi16(a, b);
  if constexpr (E == 4) return _mm_add_epi32(a, b);
}

// In-vector sums of lanes a pixel (B bytes) apart, then the running sums of the vector before:
// lane i of a vector continues the sum of lane 16 - B + i % B of the one before it.
template <unsigned E, unsigned B>
__attribute__((target("ssse3"))) std::uint64_t vectorSums(std::uint8_t* p, std::uint64_t bytes) {
  static constexpr auto kCarry = [] {
    std::array<char, 16> m{};
    for (unsigned i = 0; i < 16; ++i) m[i] = static_cast<char>(16 - B + i % B);
    return m;
  }();
  const __m128i carryLanes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kCarry.data()));
  __m128i carry = _mm_setzero_si128();
  std::uint64_t at = 0;
  for (; at + 16 <= bytes; at += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
    if constexpr (B < 16) v = addElements<E>(v, _mm_slli_si128(v, B));
    if constexpr (2 * B < 16) v = addElements<E>(v, _mm_slli_si128(v, 2 * B));
    if constexpr (4 * B < 16) v = addElements<E>(v, _mm_slli_si128(v, 4 * B));
    if constexpr (8 * B < 16) v = addElements<E>(v, _mm_slli_si128(v, 8 * B));
    v = addElements<E>(v, carry);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + at), v);
    carry = _mm_shuffle_epi8(v, carryLanes);
  }
  return at;
}

using VectorSums = std::uint64_t (*)(std::uint8_t*, std::uint64_t);

// vectorSums<E, stride * E> for strides 1 to 16 / E (null beyond).
template <unsigned E, std::size_t... S>
constexpr std::array<VectorSums, 17> sumsTable(std::index_sequence<S...>) {
  std::array<VectorSums, 17> t{};
  ((t[S + 1] = &vectorSums<E, (S + 1) * E>), ...);
  return t;
}

const std::array<VectorSums, 17> kSums1 = sumsTable<1>(std::make_index_sequence<16>());
const std::array<VectorSums, 17> kSums2 = sumsTable<2>(std::make_index_sequence<8>());
const std::array<VectorSums, 17> kSums4 = sumsTable<4>(std::make_index_sequence<4>());

bool hasSsse3() {
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("ssse3") != 0;
  }();
  return has;
}

#endif

}  // namespace

void undoHorizontalDifferencesScalar(void* row, std::uint64_t elements, unsigned stride, unsigned elementBytes) {
  scalarFrom(row, 0, elements, stride, elementBytes);
}

void undoHorizontalDifferences(void* row, std::uint64_t elements, unsigned stride, unsigned elementBytes) {
#if defined(__x86_64__)
  if (hasSsse3() && stride >= 1 && stride * elementBytes <= 16) {
    const auto& table = elementBytes == 1 ? kSums1 : elementBytes == 2 ? kSums2 : kSums4;
    const std::uint64_t done = table[stride](static_cast<std::uint8_t*>(row), elements * elementBytes);
    return scalarFrom(row, done / elementBytes, elements, stride, elementBytes);
  }
#endif
  scalarFrom(row, 0, elements, stride, elementBytes);
}

void undoHorizontalDifferences(void* first, std::uint64_t rowBytes, std::uint64_t rows, std::uint64_t elements,
                               unsigned stride, unsigned elementBytes) {
  for (std::uint64_t i = 0; i < rows; ++i) {
    undoHorizontalDifferences(static_cast<std::uint8_t*>(first) + i * rowBytes, elements, stride, elementBytes);
  }
}
