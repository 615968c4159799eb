// Windows-1251 <-> UTF-8 conversion and Cyrillic-aware case mapping.
// Inside the program every std::string is UTF-8; these run at the edges
// (database, legacy files, reference tables, logs, XML replies).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

// Decodes one UTF-8 code point starting at s[i] and advances i; 0xFFFFFFFF
// for a malformed sequence (one byte is consumed then).
std::uint32_t nextCodePoint(std::string_view s, std::size_t& i);
// True when the bytes are well-formed UTF-8 (no overlong forms, no
// surrogates, nothing above U+10FFFF).
bool isUtf8(std::string_view s);
// Appends the UTF-8 form of a code point.
void appendUtf8(std::string& out, std::uint32_t cp);

// UTF-8 -> UTF-16 little-endian bytes (the form of Windows' wide texts); a
// malformed byte becomes U+FFFD. No terminating zero is added.
std::vector<std::uint8_t> toUtf16le(std::string_view utf8);

// UTF-8 -> a single-byte code page whose byte of a code point `byteOf`
// gives (-1 when the page lacks it: '?').
std::string encodeSingleByte(std::string_view utf8, int (*byteOf)(std::uint32_t));

// UTF-8 -> Windows-1251. Characters the code page lacks (and malformed
// UTF-8 sequences) become '?'.
std::string toCp1251(std::string_view utf8);
// Windows-1251 -> UTF-8. The one unassigned byte (0x98) becomes '?'.
std::string fromCp1251(std::string_view cp1251);
// True when every character of the UTF-8 text exists in Windows-1251.
bool fitsCp1251(std::string_view utf8);
// Replaces characters that Windows-1251 lacks by '?', staying UTF-8.
std::string cp1251Safe(std::string_view utf8);

// Upper and lower case of Latin and Cyrillic letters (UTF-8 in and out),
// as the Windows ANSI case functions do for code page 1251.
std::string upperRu(std::string_view utf8);
std::string lowerRu(std::string_view utf8);

// Number of characters (code points) of a UTF-8 text.
std::size_t charCount(std::string_view utf8);
// The first n characters of a UTF-8 text ("cut to n characters").
std::string cutChars(std::string_view utf8, std::size_t n);
// Characters [from, from+n) of a UTF-8 text, 0-based; clamped to the text.
std::string midChars(std::string_view utf8, std::size_t from, std::size_t n);

} // namespace plat
