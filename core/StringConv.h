// Texts <-> length-prefixed byte strings of legacy records and reference
// tables: byte 0 holds the length n, bytes 1..n the characters in
// Windows-1251; the last index of the array is its capacity.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/Build.h"

namespace Q12_NS {

// Stores the first min(capacity, 255, characters of s) characters of s;
// bytes beyond the stored length keep their content.
void String_ToByteArray(std::string_view s, std::span<std::uint8_t> data);
// The text held by a length-prefixed byte string (length cut to capacity).
std::string ByteArray_ToString(std::span<const std::uint8_t> data);
// The text as the Windows-1251 code page can hold it: characters the page
// lacks become '?'.
std::string GetANSIString(std::string_view s);

// Fixed-capacity length-prefixed string for packed records (N = capacity).
template <std::size_t N>
struct ShortStr {
  std::uint8_t b[N + 1];
  std::string str() const { return ByteArray_ToString(std::span<const std::uint8_t>(b, N + 1)); }
  void set(std::string_view s) { String_ToByteArray(s, std::span<std::uint8_t>(b, N + 1)); }
};

} // namespace Q12_NS
