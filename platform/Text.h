// Small text rules shared by every layer: trims named for the characters
// they remove, and case mappings of the Latin letters only (the Cyrillic-aware
// ones, upperRu and lowerRu, are in Cp1251.h). All work on bytes of UTF-8
// texts: the characters removed or mapped are ASCII, so a multi-byte
// character is never cut or changed.
#pragma once
#include <string>
#include <string_view>

namespace plat {

// Delphi's Trim: every character up to ' ' (blanks and control characters)
// off both ends.
std::string_view trimDelphiView(std::string_view s);
std::string trimDelphi(std::string_view s);
// Only ' ' off both ends (tabs and line ends stay).
std::string_view trimSpacesView(std::string_view s);
std::string trimSpaces(std::string_view s);
// ' ', '\t', '\r' and '\n' off both ends (the blanks of a text line or of an
// XML element's content).
std::string_view trimBlanksView(std::string_view s);
std::string trimBlanks(std::string_view s);
// ' ' and '\t' off both ends (the blanks around an ini file's key and value).
std::string trimSpaceTab(std::string_view s);
// The C library's white space (' ', '\t', '\n', '\v', '\f', '\r') off both
// ends.
std::string trimCSpace(std::string_view s);
// Any of the characters of `chars` off the end only (the start is kept).
std::string_view trimEndView(std::string_view s, std::string_view chars);

// Latin letters a-z upper- or lower-cased; every other byte kept.
std::string upperAscii(std::string_view s);
std::string lowerAscii(std::string_view s);

} // namespace plat
