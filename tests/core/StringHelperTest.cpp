/*
 * Pins how TMyStringHelper splits and joins names, divides text at a delimiter and converts UTF-8
 * strings to and from single-byte arrays. When reading, the first flag says that byte 0 is a
 * length and the second that the bytes are UTF-8. When writing, the size a non-empty vector
 * already has limits the result, so the vector cases depend on what the array held before the
 * call.
 */
#include "core/VluStringHelper.h"

#include <gtest/gtest.h>

using namespace q12;
using Bytes = std::vector<std::uint8_t>;

TEST(StringHelper, SplitsFullNames) {
  struct Case {
    const char* full;
    const char* last;
    const char* first;
    const char* patr;
  };
  const Case cases[] = {
      {"  абвгд  еж ", "АБВГД", "Е", "Ж"},
      {"абв где жзи", "АБВ", "ГДЕ", "ЖЗИ"},
      {"абв", "АБВ", "", ""},
      {"Иванов Пётр", "ИВАНОВ", "ПЁТР", ""},
      {"Smith John Paul Jr", "SMITH", "JOHN", "PAUL JR"},
      {"Петров  Иван  Ильич", "ПЕТРОВ", "ИВАН", " ИЛЬИЧ"},  // the patronymic is not trimmed
      {"", "", "", ""},
  };
  for (const Case& c : cases) {
    // Each output starts as x, so a part the name lacks must be emptied and not just left alone.
    std::string l = "x", f = "x", p = "x";
    TMyStringHelper::splitStringToFIO(c.full, l, f, p);
    EXPECT_EQ(l, c.last) << c.full;
    EXPECT_EQ(f, c.first) << c.full;
    EXPECT_EQ(p, c.patr) << c.full;
  }
}

TEST(StringHelper, MergesNamesUpperCasingLatinOnly) {
  EXPECT_EQ(TMyStringHelper::mergeFIO("Иванов", "Иван", "Иванович"), "Иванов Иван Иванович");
  // An empty part adds no space, neither here at the end nor at the start in the next case.
  EXPECT_EQ(TMyStringHelper::mergeFIO("smith", "john", ""), "SMITH JOHN");
  EXPECT_EQ(TMyStringHelper::mergeFIO("", "", "ok"), "OK");
}

TEST(StringHelper, DividesAtADelimiter) {
  using V = std::vector<std::string>;
  EXPECT_EQ(TMyStringHelper::divideStringByDelimiter("a,,b", ","), (V{"a", "", "b"}));
  EXPECT_EQ(TMyStringHelper::divideStringByDelimiter(",a", ","), (V{"", "a"}));
  // A delimiter at the very end adds no empty piece, unlike one at the start or in the middle.
  EXPECT_EQ(TMyStringHelper::divideStringByDelimiter("a,", ","), (V{"a"}));
  EXPECT_EQ(TMyStringHelper::divideStringByDelimiter("", ","), V{});
  EXPECT_EQ(TMyStringHelper::divideStringByDelimiter("Иванов И.И. 1970", " "), (V{"Иванов", "И.И.", "1970"}));
  EXPECT_EQ(TMyStringHelper::divideStringByDelimiter("aжbжc", "ж"), (V{"a", "b", "c"}));
  EXPECT_EQ(TMyStringHelper::divideStringByDelimiter("a<>b", "<>"), (V{"a", ">b"}));  // one character after the start
}

TEST(StringHelper, ByteArraysToTexts) {
  const Bytes shortAnsi{3, 0xCF, 0xE5, 0xF2, 0xFF};  // "Пет" then a byte beyond the length
  EXPECT_EQ(TMyStringHelper::ByteArrayToString(shortAnsi, true, false), "Пет");
  EXPECT_EQ(TMyStringHelper::ByteArrayToString(shortAnsi, false, false), "\x03Петя");
  EXPECT_EQ(TMyStringHelper::ByteArrayToString(Bytes{0, 'a'}, true, false), "");
  EXPECT_EQ(TMyStringHelper::ByteArrayToString(Bytes{}, false, true), "");
  EXPECT_EQ(TMyStringHelper::ByteArrayToString(Bytes{200, 'a', 'b'}, true, false), "ab");  // length cut to the array
  const std::string utf = "Ёж";
  EXPECT_EQ(TMyStringHelper::ByteArrayToString(Bytes(utf.begin(), utf.end()), false, true), "Ёж");
  // Both the stray 0xFF and the lead byte 0xD0 with nothing after it become U+FFFD.
  EXPECT_EQ(TMyStringHelper::ByteArrayToString(Bytes{'a', 0xFF, 'b', 0xD0}, false, true),
            "a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD");
  // L is 4 and does not count byte 0, so y at index 4 can be read and z at index 5 cannot.
  const std::uint8_t field[6] = {2, 'o', 'k', 'x', 'y', 'z'};
  EXPECT_EQ(TMyStringHelper::ByteArrayToString(field, 4, true, false), "ok");
  EXPECT_EQ(TMyStringHelper::ByteArrayToString(field, 4, false, false), "\x02okxy");  // L + 1 bytes
}

TEST(StringHelper, TextsToByteArrays) {
  Bytes b;
  TMyStringHelper::StringToByteArray("абвгд", b, true);
  EXPECT_EQ(b, (Bytes{5, 0xE0, 0xE1, 0xE2, 0xE3, 0xE4}));
  Bytes longer(10, 9);
  TMyStringHelper::StringToByteArray("ab", longer, false);
  EXPECT_EQ(longer, (Bytes{'a', 'b'}));
  Bytes shorter(3, 9);
  TMyStringHelper::StringToByteArray("абвгд", shorter, true);
  EXPECT_EQ(shorter, (Bytes{2, 0xE0, 0xE1}));  // the length byte counts what is stored
  Bytes plain(2, 9);
  TMyStringHelper::StringToByteArray("xyz", plain, false);
  EXPECT_EQ(plain, (Bytes{'x', 'y'}));
  // b shrinks from six bytes to one here, which sets the limit for the next call.
  TMyStringHelper::StringToByteArray("Ω", b, false);
  EXPECT_EQ(b, (Bytes{'?'}));
  TMyStringHelper::StringToByteArray(std::string(300, 'q'), b, true);
  EXPECT_EQ(b, (Bytes{0}));  // a one-byte array keeps its length: only the length byte fits
  b.clear();
  TMyStringHelper::StringToByteArray(std::string(300, 'q'), b, true);
  EXPECT_EQ(b.size(), 256u);
  EXPECT_EQ(b[0], 255);

  std::uint8_t buf[5] = {7, 7, 7, 7, 7};  // M = 4
  // The result counts the length byte too: 1 + 2 = 3.
  EXPECT_EQ(TMyStringHelper::StringToByteArray("ab", buf, true), 3);
  EXPECT_EQ(buf[0], 2);
  EXPECT_EQ(buf[3], 7);
  EXPECT_EQ(TMyStringHelper::StringToByteArray("abcdefg", buf, true), 5);
  EXPECT_EQ(buf[0], 4);
  EXPECT_EQ(TMyStringHelper::ByteArrayToString(buf, 4, true, false), "abcd");
  // Without a length byte all five bytes carry text.
  EXPECT_EQ(TMyStringHelper::StringToByteArray("abcdefg", buf, false), 5);
  EXPECT_EQ(buf[4], 'e');
}
