// Range-checked storage: fixed arrays with inclusive index bounds and
// 16-bit cells, both raising RangeError on violation (the analysis driver
// turns it into a failed analysis of that ECG, never a failed process).
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

namespace plat {

class RangeError : public std::out_of_range {
public:
  RangeError() : std::out_of_range("Range check error") {}
  explicit RangeError(const std::string& what) : std::out_of_range(what) {}
};

[[noreturn]] void throwRangeError(long long index, long long lo, long long hi);
[[noreturn]] void throwValueRangeError(long long value, long long lo, long long hi);

// Narrowing with a check: the value must fit the target integer type.
template <class To, class From>
constexpr To checkedCast(From v) {
  static_assert(std::is_integral_v<To>);
  if constexpr (std::is_floating_point_v<From>) {
    if (!(v >= static_cast<From>(std::numeric_limits<To>::min()) &&
          v <= static_cast<From>(std::numeric_limits<To>::max())))
      throwValueRangeError(0, std::numeric_limits<To>::min(), std::numeric_limits<To>::max());
  } else {
    if (std::cmp_less(v, std::numeric_limits<To>::min()) || std::cmp_greater(v, std::numeric_limits<To>::max()))
      throwValueRangeError(static_cast<long long>(v), std::numeric_limits<To>::min(), std::numeric_limits<To>::max());
  }
  return static_cast<To>(v);
}

inline std::int16_t chk16(long long v) { return checkedCast<std::int16_t>(v); }

// A checked integer cell of the given storage type: every store of a value
// that does not fit raises RangeError. Same size and layout as the plain
// integer, so it can stand in packed records.
template <class T>
struct Cell {
  static_assert(std::is_integral_v<T>);
  T v{};
  constexpr Cell() = default;
  template <class U, class = std::enable_if_t<std::is_arithmetic_v<U>>>
  constexpr Cell(U x) : v(checkedCast<T>(x)) {}  // NOLINT: implicit by design
  template <class U, class = std::enable_if_t<std::is_arithmetic_v<U>>>
  constexpr Cell& operator=(U x) {
    v = checkedCast<T>(x);
    return *this;
  }
  constexpr operator T() const { return v; }  // NOLINT: implicit by design
  constexpr Cell& operator+=(long long x) { return *this = static_cast<long long>(v) + x; }
  constexpr Cell& operator-=(long long x) { return *this = static_cast<long long>(v) - x; }
  constexpr Cell& operator++() { return *this += 1; }
  constexpr Cell& operator--() { return *this -= 1; }
  T operator++(int) {
    T old = v;
    *this += 1;
    return old;
  }
  T operator--(int) {
    T old = v;
    *this -= 1;
    return old;
  }
};

using I16 = Cell<std::int16_t>;
using U8 = Cell<std::uint8_t>;
static_assert(sizeof(I16) == 2 && alignof(I16) == 2 && std::is_standard_layout_v<I16>);

// Array indexed Lo..Hi inclusive, range-checked on every access.
// An aggregate with the plain element layout: sizeof == (Hi-Lo+1)*sizeof(T).
template <class T, long Lo, long Hi>
struct Arr {
  static_assert(Hi >= Lo);
  static constexpr long low = Lo;
  static constexpr long high = Hi;
  static constexpr std::size_t count = static_cast<std::size_t>(Hi - Lo + 1);
  T a[count];

  constexpr T& operator[](long i) {
    if (i < Lo || i > Hi) throwRangeError(i, Lo, Hi);
    return a[i - Lo];
  }
  constexpr const T& operator[](long i) const {
    if (i < Lo || i > Hi) throwRangeError(i, Lo, Hi);
    return a[i - Lo];
  }
  static constexpr bool inRange(long i) { return i >= Lo && i <= Hi; }
  constexpr T* begin() { return a; }
  constexpr T* end() { return a + count; }
  constexpr const T* begin() const { return a; }
  constexpr const T* end() const { return a + count; }
  constexpr T* data() { return a; }
  constexpr const T* data() const { return a; }
  static constexpr std::size_t size() { return count; }
  void fill(const T& x) {
    for (auto& e : a) e = x;
  }
};

template <class T, long Lo1, long Hi1, long Lo2, long Hi2>
using Arr2 = Arr<Arr<T, Lo2, Hi2>, Lo1, Hi1>;

template <class T, long Lo1, long Hi1, long Lo2, long Hi2, long Lo3, long Hi3>
using Arr3 = Arr<Arr<Arr<T, Lo3, Hi3>, Lo2, Hi2>, Lo1, Hi1>;

// Zero-fills any trivially copyable table (records, arrays of cells).
template <class T>
void zeroFill(T& x) {
  static_assert(std::is_trivially_copyable_v<T>);
  std::memset(static_cast<void*>(&x), 0, sizeof(T));
}

} // namespace plat
