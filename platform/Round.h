// Rounding to the nearest integer with exact halves to the even neighbour
// (banker's rounding), as the whole system rounds.
#pragma once
#include <cmath>
#include <cstdint>

#include "Checked.h"

namespace plat {

// Nearest integer as a double, halves to even; NaN and infinities pass
// through: std::nearbyint in the rounding to nearest that the system runs
// with (FE_TONEAREST), done in place. Below 2^52 the sum with 2^52 has no
// fraction left, so the addition itself rounds the magnitude to the nearest
// integer, halves to even; from 2^52 on every double is a whole number.
inline double roundHalfEvenD(double x) {
  constexpr double kTwo52 = 4503599627370496.0;
  const double a = std::fabs(x);
  if (!(a < kTwo52)) return x;
  return std::copysign((a + kTwo52) - kTwo52, x);
}

// Nearest 32-bit integer, halves to even; RangeError outside the 32-bit range.
inline std::int32_t roundHalfEven(double x) {
  const double r = roundHalfEvenD(x);
  if (!(r >= -2147483648.0 && r <= 2147483647.0)) throwValueRangeError(0, INT32_MIN, INT32_MAX);
  return static_cast<std::int32_t>(r);
}

// Nearest 64-bit integer, halves to even; RangeError outside the 64-bit range.
inline std::int64_t roundHalfEven64(double x) {
  const double r = roundHalfEvenD(x);
  if (!(r >= -9223372036854775808.0 && r < 9223372036854775808.0)) throwValueRangeError(0, INT64_MIN, INT64_MAX);
  return static_cast<std::int64_t>(r);
}

// roundHalfEven(n / d) for whole n and d > 0 without doubles: the quotient
// of the exact integer division, a remainder of half the divisor to the
// even neighbour. For |n| below 2^40 it equals roundHalfEven of n / d
// computed in doubles (a half stays exact, any other remainder lies at least
// 1 / (2d) from one), and of n x 0.25 (exact) and n x 0.2 (a fifth has no
// half to meet).
inline std::int64_t roundedQuotient(std::int64_t n, std::int64_t d) {
  // Without branches (the signs and remainders of signal values follow no
  // pattern a branch predictor could learn).
  std::int64_t q = n / d, r = n % d;
  const std::int64_t negative = r >> 63;  // -1 for a negative remainder
  r += d & negative;
  q += negative;
  q += static_cast<std::int64_t>(2 * r > d) | (static_cast<std::int64_t>(2 * r == d) & (q & 1));
  return q;
}

} // namespace plat
