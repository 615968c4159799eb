// The Base64 and stream helpers and the repair of XML element names that
// begin with a digit (checked by xmllint, an independent parser).
#include "service/signal/EncDecHelper.h"

#include <gtest/gtest.h>

#include <sstream>

#include "platform/Base64.h"
#include "tests/support/TestSupport.h"

using namespace q12;
using namespace testsupport;

namespace {

// The values step by 7 modulo 256, so no value repeats within the first 256 bytes. A lost, doubled
// or shifted byte therefore changes the comparison, and values above 127 are covered too.
std::vector<std::uint8_t> bytes(std::size_t n) {
  std::vector<std::uint8_t> b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 7 + 3);
  return b;
}

} // namespace

TEST(EncDecHelper, Base64InLinesOf76AndDecodedWithOrWithoutBreaks) {
  const std::vector<std::uint8_t> b = bytes(100);
  const std::string text = TEncDecHelper::GetBase64StringFromBA(b);
  // 100 bytes make 34 groups of three, the last one padded, and so 136 characters: a line of 76, a
  // two-character break and a line of 60.
  ASSERT_EQ(text.size(), 76u + 2 + 60);
  EXPECT_EQ(text.substr(76, 2), "\r\n");
  // The search starts just past the only break, so this also shows that none follows the last
  // line.
  EXPECT_EQ(text.find("\r\n", 78), std::string::npos);
  std::string oneLine = text;
  oneLine.erase(76, 2);
  std::ostringstream a, c;
  TEncDecHelper::SetStreamFromBase64String(text, a);
  // Blanks before the text and a line feed after it must not disturb decoding.
  TEncDecHelper::SetStreamFromBase64String("  " + oneLine + "\n", c);
  EXPECT_EQ(a.str(), std::string(b.begin(), b.end()));
  EXPECT_EQ(c.str(), a.str());

  // From the stream's position to its end.
  std::istringstream in(std::string(b.begin(), b.end()));
  // Only the 60 bytes from offset 40 on may be encoded; the 40 before it stay out.
  in.seekg(40);
  EXPECT_EQ(TEncDecHelper::GetBase64String(in),
            TEncDecHelper::GetBase64StringFromBA(std::span<const std::uint8_t>(b).subspan(40)));
  // Written at the stream's position.
  std::ostringstream at("0123456789");
  // The three decoded bytes replace "456"; what lies before and after them has to survive.
  at.seekp(4);
  TEncDecHelper::SetStreamFromBase64String("QUJD", at);
  EXPECT_EQ(at.str(), "0123ABC789");
}

TEST(EncDecHelper, TextsTravelAsLinesInTheAnsiCodePage) {
  const std::string encoded = TEncDecHelper::GetBase64StringFromString("Привет\nмир");
  // The lone line feed becomes CR LF, and the last line gets a CR LF that the source text did not
  // have.
  EXPECT_EQ(plat::base64Decode(encoded),
            (std::vector<std::uint8_t>{0xCF, 0xF0, 0xE8, 0xE2, 0xE5, 0xF2, '\r', '\n', 0xEC, 0xE8, 0xF0, '\r', '\n'}));
  // The round trip is therefore not exact: the text comes back in UTF-8 with the normalised
  // breaks.
  EXPECT_EQ(TEncDecHelper::SetStringFromBase64String(encoded), "Привет\r\nмир\r\n");
  // A text that already ends in a break gets no second one.
  EXPECT_EQ(TEncDecHelper::GetBase64StringFromString("a\r\n"), TEncDecHelper::GetBase64StringFromString("a"));
  // A byte-order mark selects UTF-8 or UTF-16.
  const std::string utf8 = "\xEF\xBB\xBFЁж";
  EXPECT_EQ(TEncDecHelper::SetStringFromBase64String(TEncDecHelper::GetBase64StringFromBA(
                std::span(reinterpret_cast<const std::uint8_t*>(utf8.data()), utf8.size()))),
            "Ёж\r\n");
  // Little-endian UTF-16 with a bare line feed and a surrogate pair, which must come out as one
  // four-byte UTF-8 character.
  const std::vector<std::uint8_t> utf16{0xFF, 0xFE, 0x16, 0x04, '\n', 0, 0x3D, 0xD8, 0x00, 0xDE};
  EXPECT_EQ(TEncDecHelper::SetStringFromBase64String(TEncDecHelper::GetBase64StringFromBA(utf16)),
            "Ж\r\n\xF0\x9F\x98\x80\r\n");
}

TEST(EncDecHelper, ByteArraysOfTheAutomationInterface) {
  const std::string stream = "\x01\x02\x03";
  EXPECT_EQ(TEncDecHelper::GetSegmentDATA(&stream), (std::vector<std::uint8_t>{1, 2, 3}));
  EXPECT_TRUE(TEncDecHelper::GetSegmentDATA(nullptr).empty());
  const std::string empty;
  EXPECT_TRUE(TEncDecHelper::GetSegmentDATA(&empty).empty());
  EXPECT_EQ(TEncDecHelper::SetSegmentDATA(std::vector<std::uint8_t>{7, 8}), std::optional<std::string>("\x07\x08"));
  // An absent value stays absent and does not turn into an empty string, whereas GetSegmentDATA
  // gives an empty array for both null and empty.
  EXPECT_EQ(TEncDecHelper::SetSegmentDATA(std::nullopt), std::nullopt);
}

TEST(EncDecHelper, ElementNamesBeginningWithADigitGetThePrefix) {
  TempDir dir;
  const auto file = dir / "probes.xml";
  // The single byte \xC0 is valid in windows-1251 but not as UTF-8, so the repair has to carry
  // bytes through unchanged.
  writeFile(file,
            "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<Probes>\n  <1Lead v=\"1\">\xC0</1Lead>\n"
            "  <Lead2/><12x/>\n</Probes>");
  // A missing xmllint would also give a nonzero code here; the later run that must return 0 shows
  // that the tool really works.
  ASSERT_NE(runCommand("xmllint --noout '" + file.string() + "' 2> /dev/null"), 0) << "the damaged file is not XML";
  // Opening, closing and self-closing tags all get the prefix, while Lead2, whose digit is not
  // first, keeps its name. Line ends become CR LF, with one added after the last line.
  EXPECT_EQ(TEncDecHelper::CorrectXMLDigitNodes(file, "N"), 0);
  EXPECT_EQ(readFile(file),
            "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n<Probes>\r\n  <N1Lead v=\"1\">\xC0</N1Lead>\r\n"
            "  <Lead2/><N12x/>\r\n</Probes>\r\n");
  EXPECT_EQ(runCommand("xmllint --noout '" + file.string() + "'"), 0);
  // Nothing is left beside the file; a missing file is a failure.
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++files;
  EXPECT_EQ(files, 1u);
  EXPECT_EQ(TEncDecHelper::CorrectXMLDigitNodes(dir / "missing.xml", "N"), -1);
  EXPECT_FALSE(std::filesystem::exists(dir / "missing.xml"));
}
