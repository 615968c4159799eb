/*
 * Checks Base64 encoding, decoding that skips foreign characters, and the strict check of outside
 * texts. Fixed vectors and line lengths pin the exact output, random round trips cover the lengths
 * and noise between, and the coreutils program stands as an independent reader and writer. The
 * tests share no state, and their random generators have fixed seeds, so a failing round comes
 * back on the next run.
 */
#include "platform/Base64.h"

#include <gtest/gtest.h>

#include <random>

#include "tests/support/TestSupport.h"

using namespace plat;
namespace {

std::vector<std::uint8_t> bytesOf(std::string_view s) { return {s.begin(), s.end()}; }

} // namespace

// Lengths 0 to 6 pass twice through the remainders of a division by three: one byte over ends in
// "==", two in "=", none in no fill.
TEST(Base64, KnownVectorsOfEveryRemainder) {
  // RFC 4648 test vectors.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [plain, coded] : cases) {
    EXPECT_EQ(base64Encode(bytesOf(plain)), coded) << plain;
    EXPECT_EQ(base64Decode(coded), bytesOf(plain)) << coded;
  }
}

// 100 bytes are 33 groups of three and one byte over, so 34 groups of four, 136 characters: 76 on
// the first line and 60 on the second. No break may follow the last line.
TEST(Base64, HundredBytesBreakIntoLinesOf76And60) {
  std::vector<std::uint8_t> b(100);
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(i * 7);
  const std::string text = base64Encode(b, 76);
  const auto br = text.find("\r\n");
  ASSERT_NE(br, std::string::npos);
  EXPECT_EQ(br, 76u);
  EXPECT_EQ(text.size() - br - 2, 60u);
  EXPECT_EQ(text.find("\r\n", br + 2), std::string::npos);
  // With or without the breaks, and with blanks around, the same bytes.
  EXPECT_EQ(base64Decode(text), b);
  EXPECT_EQ(base64Decode("  \n" + base64Encode(b) + "\t\n"), b);
}

TEST(Base64, CharactersOutsideTheAlphabetAreSkipped) {
  EXPECT_EQ(base64Decode("Zm9v\r\nYmFy"), bytesOf("foobar"));
  EXPECT_EQ(base64Decode("Z m 9 v ! Y g = ="), bytesOf("foob"));
  // A single left-over character carries less than a byte.
  EXPECT_EQ(base64Decode("Zm9vY"), bytesOf("foo"));
  // The bytes already in the vector must stay in front of the decoded ones.
  std::vector<std::uint8_t> out{1, 2};
  base64DecodeAppend("Zg==", out);
  EXPECT_EQ(out, (std::vector<std::uint8_t>{1, 2, 'f'}));
}

// Characters outside the alphabet anywhere (inside a group of four, after
// a partial group, runs of them) give the bytes of the alphabet's
// characters alone.
TEST(Base64, SkippedCharactersAnywhereGiveTheBytesOfTheRest) {
  std::mt19937 rng(11);
  for (int round = 0; round < 200; ++round) {
    std::vector<std::uint8_t> b(rng() % 40);
    for (auto& x : b) x = static_cast<std::uint8_t>(rng());
    const std::string plain = base64Encode(b);
    std::string noisy;
    // The noise holds "=", so a fill character in mid-text must not end the decoding, and "-" and
    // "_", which only the URL-safe alphabet counts as digits.
    for (const char c : plain) {
      while (rng() % 4 == 0) noisy += " \r\n\t!=-_."[rng() % 9];
      noisy += c;
    }
    // The 9 stands for earlier content that the append must leave alone; it is taken off before
    // the comparison.
    std::vector<std::uint8_t> out{9};
    base64DecodeAppend(noisy, out);
    out.erase(out.begin());
    EXPECT_EQ(out, b) << noisy;
  }
}

TEST(Base64, CoreutilsReadsWhatIsWrittenAndWritesWhatIsRead) {
  testsupport::TempDir dir;
  std::mt19937 rng(7);
  // 4099 is 3 * 1366 + 1, so the text ends in a group with one byte and two fill characters.
  std::vector<std::uint8_t> b(4099);
  for (auto& x : b) x = static_cast<std::uint8_t>(rng());
  testsupport::writeFile(dir / "in.b64", base64Encode(b, 76));
  // The lines end in CR LF, and coreutils skips only the LF by itself; -i makes it pass over the
  // CR too.
  ASSERT_EQ(testsupport::runCommand("base64 -d -i " + (dir / "in.b64").string() + " > " + (dir / "out.bin").string()),
            0);
  EXPECT_EQ(testsupport::readFile(dir / "out.bin"), std::string(b.begin(), b.end()));

  std::string coded;
  // With -w 0 the program writes one line without a closing newline, as the encoder does when
  // given no line length.
  ASSERT_EQ(testsupport::runCommand("base64 -w 0 " + (dir / "out.bin").string(), &coded), 0);
  EXPECT_EQ(coded, base64Encode(b));
  EXPECT_EQ(base64Decode(coded), b);
}

// The check of outside Base64 texts: what the encoder writes, with or
// without line breaks, passes; anything else is refused, saying where.
TEST(Base64, TheCheckPassesWrittenTextsAndSaysWhereOthersGoWrong) {
  std::vector<std::uint8_t> b(200);
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(i * 13);
  // The fill may be whole, short or absent: "Zg", "Zg=" and "Zg==" all pass.
  for (const std::string& good :
       {std::string(), base64Encode(b), base64Encode(b, 76), base64Encode(b, 76, "\n"), base64Encode(b, 64) + "\r\n",
        std::string("Zm8"), std::string("Zm8="), std::string("Zg"), std::string("Zg="), std::string("Zg==")})
    EXPECT_NO_THROW(checkBase64(good)) << good;
  // Positions count from 1, and blanks and bytes beyond ASCII are shown in hex. "Zm9vY" has 5
  // characters, one past a full group, and its 6 bits make no byte. "Zg===" has two characters in
  // its last group, which take two fills, not three.
  const std::pair<std::string, std::string> bad[] = {
      {"!!!!", "character 1 (\"!\") is outside the Base64 alphabet"},
      {"Zm9v YmFy", "character 5 (byte 0x20) is outside the Base64 alphabet"},
      {"Zm9v\tYmFy", "character 5 (byte 0x09) is outside the Base64 alphabet"},
      {"Zm9v\xD0\xAF", "character 5 (byte 0xD0) is outside the Base64 alphabet"},
      {"Zm9-", "character 4 (\"-\") is outside the Base64 alphabet"},
      {"Zg==Zg==", "character 3 (\"=\") is a fill character before the end of the text"},
      {"Zm9vY", "a single character is left after the last group of four, which holds no byte"},
      {"Zg===", "3 fill characters \"=\" end the text, where its last group takes 2"},
      {"Zm9v=", "1 fill character \"=\" ends the text, where its last group takes 0"},
      {"Zm8==", "2 fill characters \"=\" end the text, where its last group takes 1"},
  };
  for (const auto& [text, why] : bad) {
    try {
      checkBase64(text);
      ADD_FAILURE() << text << " passed";
    } catch (const Base64Error& e) {
      EXPECT_EQ(std::string(e.what()), why) << text;
    }
  }
  // An XML element's text takes white space anywhere, and nothing else more.
  EXPECT_NO_THROW(checkBase64("\n  " + base64Encode(b, 76, "\n  ") + "\n\t", kXmlBase64Blanks));
  EXPECT_NO_THROW(checkBase64(" Zm9v YmFy\t", kXmlBase64Blanks));
  EXPECT_THROW(checkBase64("Zm9v\tYm-y", kXmlBase64Blanks), Base64Error);
  // Allowed blanks do not excuse a fill character before the end of the text.
  EXPECT_THROW(checkBase64("Zg== Zg==", kXmlBase64Blanks), Base64Error);
}
