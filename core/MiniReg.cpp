/*
 * Writes and deletes registry values addressed by a single path whose last backslash separates key
 * from value name. The typed setters encode their data as bytes and pass it to RegSetValue.
 * Standard exceptions from the registry layer become a false result.
 */
#include "core/MiniReg.h"

#include <string>
#include <vector>

#include "platform/Cp1251.h"

namespace Q12_NS {

// The position is one-based, which leaves 0 free to mean not found.
std::int32_t LastPos(char c, std::string_view s) {
  const std::size_t p = s.rfind(c);
  return p == std::string_view::npos ? 0 : static_cast<std::int32_t>(p + 1);
}

bool RegSetValue(HKEY root, std::string_view path, std::uint32_t valueType, const void* data, std::uint32_t size) {
  // For "A\B\C" p is 4: the key is the first 3 characters, "A\B", and the name starts at offset 4,
  // "C".
  const std::int32_t p = LastPos('\\', path);
  if (p == 0) return false;
  try {
    plat::Registry reg(plat::Registry::defaultFolder());
    return reg.setValue(root, path.substr(0, static_cast<std::size_t>(p - 1)), path.substr(static_cast<std::size_t>(p)),
                        valueType, std::span<const std::uint8_t>(static_cast<const std::uint8_t*>(data), size));
  } catch (const std::exception&) {
    return false;
  }
}

bool RegSetMultiString(HKEY root, std::string_view path, std::string_view text) {
  std::vector<std::uint8_t> bytes = plat::toUtf16le(text);
  // Two UTF-16 nulls: one ends the last string, the other ends the list.
  bytes.insert(bytes.end(), 4, 0);
  return RegSetValue(root, path, plat::REG_MULTI_SZ, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
}

bool RegSetDWORD(HKEY root, std::string_view path, std::uint32_t value) {
  // Shifts fix the order as low byte first whatever the host: 0x12345678 is stored as 78 56 34 12.
  const std::uint8_t b[4] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                             static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
  return RegSetValue(root, path, plat::REG_DWORD, b, 4);
}

bool RegSetBinary(HKEY root, std::string_view path, std::span<const std::uint8_t> data) {
  return RegSetValue(root, path, plat::REG_BINARY, data.data(), static_cast<std::uint32_t>(data.size()));
}

bool RegDelValue(HKEY root, std::string_view path) {
  // Same split as in RegSetValue; a path without a backslash is refused before the registry is
  // opened.
  const std::int32_t p = LastPos('\\', path);
  if (p == 0) return false;
  try {
    plat::Registry reg(plat::Registry::defaultFolder());
    return reg.deleteValue(root, path.substr(0, static_cast<std::size_t>(p - 1)),
                           path.substr(static_cast<std::size_t>(p)));
  } catch (const std::exception&) {
    return false;
  }
}

} // namespace Q12_NS
