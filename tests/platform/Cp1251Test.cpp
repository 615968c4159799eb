/*
 * Checks the conversion between UTF-8 and Windows-1251 in both directions, with iconv as the
 * reference, and the text helpers that change case, count and cut. Those must work by character,
 * as a Russian letter takes two bytes in UTF-8.
 */
#include "platform/Cp1251.h"

#include <gtest/gtest.h>

#include "tests/support/TestSupport.h"

using namespace plat;

// Every byte of the code page decodes as iconv, an independent decoder, does.
TEST(Cp1251, DecodesAllBytesLikeIconv) {
  testsupport::TempDir dir;
  for (int b = 0; b < 256; ++b) {
    const std::string byte(1, static_cast<char>(b));
    // Passing the byte in a file keeps zero, quotes and line ends out of the shell command.
    testsupport::writeFile(dir / "b", byte);
    std::string expected;
    const int rc =
        testsupport::runCommand("iconv -f CP1251 -t UTF-8 '" + (dir / "b").string() + "' 2>/dev/null", &expected);
    if (rc != 0) {
      // iconv rejects the one unassigned byte; we decode it as '?'.
      EXPECT_EQ(b, 0x98);
      EXPECT_EQ(fromCp1251(byte), "?");
      continue;
    }
    EXPECT_EQ(fromCp1251(byte), expected) << "byte " << b;
    EXPECT_EQ(toCp1251(expected), byte) << "byte " << b;
  }
}

TEST(Cp1251, RoundTripsRussianAndReplacesMissingCharacters) {
  const std::string text = "Синусовый ритм, ЧСС 72 уд/мин. Ёж №5";
  EXPECT_EQ(fromCp1251(toCp1251(text)), text);
  // The code page has the euro sign, at 0x88, but no omega.
  EXPECT_EQ(toCp1251("Ω€"), std::string("?\x88"));
  EXPECT_EQ(cp1251Safe("aΩб"), "a?б");
  EXPECT_FALSE(fitsCp1251("Ω"));
  EXPECT_TRUE(fitsCp1251("Привет"));
  EXPECT_EQ(toCp1251(std::string("a\xC3")), "a?");  // truncated UTF-8 sequence
}

TEST(Cp1251, CaseAndCharacterCounts) {
  // Ё and Ґ lie outside the unbroken run from А to Я, so a fixed offset alone would miss them.
  EXPECT_EQ(upperRu("иванов ёлкин abc ґ"), "ИВАНОВ ЁЛКИН ABC Ґ");
  EXPECT_EQ(lowerRu("ИВАНОВ Ё"), "иванов ё");
  EXPECT_EQ(charCount("Ёжик"), 4u);
  EXPECT_EQ(cutChars("Ёжик", 2), "Ёж");
  EXPECT_EQ(cutChars("Ёж", 10), "Ёж");
  // The start counts from 0: one character is skipped and three are taken.
  EXPECT_EQ(midChars("абвгд", 1, 3), "бвг");
}
