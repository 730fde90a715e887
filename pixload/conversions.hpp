// How the request's doubles become the integers the module works with.
#pragma once

#include <cmath>
#include <cstdint>

namespace pixload {

// Truncation toward zero; a negative value wraps modulo 2^64 (-1 gives 2^64 - 1); NaN, values at
// or below -2^63 and values at or above 2^64 give 2^63.
inline std::uint64_t toUnsigned64(double v) {
  constexpr double twoTo63 = 9223372036854775808.0;
  constexpr std::uint64_t indefinite = std::uint64_t{1} << 63;
  if (std::isnan(v) || v <= -twoTo63 || v >= 2.0 * twoTo63) return indefinite;
  if (v >= twoTo63) return static_cast<std::uint64_t>(v);
  return static_cast<std::uint64_t>(static_cast<std::int64_t>(v));
}

// Truncation toward zero; NaN and values outside the 32-bit range give -2^31.
inline std::int32_t toSigned32(double v) {
  if (!(v > -2147483649.0 && v < 2147483648.0)) return INT32_MIN;
  return static_cast<std::int32_t>(v);
}

}  // namespace pixload
