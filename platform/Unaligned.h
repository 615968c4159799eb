// A number stored as its little-endian bytes at any address: the field type
// of packed file records whose fields do not sit on their natural alignment
// (records of 265 or 1235 bytes, texts of odd lengths before integers).
// Alignment 1 and exactly sizeof(T) bytes, so a struct built only of such
// fields, bytes and byte strings has the file's layout without pragmas, and
// reading or writing a field never makes a misaligned access.
#pragma once
#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace plat {

static_assert(std::endian::native == std::endian::little, "file records are little-endian");

template <class T>
struct Unaligned {
  static_assert(std::is_arithmetic_v<T>);
  unsigned char b[sizeof(T)];

  Unaligned() = default;
  Unaligned(T v) { std::memcpy(b, &v, sizeof(T)); }  // NOLINT: implicit by design
  Unaligned& operator=(T v) {
    std::memcpy(b, &v, sizeof(T));
    return *this;
  }
  operator T() const {  // NOLINT: implicit by design
    T v;
    std::memcpy(&v, b, sizeof(T));
    return v;
  }
  T get() const { return *this; }
};

using I32u = Unaligned<std::int32_t>;
using F32u = Unaligned<float>;

static_assert(sizeof(I32u) == 4 && alignof(I32u) == 1 && std::is_trivially_copyable_v<I32u>);
static_assert(sizeof(F32u) == 4 && alignof(F32u) == 1);

} // namespace plat
