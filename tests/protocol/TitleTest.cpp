// The title template (maket.xml and the legacy maket.dta), its mapping onto
// the print style sheet, and the title block's placeholders and
// measurement lines.
#include <libxml/tree.h>

#include <cstring>

#include "platform/Checked.h"
#include "platform/Cp1251.h"
#include "platform/Xml.h"
#include "service/protocol/Titul.h"
#include "service/protocol/maketDescr.h"
#include "tests/protocol/ProtocolFixture.h"

using namespace q12;

namespace {

// Follows title lines from the template file to the printed text. Templates are written into the
// test's own folder, read by TMaketDescr, and their lines are mapped onto print styles or passed
// through ReplaceTitleTags with the study from patient(). The measurement lines come from the
// shared tpr tables instead, which a test fills before calling TitleMeasurementLines. The last
// test runs the template beside the built programs through the same steps.
class Title : public protocoltest::ProtocolTest {
protected:
  std::string maket() const { return (dir / "maket.xml").string(); }
  void writeMaket(const std::string& body) {
    // Replaces the whole file and adds the XML declaration itself, so a body starts with its root
    // element.
    testsupport::writeFile(dir / "maket.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + body);
  }
  // The study whose title lines the tests print.
  TPacientInfo& patient() {
    TPacientInfo& p = P();
    p.SetFIO("Петров Иван Сергеевич");
    p.SetBirthday(plat::encodeDate(1950, 5, 17));
    p.SetBirthYear(1950);
    // Date and time are added into one value. On 5 March 2024 the birthday of 17 May has not come
    // yet, so the age is 73 and not 74.
    p.SetInputDate(plat::encodeDate(2024, 3, 5) + plat::encodeTime(9, 7, 0, 0));
    p.Card = "К-15";
    return p;
  }
  // One 211-byte record of maket.dta.
  static std::string dtaRecord(const std::string& text, int style, int size, const std::string& font, int align) {
    // Layout: byte 0 text length, 1 to 100 text, 101 to 104 style, 105 to 108 size, 109 font
    // length, 110 to 209 font, 210 alignment. A text over 100 bytes would run into the style
    // field.
    std::string r(211, '\0');
    // Converted first, because the lengths count CP1251 bytes: "Пациент: <fio/>" is 15 bytes there
    // but 22 in UTF-8.
    const std::string t = plat::toCp1251(text), f = plat::toCp1251(font);
    r[0] = static_cast<char>(t.size());
    std::memcpy(&r[1], t.data(), t.size());
    std::memcpy(&r[101], &style, 4);
    std::memcpy(&r[105], &size, 4);
    r[109] = static_cast<char>(f.size());
    std::memcpy(&r[110], f.data(), f.size());
    r[210] = static_cast<char>(align);
    return r;
  }
};

} // namespace

TEST_F(Title, OnlyTheLegacyFileIsConvertedOnceIntoXml) {
  // Records follow each other without header or separator. Alignment byte 2 is expected back as
  // rvaCenter.
  testsupport::writeFile(dir / "maket.dta", dtaRecord("Пациент: <fio/>", 1, 14, "Arial", 2) +
                                                dtaRecord("Карта <Amcart/>", 0, 10, "Times New Roman", 0));
  {
    const TMaketDescr m(maket());
    ASSERT_EQ(m.Count(0), 2);
    EXPECT_EQ(m.GetString(0, 0), "Пациент: <fio/>");
    EXPECT_EQ(m.GetFontStyle(0, 0), 1);
    EXPECT_EQ(m.GetFontSize(0, 0), 14);
    EXPECT_EQ(m.GetAlignment(0, 0), rvaCenter);
    EXPECT_EQ(m.GetFontName(1, 0), "Times New Roman");
  }
  ASSERT_TRUE(std::filesystem::exists(dir / "maket.xml"));
  std::string out;
  // Needs xmllint on the path; it checks the written file independently of the project's own
  // reader.
  EXPECT_EQ(testsupport::runCommand("xmllint --noout '" + maket() + "'", &out), 0);
  auto parsed = plat::xml::parseFile(dir / "maket.xml");
  ASSERT_TRUE(parsed.doc);
  xmlNode* root = xmlDocGetRootElement(parsed.doc.get());
  EXPECT_TRUE(plat::xml::nameIs(root, "maket"));
  std::vector<std::string> indexes;
  std::vector<int> lines;
  for (xmlNode* p = root->children; p; p = p->next) {
    // Skips whitespace nodes between the pages.
    if (p->type != XML_ELEMENT_NODE) continue;
    xmlChar* index = xmlGetProp(p, plat::xml::X("index"));
    indexes.emplace_back(reinterpret_cast<char*>(index));
    // xmlGetProp hands over an allocated copy, which the caller must free once the string has been
    // taken from it.
    xmlFree(index);
    int n = 0;
    // The Strings child is used without a null check, so a page without lines must be written with
    // that element too.
    for (xmlNode* s = plat::xml::childNamed(p, "Strings")->children; s; s = s->next) n += s->type == XML_ELEMENT_NODE;
    lines.push_back(n);
  }
  EXPECT_EQ(indexes, (std::vector<std::string>{"0", "1", "2"}));
  // Both lines landed on page 0, and the two empty pages are written as well.
  EXPECT_EQ(lines, (std::vector<int>{2, 0, 0}));
  // From now on the XML is read (a changed .dta no longer matters).
  testsupport::writeFile(dir / "maket.dta", dtaRecord("другое", 0, 8, "Arial", 0));
  const TMaketDescr again(maket());
  // The .dta now holds a single record, so a count of 2 can only come from the XML.
  ASSERT_EQ(again.Count(0), 2);
  EXPECT_EQ(again.GetString(1, 0), "Карта <Amcart/>");
}

TEST_F(Title, XmlReaderCases) {
  struct Case {
    const char* name;
    std::string xml;
    std::array<int, 3> counts;
    std::string firstText;  // of the first non-empty page
  };
  // Counts are per page index 0 to 2. A line whose text is not recognised still counts, with empty
  // text, and the file without pages puts both of its Strings blocks on page 0, whatever its other
  // elements are called.
  const std::vector<Case> cases = {
      {"page spelled in lower case",
       "<maket><page index=\"1\"><Strings><string><Text>а</Text></string></Strings></page></maket>",
       {0, 1, 0},
       "а"},
      {"line child in lower case is ignored",
       "<maket><Page index=\"0\"><Strings><string><text>а</text><Size>9</Size></string></Strings></Page></maket>",
       {1, 0, 0},
       ""},
      {"older file without pages",
       "<m><Strings><s><Text>x</Text></s></Strings><Strings><s><Text>y</Text></s></Strings></m>",
       {2, 0, 0},
       "x"},
      {"page without strings", "<maket><Page index=\"2\"/></maket>", {0, 0, 0}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeMaket(c.xml);
    const TMaketDescr m(maket());
    for (int p = 0; p < 3; ++p) EXPECT_EQ(m.Count(p), c.counts[static_cast<std::size_t>(p)]) << p;
    // Only the first page with lines is compared; a case without any lines checks no text.
    for (int p = 0; p < 3; ++p)
      if (m.Count(p) > 0) {
        EXPECT_EQ(m.GetString(0, p), c.firstText);
        break;
      }
  }
  // A missing Size is accepted in the cases above, but one that is not a number throws, as does a
  // truncated file.
  writeMaket("<maket><Page index=\"0\"><Strings><string><Size>ten</Size></string></Strings></Page></maket>");
  EXPECT_ANY_THROW(TMaketDescr{maket()});
  writeMaket("<maket><Page");
  EXPECT_ANY_THROW(TMaketDescr{maket()});
}

TEST_F(Title, SavedTemplateReadsBackAndLinesAreEdited) {
  TMaketDescr m;
  // Save takes no path, so filepath must be set before it.
  m.filepath = maket();
  EXPECT_TRUE(m.AddProperty("Заключение <Diagnosys/>", "Courier New", 1, 12, rvaRight, 0));
  EXPECT_TRUE(m.AddProperty("Вторая", "Arial", 0, 10, rvaLeft, 0));
  EXPECT_TRUE(m.AddProperty("Третья", "Arial", 2, 10, rvaCenter, 0));
  EXPECT_TRUE(m.AddOrUpdateProperty(7, 1, "Подвал", "Arial", 0, 8, rvaLeft));
  m.Save();
  // A second object, so the values below come from the file and not from memory.
  const TMaketDescr r(maket());
  ASSERT_EQ(r.Count(0), 3);
  EXPECT_EQ(r.GetString(0, 0), "Заключение <Diagnosys/>");
  EXPECT_EQ(r.GetAlignment(0, 0), rvaRight);
  EXPECT_EQ(r.GetFontStyle(2, 0), 2);
  EXPECT_EQ(r.Count(1), 1);
  try {
    (void)r.GetString(3, 0);
    FAIL();
  } catch (const plat::RangeError& e) {
    EXPECT_STREQ(e.what(), "Строка с номером 3 не найдена.");
  }
  // Unlike GetString, an update of a line that does not exist returns false and does not throw.
  EXPECT_FALSE(m.UpdateProperty(3, 0, TMaketProperty{}));
  // The count can only be reduced: asking for 5 succeeds but leaves 3, while asking for 1 drops
  // lines from the end.
  EXPECT_TRUE(m.SetPropertiesCount(5, 0));
  EXPECT_EQ(m.Count(0), 3);
  EXPECT_TRUE(m.SetPropertiesCount(1, 0));
  EXPECT_EQ(m.Count(0), 1);
  EXPECT_EQ(m.GetString(0, 0), "Заключение <Diagnosys/>");
}

TEST_F(Title, LinesMapOntoTheStyleSheet) {
  plat::rt::StyleSheet sheet = RVStyle4Print();
  const std::size_t before = sheet.text.size();
  const TMaketProperty line{"x", 1, 14, "Times New Roman", rvaCenter};
  const int n = TMaketDescr::CheckStyle(sheet, line);
  EXPECT_EQ(TMaketDescr::CheckStyle(sheet, line), n);  // added once
  EXPECT_EQ(sheet.text.size(), before + 1);
  EXPECT_TRUE(sheet.text[static_cast<std::size_t>(n)].bold);
  // Courier New 11 bold is style 1 of the sheet.
  EXPECT_EQ(TMaketDescr::CheckStyle(sheet, TMaketProperty{"", 1, 11, "Courier New", rvaLeft}), 1);
  // These are paragraph style numbers, with 1 for centred and 2 for right. They differ from the
  // legacy file's alignment byte, where 2 is centred.
  EXPECT_EQ(TMaketDescr::CheckPara(line), 1);
  EXPECT_EQ(TMaketDescr::CheckPara(TMaketProperty{"", 0, 10, "Arial", rvaRight}), 2);
  EXPECT_EQ(TMaketDescr::CheckPara(TMaketProperty{"", 0, 10, "Arial", rvaLeft}), 0);
}

TEST_F(Title, PlaceholdersAndThePrintFlag) {
  TPacientInfo& p = patient();
  struct Case {
    std::string line;
    bool printed;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"Адрес: <Address/> карта <Amcart/>", false, ""},  // blank address drops the line
      {"<Address/>ФИО: <fio/>", true, "ФИО: ПЕТРОВ ИВАН СЕРГЕЕВИЧ"},  // the name tag sets the flag again
      {"<Amcart/>/<Amcart/>", true, "К-15/<Amcart/>"},  // first occurrence only
      {"<Medic/> препарат", false, ""},
      {"Возраст <Age/>, пол <POL/>", true, "Возраст 73, пол Ж"},
      {"<DateTime/>", true, "05 марта 2024г  09:07"},
      {"<Diagnosys/>", true, "обследование"},
      {"№<NumECG/> <Birthyear/>", true, "№0 1950"},
  };
  p.SetSex(TSex::sFemale);
  for (const Case& c : cases) {
    // Reset for each line, since the call reports a dropped line by clearing the flag. The text is
    // then not compared.
    bool add = true;
    const std::string t = ReplaceTitleTags(c.line, p, add);
    EXPECT_EQ(add, c.printed) << c.line;
    if (c.printed) {
      EXPECT_EQ(t, c.text) << c.line;
    }
  }
  WithoutPerson = true;
  bool add = true;
  // With WithoutPerson set, the surname shrinks to its first letter and three asterisks, the other
  // names to initials.
  EXPECT_EQ(ReplaceTitleTags("<fio/>", p, add), "П*** И С");
}

TEST_F(Title, MeasurementLinesOfBookProtocolOne) {
  tpr.Tc[0][TcChSS] = 80;
  tpr.Tc[0][TcMiChSS] = 75;
  tpr.Tc[0][TcMaChSS] = 86;
  tpr.Tc[0][TcElO] = 45;
  tpr.Tp0[Tp0Eos] = 4;
  tpr.Tc[0][TcSokol] = 2.5f;
  tpr.Tc[0][TcPQ] = 0.16f;
  tpr.Tc[0][TcPDur] = 0.1f;
  tpr.Tc[0][TcQRS] = 0.09f;
  tpr.Tc[0][TcQT] = 0.38f;
  // Row 1 of the QTc column holds the dispersion printed as QTд; row 0 holds QTc itself.
  tpr.Tc[1][TcQTc] = 0.04f;
  tpr.Tc[0][TcQTc] = 0.42f;
  auto lines = TitleMeasurementLines(P());
  EXPECT_EQ(lines[0], "ЧСС 80 уд/мин Эл. ось 45°-нормальная  Инд.Сок.=2.5");
  EXPECT_EQ(lines[1], "PQ=0.16с P=0.10с  QRS=0.09с  QT=0.38с  QTд=0.04с ");
  EXPECT_EQ(lines[2], "  QTc=0.42с ");
  // Framingham at 110 per minute only; three rates when the rate varies.
  Base::ECGOptions.UseQTcFramingham = true;
  EXPECT_EQ(TitleMeasurementLines(P())[2].find("QTc(F)"), std::string::npos);
  tpr.Tc[0][TcChSS] = 110;
  EXPECT_NE(TitleMeasurementLines(P())[2].find("  QTc(F)="), std::string::npos);
  tpr.Tp0[Tp0Ritm] = 1;
  // rfind from position 0 is a prefix test. The rates print as lowest, current, highest just as
  // stored, without sorting, hence 110 between 75 and 86.
  EXPECT_EQ(TitleMeasurementLines(P())[0].rfind("ЧСС 75-110-86 уд/мин", 0), 0u);
  // Heart rate 0: no dispersion, empty third line; axis classes 8 and 0.
  tpr.Tc[0][TcChSS] = 0;
  tpr.Tp0[Tp0Ritm] = 0;
  tpr.Tp0[Tp0Eos] = 8;
  lines = TitleMeasurementLines(P());
  EXPECT_EQ(lines[1].find("QTд"), std::string::npos);
  // Empty even though UseQTcFramingham is still on from above.
  EXPECT_EQ(lines[2], "");
  EXPECT_NE(lines[0].find("Эл. ось SI-SII-SIII  "), std::string::npos);
  tpr.Tp0[Tp0Eos] = 0;
  EXPECT_NE(TitleMeasurementLines(P())[0].find("Эл. ось не определена"), std::string::npos);
}

// The title template an installation starts with (the build puts it beside
// the programs, scripts/run into the program folder): a template whose
// title lines print the study with every placeholder filled.
TEST_F(Title, TheInstallationsTemplatePrintsTheStudy) {
  const std::filesystem::path shipped = testsupport::binaryDir() / "bin" / "maket.xml";
  std::string out;
  ASSERT_EQ(testsupport::runCommand("xmllint --noout '" + shipped.string() + "'", &out), 0) << out;
  const TMaketDescr m(shipped.string());
  ASSERT_GE(m.Count(0), 3);
  const TPacientInfo& p = patient();
  std::string printed;
  for (int i = 0; i < m.Count(0); ++i) {
    bool add = true;
    const std::string line = ReplaceTitleTags(m.GetString(i, 0), p, add);
    // Lines whose flag was cleared are left out, as in print.
    if (add) printed += line + "\n";
  }
  EXPECT_TRUE(testsupport::containsInOrder(printed, {"ПЕТРОВ ИВАН СЕРГЕЕВИЧ", "К-15", "05 марта 2024г  09:07"}));
  // A remaining "<" means a tag that was not replaced. Only the first occurrence of a tag in a
  // line is filled, so repeating one within a template line would fail here.
  EXPECT_EQ(printed.find('<'), std::string::npos) << printed;
}
