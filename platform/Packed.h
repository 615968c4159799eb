// Numeric fields at any byte offset, for packed record images (legacy
// record files, blobs) whose fields do not sit on their natural alignment.
// A field is its little-endian bytes with alignment 1, so a record built
// from them has exactly the stored layout; integer stores are range-checked
// like plat::Cell.
#pragma once
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <type_traits>
#include <vector>

#include "Checked.h"

namespace plat {

static_assert(std::endian::native == std::endian::little, "record images are little-endian");

template <class T>
struct Packed {
  static_assert(std::is_arithmetic_v<T>);
  std::uint8_t b[sizeof(T)];

  T get() const {
    T v;
    std::memcpy(&v, b, sizeof(T));
    return v;
  }
  void set(T v) { std::memcpy(b, &v, sizeof(T)); }
  operator T() const { return get(); }  // NOLINT: implicit by design

  template <class U, class = std::enable_if_t<std::is_arithmetic_v<U>>>
  Packed& operator=(U x) {
    if constexpr (std::is_integral_v<T>) set(checkedCast<T>(x));
    else set(static_cast<T>(x));
    return *this;
  }
  Packed& operator+=(long long x)
    requires std::is_integral_v<T>
  {
    return *this = static_cast<long long>(get()) + x;
  }
  Packed& operator-=(long long x)
    requires std::is_integral_v<T>
  {
    return *this = static_cast<long long>(get()) - x;
  }
};

using PI16 = Packed<std::int16_t>;
using PU16 = Packed<std::uint16_t>;
using PI32 = Packed<std::int32_t>;
using PF32 = Packed<float>;
using PF64 = Packed<double>;
static_assert(sizeof(PI16) == 2 && alignof(PI16) == 1 && std::is_trivially_copyable_v<PI16>);
static_assert(sizeof(PF64) == 8 && alignof(PF64) == 1 && std::is_standard_layout_v<PF64>);

// The byte image of a record (its stored form, byte for byte).
template <class Record>
std::vector<std::uint8_t> imageOf(const Record& r) {
  static_assert(std::is_trivially_copyable_v<Record>);
  const auto* p = reinterpret_cast<const std::uint8_t*>(&r);
  return std::vector<std::uint8_t>(p, p + sizeof r);
}

// Copies at most sizeof(Record) bytes of an image into the record; a shorter
// image leaves the rest of the record as it was. Returns the bytes copied.
template <class Record>
std::size_t readImage(std::span<const std::uint8_t> image, Record& r) {
  static_assert(std::is_trivially_copyable_v<Record>);
  const std::size_t n = std::min(image.size(), sizeof r);
  if (n) std::memcpy(static_cast<void*>(&r), image.data(), n);
  return n;
}

} // namespace plat
