// The arithmetic of the filter's units: reals are 80-bit, rnd rounds to the
// nearest integer with halves to the even neighbour, and a value stored
// into a 16-bit cell keeps its low 16 bits.
#pragma once
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace q12::filterer {

inline std::int32_t rnd(long double x) {
  const long double r = std::nearbyintl(x);  // the default rounding: halves to even
  if (!(r >= -2147483648.0L && r <= 2147483647.0L)) return r > 0 ? INT32_MAX : INT32_MIN;
  return static_cast<std::int32_t>(r);
}

inline std::int32_t trunc(long double x) { return static_cast<std::int32_t>(std::truncl(x)); }

// The low 16 bits as a signed value.
inline std::int16_t lo16(long long x) { return static_cast<std::int16_t>(static_cast<std::uint16_t>(x & 0xFFFF)); }

inline long long iabs(long long x) { return x < 0 ? -x : x; }

} // namespace q12::filterer
