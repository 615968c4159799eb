// The decision item stream and the decision history, checked against
// xmllint as the independent reader.
#include "service/backend/DecisionItems.h"

#include <gtest/gtest.h>

#include "platform/Base64.h"
#include "platform/Cp1251.h"
#include "service/backend/Base.h"
#include "tests/support/TestSupport.h"

using namespace q12;

namespace {

std::string str(const Bytes& b) { return std::string(b.begin(), b.end()); }
// Bytes are copied one for one with no transcoding, so a literal reaches the reader in the
// encoding it has in the source.
Bytes bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// xmllint's verdict on the bytes and the text an XPath expression selects.
std::string xpath(const Bytes& doc, const std::string& expr, int* rc = nullptr) {
  testsupport::TempDir dir;
  testsupport::writeFile(dir / "d.xml", str(doc));
  std::string out;
  // The expression stands in single quotes for the shell, so string literals inside it must use
  // double quotes, as in local-name()="dt". Error output is merged into the result, so a parse
  // failure shows up in the compared text; rc tells the two apart.
  const int r = testsupport::runCommand("xmllint --xpath '" + expr + "' '" + (dir / "d.xml").string() + "' 2>&1", &out);
  if (rc) *rc = r;
  // Drops one final line feed only, so leading and trailing spaces of the selected value still
  // take part in the comparison.
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// Four items chosen for their edge cases: markup characters, a leading space, an α that
// Windows-1251 has no byte for, and an empty paragraph. The second one is added with addText, so
// it continues the first paragraph instead of opening its own.
plat::rt::Document conclusion() {
  plat::rt::Document d;
  d.addParagraph("Синусовый ритм", 1, 0);
  d.addText(" ЧСС 72 <уд/мин> & «α»", 3);
  d.addParagraph("", 0, 2);
  d.addParagraph("Врач: Петров", 2, 4);
  return d;
}

} // namespace

TEST(DecisionItems, ItemStreamIsWindows1251XmlThatReadsBack) {
  TFBase base;
  base.Side().rtfContent = "e3J0ZjF9";
  base.Side().pdfFileName = "протокол.pdf";
  base.Side().xmlSignature = "SIG";
  Bytes doc;
  base.SaveXMLToStream(conclusion(), true, doc);
  const std::string text = str(doc);
  // Searching backwards from position 0 can match only at the very start, so a result of 0 means
  // the declaration is the prefix.
  EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"windows-1251\"?>", 0), 0u) << text;
  // Cyrillic stands as single bytes of the code page.
  EXPECT_NE(text.find(plat::toCp1251("Синусовый ритм")), std::string::npos);
  int rc = 0;
  EXPECT_EQ(xpath(doc, "string(/ROOT/Items/Item[2])", &rc), " ЧСС 72 <уд/мин> & «α»");
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(xpath(doc, "string(/ROOT/Items/Item[2]/@StyleNo)"), "3");
  EXPECT_EQ(xpath(doc, "string(/ROOT/Items/Item[4]/@ParaNo)"), "4");
  // XPath counts from 1 and ItemNo from 0, so the fourth item carries 3.
  EXPECT_EQ(xpath(doc, "string(/ROOT/Items/Item[4]/@ItemNo)"), "3");
  // Matching on local names finds the element and its dt attribute whatever namespace prefix they
  // carry.
  EXPECT_EQ(xpath(doc, "string(/ROOT/*[local-name()=\"rtfContent\"]/@*[local-name()=\"dt\"])"), "bin.base64");
  EXPECT_EQ(xpath(doc, "string(/ROOT/PDFFileName)"), "протокол.pdf");
  EXPECT_EQ(xpath(doc, "name(/ROOT/*[last()])"), "sign");

  TFBase other;
  // Seeded so that the empty value checked after the load can only come from the load, not from
  // the initial state.
  other.Side().jsonContent = "stale";
  plat::rt::Document back;
  other.LoadXMLFromStream(back, doc);
  ASSERT_EQ(back.items.size(), 4u);
  EXPECT_EQ(back.items[1].text, " ЧСС 72 <уд/мин> & «α»");
  EXPECT_EQ(back.items[1].styleNo, 3);
  EXPECT_TRUE(back.items[1].newPara);  // every item comes back as its own paragraph
  EXPECT_EQ(back.items[3].paraNo, 4);
  EXPECT_EQ(other.Side().rtfContent, "e3J0ZjF9");
  EXPECT_EQ(other.Side().pdfFileName, "протокол.pdf");
  EXPECT_EQ(other.Side().xmlSignature, "SIG");
  EXPECT_EQ(other.Side().jsonContent, "");  // emptied by the load

  // Without the flag no rtfContent; an empty view gives an empty Items.
  Bytes bare;
  // The side values of base are still set here, so a missing rtfContent is due to the flag alone.
  base.SaveXMLToStream(plat::rt::Document(), false, bare);
  EXPECT_EQ(str(bare).find("rtfContent"), std::string::npos);
  EXPECT_EQ(xpath(bare, "count(/ROOT/Items/*)"), "0");
  // back still holds the four items of the earlier load, so this also shows that a load replaces
  // the document's items instead of adding to them.
  other.LoadXMLFromStream(back, bare);
  EXPECT_TRUE(back.empty());
  // Well-formed XML is not enough: a style number that is not numeric also makes the load throw.
  EXPECT_THROW(other.LoadXMLFromStream(back, bytes("<ROOT><Items><Item StyleNo=\"x\" ParaNo=\"0\"/></Items></ROOT>")),
               std::runtime_error);
  EXPECT_THROW(other.LoadXMLFromStream(back, bytes("not xml")), std::runtime_error);
}

TEST(DecisionItems, SideValueReadersAndMeasurementLine) {
  // The element names vary in letter case, and two values are longer than the reader keeps: 30
  // characters in ElOsDirect and 20 in QT.
  const Bytes doc = bytes(
      "<?xml version=\"1.0\" encoding=\"windows-1251\"?><ROOT><RtfContent>one</RtfContent>"
      "<RTFCONTENT>two</RTFCONTENT><pdfcontent>pdf</pdfcontent><measurementResults><css>72</css>"
      "<ElOsDirect>" +
      std::string(30, 'x') + "</ElOsDirect><QT>" + std::string(20, '9') +
      "</QT><Other>1</Other></measurementResults></ROOT>");
  EXPECT_EQ(TFBase::getRTFContent(doc), "two");  // the last one wins
  EXPECT_EQ(TFBase::getPDFContent(doc), "pdf");
  // The content readers answer an empty string for input that does not parse, while
  // getMeasurementResults below throws.
  EXPECT_EQ(TFBase::getRTFContent(bytes("garbage")), "");
  EXPECT_EQ(TFBase::getRTFContent({}), "");
  const TMeasurementResults r = TFBase::getMeasurementResults(doc);
  EXPECT_EQ(r.CSS, "72");
  // Long values are cut, not rejected: 20 of the 30 characters stay here, and 15 of the 20 digits
  // in QT.
  EXPECT_EQ(r.ElOsDirect, std::string(20, 'x'));
  EXPECT_EQ(r.QT, std::string(15, '9'));
  EXPECT_EQ(r.PQ, "");
  EXPECT_EQ(TFBase::getMeasurementResults(bytes("<ROOT/>")), TMeasurementResults{});
  EXPECT_THROW(TFBase::getMeasurementResults(bytes("<ROOT>")), std::runtime_error);
}

// A history of three editions: the current one is the one Edition names,
// whatever the letter case of the names.
TEST(DecisionItems, CurrentEditionOfAHistory) {
  TFBase base;
  auto itemStream = [&](std::vector<std::string> texts) {
    plat::rt::Document d;
    for (auto& t : texts) d.addParagraph(t, 1, 0);
    Bytes b;
    base.SaveXMLToStream(d, false, b);
    return b;
  };
  plat::xml::Doc h = DecisionHistory::create();
  // A TDateTime counts days, so adding n moves the date by n whole days and keeps the time:
  // edition 2 is dated 10 May, 10:11:12.
  const plat::TDateTime t0 = plat::encodeDateTime({2024, 5, 8, 10, 11, 12, 0});
  for (int n = 1; n <= 3; ++n) {
    DecisionHistory::NewEdition e;
    e.expertId = 10 + n;
    e.expert = "Эксперт " + std::to_string(n);
    e.date = t0 + n;
    e.document = itemStream({"A" + std::to_string(n), "B"});
    DecisionHistory::append(h.get(), n, e);
  }
  const Bytes stored = SystemXml::save(h.get());
  int rc = 0;
  EXPECT_EQ(xpath(stored, "string(/History/Edition)", &rc), "3");
  EXPECT_EQ(rc, 0);
  // The three items plus two elements of the history itself, Edition among them.
  EXPECT_EQ(xpath(stored, "count(/History/*)"), "5");
  EXPECT_EQ(xpath(stored, "string(/History/Item2/Date)"), "10.05.2024 10:11:12");

  plat::TDateTime tm = 0;
  std::string fio;
  std::int32_t id = 0;
  // Paragraphs are joined by a carriage return, with none after the last.
  EXPECT_EQ(base.GetTextDecisionFromStream(stored, tm, fio, id), "A3\rB");
  EXPECT_EQ(fio, "Эксперт 3");
  EXPECT_EQ(id, 13);
  EXPECT_DOUBLE_EQ(tm, t0 + 3);

  struct Case {
    std::string from, to;
    std::string text;
  };
  const std::string s = str(stored);
  auto replaced = [&](std::string a, const std::string& b, std::string text) {
    // Each search restarts at the beginning, so every occurrence is replaced. The loop ends only
    // if the replacement does not contain the searched text, which holds for the pairs used here.
    for (std::size_t p; (p = text.find(a)) != std::string::npos;) text.replace(p, a.size(), b);
    return text;
  };
  // Each text names its edition, so "A2" proves that item 2 was read. "Item3>" is searched without
  // its opening bracket to change the start and end tags alike, which keeps the XML well formed.
  const Case cases[] = {
      {"<Edition>3</Edition>", "<edition>2</edition>", "A2\rB"},  // other letter case
      {"<Edition>3</Edition>", "<Edition>7</Edition>", ""},       // an edition without its item
      {"<Edition>3</Edition>", "", "A1\rB"},                      // no Edition: 1
      {"Item3>", "iTeM3>", "A3\rB"},
  };
  for (const auto& c : cases) {
    const std::string changed = replaced(c.from, c.to, s);
    EXPECT_EQ(base.GetTextDecisionFromStream(bytes(changed), tm, fio, id), c.text) << c.to;
  }
  // A missing Edition falls back to 1, but one that is present and not a number throws.
  EXPECT_THROW(base.GetTextDecisionFromStream(bytes(replaced("<Edition>3<", "<Edition>x<", s)), tm, fio, id),
               std::runtime_error);

  // A value stored without a history: the caller's time, name and id stay.
  tm = 5;
  fio = "caller";
  id = 9;
  // A rich-text document stored as RTF reads through the RTF reader.
  EXPECT_EQ(base.GetTextDecisionFromStream(bytes("{\\rtf1 one\\par two\\par}"), tm, fio, id), "one\rtwo");
  EXPECT_EQ(fio, "caller");
  EXPECT_EQ(id, 9);
  EXPECT_EQ(tm, 5);
}

// A history that does not parse as stored (raw Windows-1251 without an
// encoding) is read as Windows-1251 text.
TEST(DecisionItems, TolerantReadingOfAHistory) {
  // Without a declared encoding XML is taken as UTF-8, and the Cyrillic bytes of Windows-1251 are
  // not valid there, so the strict read below throws.
  const Bytes stored =
      bytes(plat::toCp1251("<?xml version=\"1.0\"?><History><Version>1</Version><Edition>1</Edition>"
                           "<Item1><Expert>Иванов</Expert></Item1></History>"));
  EXPECT_THROW(DecisionHistory::read(stored), std::runtime_error);
  plat::xml::Doc d = DecisionHistory::readTolerant(stored);
  EXPECT_EQ(DecisionHistory::edition(d.get()), 1);
  const Bytes again = SystemXml::save(d.get());
  EXPECT_EQ(xpath(again, "string(/History/Item1/Expert)"), "Иванов");
  // The tolerance covers the encoding only: an element left open still throws.
  EXPECT_THROW(DecisionHistory::readTolerant(bytes("<?xml version='1.0'?><History>")), std::runtime_error);
  EXPECT_TRUE(DecisionHistory::isHistory(bytes("  <?xml")));
  // Two leading spaces are accepted, but 26 push the marker out of the part that is examined.
  EXPECT_FALSE(DecisionHistory::isHistory(bytes(std::string(26, ' ') + "<?xml")));
}
