// Text operations shared by the server: a person's full name split and
// joined, a text split at a delimiter, and texts to and from byte arrays in
// ANSI (Windows-1251) or UTF-8, with or without a leading length byte (the
// short-string fields of legacy records).
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/Build.h"

namespace Q12_NS {

class TMyStringHelper {
public:
  // Upper-cased (Cyrillic too) and trimmed: last name, then first name and
  // patronymic; a two-character rest is two initials.
  static void splitStringToFIO(std::string_view fullName, std::string& lastName, std::string& firstName,
                               std::string& patronymic);
  // last + " " + first + " " + patronymic, trimmed, Latin letters upper-cased.
  static std::string mergeFIO(std::string_view lastName, std::string_view firstName, std::string_view patronymic);
  // The parts between delimiters; empty parts kept except after a trailing delimiter.
  static std::vector<std::string> divideStringByDelimiter(std::string_view text, std::string_view delimiter);

  // With IsShortString byte 0 is the length n (cut to what the array holds)
  // and bytes 1..n are decoded, else all bytes; UTF-8 (malformed sequences
  // become U+FFFD) or ANSI.
  static std::string ByteArrayToString(std::span<const std::uint8_t> bytes, bool IsShortString, bool IsUTF8);
  // Reads L + 1 bytes from the pointer (the caller's buffer must hold them).
  static std::string ByteArrayToString(const std::uint8_t* buffer, std::int32_t L, bool IsShortString, bool IsUTF8);
  // The ANSI bytes (characters ANSI lacks become '?'), after a length byte
  // with IsShortString (at most 255 bytes then). An empty or longer array
  // gets exactly the needed length; a shorter one keeps its length and gets
  // what fits, its length byte counting the bytes stored.
  static void StringToByteArray(std::string_view text, std::vector<std::uint8_t>& bytes, bool IsShortString);
  // Copies at most buffer.size() (= M + 1) bytes of that encoding into the
  // buffer; returns the number copied. A cut short string's length byte
  // counts the bytes stored.
  static std::int32_t StringToByteArray(std::string_view text, std::span<std::uint8_t> buffer, bool IsShortString);
};

} // namespace Q12_NS
