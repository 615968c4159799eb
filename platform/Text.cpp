/*
 * Trims narrow a view from its ends without copying; case mappings change a copy byte by byte. The
 * view forms point into the caller's buffer, which must outlive them, while the string forms own
 * their result.
 */
#include "platform/Text.h"

namespace plat {

namespace {

// The test gets unsigned bytes: as a negative char, a UTF-8 byte such as 0xD0 would pass
// trimDelphiView's c <= ' ' and be cut off.
template <class Removed>
std::string_view trimWith(std::string_view s, Removed removed) {
  while (!s.empty() && removed(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && removed(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

bool isBlank(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

} // namespace

std::string_view trimDelphiView(std::string_view s) {
  return trimWith(s, [](unsigned char c) { return c <= ' '; });
}
std::string trimDelphi(std::string_view s) { return std::string(trimDelphiView(s)); }

std::string_view trimSpacesView(std::string_view s) {
  return trimWith(s, [](unsigned char c) { return c == ' '; });
}
std::string trimSpaces(std::string_view s) { return std::string(trimSpacesView(s)); }

std::string_view trimBlanksView(std::string_view s) { return trimWith(s, isBlank); }
std::string trimBlanks(std::string_view s) { return std::string(trimBlanksView(s)); }

std::string_view trimEndView(std::string_view s, std::string_view chars) {
  // For "a \n" and the characters "\n " last is 0, which leaves "a"; npos means nothing is kept.
  const std::size_t last = s.find_last_not_of(chars);
  return last == std::string_view::npos ? std::string_view() : s.substr(0, last + 1);
}

std::string trimSpaceTab(std::string_view s) {
  return std::string(trimWith(s, [](unsigned char c) { return c == ' ' || c == '\t'; }));
}

std::string trimCSpace(std::string_view s) {
  return std::string(trimWith(s, [](unsigned char c) { return isBlank(c) || c == '\v' || c == '\f'; }));
}

// Plain range tests keep the result independent of the C locale.
std::string upperAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

std::string lowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

} // namespace plat
