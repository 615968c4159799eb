/*
 * Checks how UTF-8 text is stored in byte arrays whose first byte is the length and whose other
 * bytes hold one character each.
 */
#include "core/StringConv.h"

#include <gtest/gtest.h>

#include <array>

using namespace q12;

TEST(StringConv, CutsToCapacityAndKeepsBytesBeyondTheLength) {
  std::array<std::uint8_t, 6> d{};  // capacity 5
  String_ToByteArray("пациент", d);
  EXPECT_EQ(d[0], 5);
  EXPECT_EQ(ByteArray_ToString(d), "пацие");

  std::array<std::uint8_t, 4> e{9, 7, 7, 7};
  String_ToByteArray("", e);
  EXPECT_EQ(e[0], 0);
  EXPECT_EQ(e[1], 7);
  EXPECT_EQ(ByteArray_ToString(e), "");
}

TEST(StringConv, LengthByteNeverWrapsAndIsCutToCapacityOnRead) {
  std::array<std::uint8_t, 301> d{};
  String_ToByteArray(std::string(300, 'x'), d);
  EXPECT_EQ(d[0], 255);
  // The stored length 200 exceeds the two bytes behind it, so the read stops at the array's end.
  std::array<std::uint8_t, 3> small{200, 'a', 'b'};
  EXPECT_EQ(ByteArray_ToString(small), "ab");
  ShortStr<10> s{};
  s.set("Ёлка");
  EXPECT_EQ(s.str(), "Ёлка");
  EXPECT_EQ(GetANSIString("aΩ"), "a?");
}
