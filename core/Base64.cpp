/*
 * Converts between raw byte strings and Base64 text by handing both directions to the platform
 * codec, so no alphabet or padding rule is decided here.
 */
#include "core/Base64.h"

#include <cstdint>
#include <span>
#include <vector>

#include "platform/Base64.h"

namespace Q12_NS {

std::string EncodeBase64Text(std::string_view bytes) {
  return plat::base64Encode(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::string DecodeBase64Stream(std::string_view text) {
  const std::vector<std::uint8_t> bytes = plat::base64Decode(text);
  return std::string(bytes.begin(), bytes.end());
}

} // namespace Q12_NS
