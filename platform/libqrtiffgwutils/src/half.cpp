// Half-precision to single-precision conversion (IEEE 754 binary16 to binary32); every half
// value has an exact single value. Whole arrays go through F16C where the processor has it.
#include <bit>
#if defined(__x86_64__)
#include <cpuid.h>
#endif

#include "libqrtiffgwutils/qrtiffgwutils.hpp"

void convertHalfPrecisionToSinglePrecision(float* out, std::uint16_t half) {
  const std::uint32_t sign = static_cast<std::uint32_t>(half & 0x8000U) << 16;
  const std::uint32_t exponent = (half >> 10) & 0x1FU;
  std::uint32_t mantissa = half & 0x3FFU;
  std::uint32_t bits = 0;
  if (exponent == 0x1F) {
    bits = sign | 0x7F800000U | (mantissa << 13);  // infinity, or NaN with its payload
  } else if (exponent != 0) {
    bits = sign | ((exponent + 127 - 15) << 23) | (mantissa << 13);
  } else if (mantissa == 0) {
    bits = sign;  // signed zero
  } else {
    // Subnormal: normalise so that the leading one becomes the implicit bit.
    std::uint32_t e = 127 - 15 + 1;
    while ((mantissa & 0x400U) == 0) {
      mantissa <<= 1;
      --e;
    }
    bits = sign | (e << 23) | ((mantissa & 0x3FFU) << 13);
  }
  *out = std::bit_cast<float>(bits);
}

namespace qrtiffgwutils {

void widenHalvesPortable(float* out, const std::uint16_t* in, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) convertHalfPrecisionToSinglePrecision(out + i, in[i]);
}

bool hasF16c() {
#if defined(__x86_64__)
  // clang 14 has no "f16c" for __builtin_cpu_supports: that bit comes from cpuid itself ("avx"
  // also tells that the system saves the wide registers).
  static const bool has = [] {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    return __builtin_cpu_supports("avx") && __get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0 && (ecx & bit_F16C) != 0;
  }();
  return has;
#else
  return false;
#endif
}

void widenHalves(float* out, const std::uint16_t* in, std::size_t count) {
  if (hasF16c()) {
    widenHalvesF16c(out, in, count);
  } else {
    widenHalvesPortable(out, in, count);
  }
}

}  // namespace qrtiffgwutils
