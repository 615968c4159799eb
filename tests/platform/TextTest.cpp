#include "platform/Text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Cp1251.h"

using namespace plat;

// Each trim against the ends that differ between the rules: control
// characters, tabs, line ends, vertical tab and form feed, and a Cyrillic
// letter (bytes >= 0x80, never removed).
TEST(Text, TrimsRemoveExactlyTheirCharacters) {
  struct Case {
    std::string in, delphi, spaces, blanks, spaceTab, cSpace;
  };
  const std::vector<Case> cases = {
      {"", "", "", "", "", ""},
      {"   ", "", "", "", "", ""},
      {"  ab c  ", "ab c", "ab c", "ab c", "ab c", "ab c"},
      {"\tab\t", "ab", "\tab\t", "ab", "ab", "ab"},
      {" \r\nab\r\n ", "ab", "\r\nab\r\n", "ab", "\r\nab\r\n", "ab"},
      {"\v\fab\f\v", "ab", "\v\fab\f\v", "\v\fab\f\v", "\v\fab\f\v", "ab"},
      {std::string("\x01\x1f"
                   "ab\x00",
                   5),
       "ab",
       std::string("\x01\x1f"
                   "ab\x00",
                   5),
       std::string("\x01\x1f"
                   "ab\x00",
                   5),
       std::string("\x01\x1f"
                   "ab\x00",
                   5),
       std::string("\x01\x1f"
                   "ab\x00",
                   5)},
      {" Иван\t", "Иван", "Иван\t", "Иван", "Иван", "Иван"},
      {"\xA0Ж\xA0", "\xA0Ж\xA0", "\xA0Ж\xA0", "\xA0Ж\xA0", "\xA0Ж\xA0", "\xA0Ж\xA0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(trimDelphi(c.in), c.delphi) << c.in;
    EXPECT_EQ(trimDelphiView(c.in), c.delphi) << c.in;
    EXPECT_EQ(trimSpaces(c.in), c.spaces) << c.in;
    EXPECT_EQ(trimSpacesView(c.in), c.spaces) << c.in;
    EXPECT_EQ(trimBlanks(c.in), c.blanks) << c.in;
    EXPECT_EQ(trimBlanksView(c.in), c.blanks) << c.in;
    EXPECT_EQ(trimSpaceTab(c.in), c.spaceTab) << c.in;
    EXPECT_EQ(trimCSpace(c.in), c.cSpace) << c.in;
  }
}

// The end-only trim takes exactly the characters it is given off the end.
TEST(Text, TheEndTrimKeepsTheStartAndOtherCharacters) {
  struct Case {
    std::string in, chars, out;
  };
  const std::vector<Case> cases = {
      {"", " ", ""},
      {"   ", " ", ""},
      {"  ab  ", " ", "  ab"},
      {"ab \n \n", "\n ", "ab"},
      {"ab\t \n", "\n ", "ab\t"},
      {"ab\r\n", "\n ", "ab\r"},
      {"Жж  ", " ", "Жж"},
      {"a b", " ", "a b"},
  };
  for (const Case& c : cases) EXPECT_EQ(trimEndView(c.in, c.chars), c.out) << c.in;
}

// The Latin-only mappings leave Cyrillic letters alone, in UTF-8 and in
// Windows-1251 bytes; upperRu and lowerRu map them in UTF-8.
TEST(Text, CaseMappingsKeepTheirAlphabet) {
  struct Case {
    std::string in, upperAscii, lowerAscii, upperRu, lowerRu;
  };
  const std::vector<Case> cases = {
      {"", "", "", "", ""},
      {"Abc-xYz 09", "ABC-XYZ 09", "abc-xyz 09", "ABC-XYZ 09", "abc-xyz 09"},
      {"Иванов ёж", "Иванов ёж", "Иванов ёж", "ИВАНОВ ЁЖ", "иванов ёж"},
      {"aБв", "AБв", "aБв", "AБВ", "aбв"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(upperAscii(c.in), c.upperAscii) << c.in;
    EXPECT_EQ(lowerAscii(c.in), c.lowerAscii) << c.in;
    EXPECT_EQ(upperRu(c.in), c.upperRu) << c.in;
    EXPECT_EQ(lowerRu(c.in), c.lowerRu) << c.in;
  }
  // Windows-1251 bytes of Cyrillic letters (0xC0..0xFF, 0xA8, 0xB8) are no
  // Latin letters.
  const std::string cp = toCp1251("Ёж Ая");
  EXPECT_EQ(upperAscii(cp), cp);
  EXPECT_EQ(lowerAscii(cp), cp);
  EXPECT_EQ(fromCp1251(upperAscii(toCp1251("zЖz"))), "ZЖZ");
}
