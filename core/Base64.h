// Base64 of the engine's requests and replies: the standard alphabet
// (RFC 4648) with "=" padding.
#pragma once
#include <string>
#include <string_view>

#include "core/Build.h"

namespace Q12_NS {

// The Base64 text of the bytes, without line breaks.
std::string EncodeBase64Text(std::string_view bytes);
// The bytes of a Base64 text. Characters outside the alphabet (line breaks
// and blanks, and the "=" fill, included) are skipped; a last
// group of a single character carries no whole byte and is dropped.
std::string DecodeBase64Stream(std::string_view text);

} // namespace Q12_NS
