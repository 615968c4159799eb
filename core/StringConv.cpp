/*
 * Converts texts to and from length-prefixed Windows-1251 byte strings.
 */
#include "core/StringConv.h"

#include <algorithm>

#include "platform/Cp1251.h"

namespace Q12_NS {

void String_ToByteArray(std::string_view s, std::span<std::uint8_t> data) {
  if (data.empty()) return;
  const std::string bytes = plat::toCp1251(s);
  // Counted after conversion, when one character is one byte; 255 is the most the prefix can hold.
  // Thirty characters into a 21-byte array store 20, and data[0] becomes 20.
  const std::size_t n = std::min({data.size() - 1, bytes.size(), std::size_t{255}});
  data[0] = static_cast<std::uint8_t>(n);
  std::copy_n(bytes.begin(), n, data.begin() + 1);
}

std::string ByteArray_ToString(std::span<const std::uint8_t> data) {
  if (data.empty()) return {};
  const std::size_t n = std::min<std::size_t>(data[0], data.size() - 1);
  return plat::fromCp1251(std::string_view(reinterpret_cast<const char*>(data.data()) + 1, n));
}

std::string GetANSIString(std::string_view s) { return plat::cp1251Safe(s); }

} // namespace Q12_NS
