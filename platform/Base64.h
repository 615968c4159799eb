// Base64 in the standard alphabet (RFC 4648) with "=" fill characters, the
// form in which binary data travels inside XML documents, the TCP protocol
// and database columns.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

// The Base64 text of the bytes. With lineLength above 0 the text is broken
// into lines of that many characters separated by lineBreak (no break after
// the last line); with 0 it is one line.
std::string base64Encode(std::span<const std::uint8_t> bytes, std::size_t lineLength = 0,
                         std::string_view lineBreak = "\r\n");

// Decodes Base64 text and appends the bytes to `out`. Every character
// outside the alphabet (line breaks, blanks, the "=" fill) is skipped, so
// texts with or without line breaks decode alike; a last group of two or
// three characters gives one or two bytes, a single left-over character
// none.
void base64DecodeAppend(std::string_view text, std::vector<std::uint8_t>& out);
std::vector<std::uint8_t> base64Decode(std::string_view text);

// A text that is not Base64 as the check below reads it.
class Base64Error : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// Base64Error, saying what is wrong and where, unless the text is Base64:
// characters of the alphabet, the characters of `skipped` anywhere (line
// breaks, CR and LF, by default), at most two "=" fill characters and only
// after the last group's characters, and no single character left after
// the last whole group of four (it would carry no byte).
void checkBase64(std::string_view text, std::string_view skipped = "\r\n");
// What an XML element's Base64 text may hold besides: white space anywhere.
inline constexpr std::string_view kXmlBase64Blanks = " \t\r\n";

} // namespace plat
