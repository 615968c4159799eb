/*
 * Splits and joins full names, divides texts and converts between UTF-8 text and byte arrays. Both
 * StringToByteArray forms build the complete encoding with encode and then cut it to the target,
 * correcting the length byte after a cut. Decoding goes the other way: the pointer form of
 * ByteArrayToString wraps its buffer in a span and hands it to the span form, which strips the
 * length byte before choosing the character set.
 */
#include "core/VluStringHelper.h"

#include <algorithm>

#include "platform/Cp1251.h"
#include "platform/Text.h"

namespace Q12_NS {

namespace {

// Length in bytes, not characters: 1 for a Latin letter, 2 for a Cyrillic one, 0 for an empty
// text.
std::size_t firstCharLength(std::string_view s) {
  std::size_t i = 0;
  if (!s.empty()) plat::nextCodePoint(s, i);
  return i;
}

// Each malformed UTF-8 sequence becomes U+FFFD.
std::string cleanUtf8(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    const std::uint32_t cp = plat::nextCodePoint(s, i);
    plat::appendUtf8(out, cp == 0xFFFFFFFF ? 0xFFFD : cp);
  }
  return out;
}

std::vector<std::uint8_t> encode(std::string_view text, bool isShort) {
  std::string ansi = plat::toCp1251(text);
  // The cut comes after the conversion, where each character is one byte, so it cannot split a
  // character; 255 is the most a length byte can express.
  if (isShort && ansi.size() > 255) ansi.resize(255);
  std::vector<std::uint8_t> out(ansi.size() + (isShort ? 1 : 0));
  std::size_t k = 0;
  if (isShort) out[k++] = static_cast<std::uint8_t>(ansi.size());
  for (char c : ansi) out[k++] = static_cast<std::uint8_t>(c);
  return out;
}

} // namespace

void TMyStringHelper::splitStringToFIO(std::string_view fullName, std::string& lastName, std::string& firstName,
                                       std::string& patronymic) {
  // The text is copied before any output is touched, so fullName may view one of the output
  // strings.
  std::string s = plat::upperRu(plat::trimDelphi(fullName));
  firstName.clear();
  patronymic.clear();
  const std::size_t blank = s.find(' ');
  if (blank == std::string::npos) {
    lastName = s;
    return;
  }
  lastName = s.substr(0, blank);
  s = plat::trimDelphi(std::string_view(s).substr(blank + 1));
  // "a bc" gives last name "A" and initials "B" and "C"; a real first name of two letters is split
  // the same way. Characters are counted, not bytes, as a Cyrillic letter takes two bytes.
  if (plat::charCount(s) == 2) {
    firstName = plat::midChars(s, 0, 1);
    patronymic = plat::midChars(s, 1, 1);
    return;
  }
  const std::size_t second = s.find(' ');
  if (second == std::string::npos) {
    firstName = s;
  } else {
    firstName = s.substr(0, second);
    // Everything after the second blank, further blanks included, goes into the patronymic.
    patronymic = s.substr(second + 1);
  }
}

std::string TMyStringHelper::mergeFIO(std::string_view lastName, std::string_view firstName,
                                      std::string_view patronymic) {
  return plat::upperAscii(
      plat::trimDelphi(std::string(lastName) + " " + std::string(firstName) + " " + std::string(patronymic)));
}

std::vector<std::string> TMyStringHelper::divideStringByDelimiter(std::string_view text, std::string_view delimiter) {
  std::vector<std::string> parts;
  // An empty delimiter would be found at position 0 each time, so the text is returned whole
  // instead.
  if (delimiter.empty()) {
    if (!text.empty()) parts.emplace_back(text);
    return parts;
  }
  const std::size_t step = firstCharLength(delimiter);
  while (!text.empty()) {
    const std::size_t p = text.find(delimiter);
    if (p == std::string_view::npos) {
      parts.emplace_back(text);
      break;
    }
    parts.emplace_back(text.substr(0, p));
    text.remove_prefix(p + step);
  }
  return parts;
}

std::string TMyStringHelper::ByteArrayToString(std::span<const std::uint8_t> bytes, bool IsShortString, bool IsUTF8) {
  if (bytes.empty()) return {};
  std::span<const std::uint8_t> body = bytes;
  // A length byte of 9 in an array of 4 bytes decodes 3. The empty array has already returned, so
  // size - 1 cannot wrap.
  if (IsShortString) body = bytes.subspan(1, std::min<std::size_t>(bytes[0], bytes.size() - 1));
  const std::string_view raw(reinterpret_cast<const char*>(body.data()), body.size());
  return IsUTF8 ? cleanUtf8(raw) : plat::fromCp1251(raw);
}

std::string TMyStringHelper::ByteArrayToString(const std::uint8_t* buffer, std::int32_t L, bool IsShortString,
                                               bool IsUTF8) {
  // L is the highest index, not the size: L = 0 still reads one byte.
  if (!buffer || L < 0) return {};
  return ByteArrayToString(std::span<const std::uint8_t>(buffer, static_cast<std::size_t>(L) + 1), IsShortString,
                           IsUTF8);
}

void TMyStringHelper::StringToByteArray(std::string_view text, std::vector<std::uint8_t>& bytes, bool IsShortString) {
  const std::vector<std::uint8_t> enc = encode(text, IsShortString);
  // An array that is already large enough is replaced and so shrinks to the encoding; only a
  // shorter non-empty one acts as a fixed field.
  if (bytes.empty() || bytes.size() >= enc.size()) {
    bytes = enc;
    return;
  }
  std::copy_n(enc.begin(), bytes.size(), bytes.begin());
  // "ABCDE" encodes to 6 bytes; an array of 4 receives A, B and C, and its length byte must drop
  // from 5 to 3.
  if (IsShortString) bytes[0] = static_cast<std::uint8_t>(bytes.size() - 1);
}

std::int32_t TMyStringHelper::StringToByteArray(std::string_view text, std::span<std::uint8_t> buffer,
                                                bool IsShortString) {
  const std::vector<std::uint8_t> enc = encode(text, IsShortString);
  const std::size_t n = std::min(enc.size(), buffer.size());
  std::copy_n(enc.begin(), n, buffer.begin());
  // With n = 0 there is no length byte to correct, and an uncut text already has the right one.
  if (IsShortString && n > 0 && n < enc.size()) buffer[0] = static_cast<std::uint8_t>(n - 1);
  return static_cast<std::int32_t>(n);
}

} // namespace Q12_NS
