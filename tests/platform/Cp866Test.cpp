#include "platform/Cp866.h"

#include <gtest/gtest.h>

#include "tests/support/TestSupport.h"

using namespace plat;

// Every byte of the code page decodes as iconv, an independent decoder, does,
// and encodes back to itself.
TEST(Cp866, DecodesAllBytesLikeIconv) {
  testsupport::TempDir dir;
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  testsupport::writeFile(dir / "all", all);
  for (int b = 0; b < 256; ++b) {
    const std::string byte(1, static_cast<char>(b));
    testsupport::writeFile(dir / "b", byte);
    std::string expected;
    ASSERT_EQ(testsupport::runCommand("iconv -f CP866 -t UTF-8 '" + (dir / "b").string() + "'", &expected), 0);
    EXPECT_EQ(fromCp866(byte), expected) << "byte " << b;
    EXPECT_EQ(toCp866(expected), byte) << "byte " << b;
  }
  std::string whole;
  ASSERT_EQ(testsupport::runCommand("iconv -f CP866 -t UTF-8 '" + (dir / "all").string() + "'", &whole), 0);
  EXPECT_EQ(fromCp866(all), whole);
}

TEST(Cp866, RoundTripsRussianAndReplacesMissingCharacters) {
  const std::string text = "ИВАНОВ Пётр Ёлкин, №5 ул. Щорса";
  EXPECT_EQ(fromCp866(toCp866(text)), text);
  EXPECT_EQ(toCp866("Ж"), "\x86");
  EXPECT_EQ(toCp866("ж"), "\xA6");
  EXPECT_EQ(toCp866("я"), "\xEF");
  EXPECT_EQ(toCp866("€Ω"), "??");  // Windows-1251 has the euro sign, 866 does not
  EXPECT_EQ(toCp866(std::string("a\xC3")), "a?");  // truncated UTF-8 sequence
}
