// Unit EncDecHelper: TEncDecHelper, the helpers with which binary data
// travels as text (Base64 in XML documents, the TCP protocol and database
// columns) or as byte arrays of the automation interface, and the repair of
// XML files whose element names begin with a digit.
//
// Base64 here is the standard alphabet (RFC 4648) with "=" fill, written in
// lines of 76 characters separated by CR LF; decoding skips every character
// outside the alphabet, so texts with or without line breaks read alike.
// Texts are converted to and from the ANSI code page (Windows-1251).
#pragma once
#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace q12 {

// A byte array of the automation interface (lower bound 0); nothing stands
// for its Null.
using TOleByteArray = std::optional<std::vector<std::uint8_t>>;

class TEncDecHelper {
public:
  TEncDecHelper() = delete;

  // The whole stream (every byte from its first, whatever the position) as
  // a byte array; no stream gives an empty one.
  static std::vector<std::uint8_t> GetSegmentDATA(const std::string* stream);
  // A new memory stream with the array's bytes; nothing for Null.
  static std::optional<std::string> SetSegmentDATA(const TOleByteArray& data);
  // The text's ANSI bytes decoded and written into the stream at its position.
  static void SetStreamFromBase64String(std::string_view text, std::ostream& stream);
  // Base64 of the stream's bytes from its position to its end.
  static std::string GetBase64String(std::istream& stream);
  static std::string GetBase64StringFromBA(std::span<const std::uint8_t> bytes);
  // The text as lines, each ended by CR LF, in the ANSI code page, in Base64.
  static std::string GetBase64StringFromString(std::string_view text);
  // The inverse: the decoded bytes read as lines (a byte-order mark selects
  // UTF-8 or UTF-16, otherwise ANSI), each line ended by CR LF.
  static std::string SetStringFromBase64String(std::string_view text);
  // Gives every element whose name begins with a digit the prefix
  // `nodeName` ("<1Lead>" .. "</1Lead>" becomes "<N1Lead>" .. "</N1Lead>"
  // for "N"). The file is replaced as a whole (written beside it and
  // renamed), never left half written. 0 on success, -1 on any failure.
  static int CorrectXMLDigitNodes(const std::filesystem::path& fileName, std::string_view nodeName);
};

} // namespace q12
