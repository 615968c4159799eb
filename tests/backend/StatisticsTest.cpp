// The statistics request over a seeded clinic database: every report kind,
// its request reading and its period, read back with an XML reader; the
// HTML disorder reports decoded and their tables read with an HTML parser.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include "core/unitMyException.h"
#include "platform/Cp1251.h"
#include "platform/FloatText.h"
#include "tests/backend/StatisticsFixture.h"

using namespace backendtest;

namespace {

using Rows = std::vector<std::vector<std::string>>;

// GoogleTest builds a new fixture object and runs SetUp for each TEST_F, so the clinic is seeded
// and s1, p1, ivanov and the other identifiers are set before a test body starts. The expected
// numbers below are counts over that seed: one more standard study in the period would, for
// example, turn the 6 in PeriodBoundsAndCaseOfNames into 7. Change seed() and these numbers
// together.
class Statistics : public StatisticsDb {
protected:
  // A device's or expert's Data.xml under DATA whose last ZONE is zone.
  void describe(const std::string& folder, const std::string& zone) {
    // The folder is relative to DATA, such as "Devices/d1". Folders that already exist are no
    // error, so a test may call describe again for the same folder to replace its zone.
    fs::create_directories(root / "DATA" / folder);
    // The zone is put into the XML unescaped, which lets ZoneTreeOfDevicesAndExperts pass
    // "<broken" to get a malformed file. The leading Zone element differs only in case, so a
    // reader taking the first match would bring "old" into the tree and break the expected names.
    testsupport::writeFile(
        root / "DATA" / folder / "Data.xml",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Device><Zone>old</Zone><ZONE>" + zone + "</ZONE></Device>");
  }
};

// ------------------------------------------------------------ request and frame

TEST_F(Statistics, KindsWithoutReportAnswerTheFrameOnly) {
  // The last request has no VERSION at all and another root name; it is answered like the version
  // numbers without a report, not refused.
  for (const std::string& req : {request(7), request(0), request(10), std::string("<R><BEGINTIME>1</BEGINTIME></R>")}) {
    const XmlAnswer a = ask(req);
    EXPECT_EQ(a.childNames("/Response"), (std::vector<std::string>{"RCode", "RInfo"})) << req;
    EXPECT_EQ(a.text("/Response/RCode"), "0");
    EXPECT_EQ(a.text("/Response/RInfo"), " ");
  }
  const std::string text = base().GetStatistics(request(7));
  EXPECT_TRUE(text.starts_with("<?xml version=\"1.0\" encoding=\"utf-8\"?>")) << text;
}

// Not XML, or a number that is not a decimal integer (a hex form included).
TEST_F(Statistics, BadRequestsFail) {
  // The first two texts fail as XML, one for its missing end tag, the other for having no markup.
  // The others are well-formed and fail on one number each, in VERSION, ENDTIME, KIND or
  // BEGINTIME: a word, a fraction, or a hex form written as 0x or $.
  for (const std::string& req :
       {std::string("<Request><VERSION>1</VERSION>"), std::string("not xml"),
        std::string("<R><VERSION>one</VERSION></R>"), std::string("<R><VERSION>1</VERSION><ENDTIME>1.5</ENDTIME></R>"),
        std::string("<R><VERSION>0x1</VERSION></R>"), std::string("<R><VERSION>1</VERSION><KIND>$0</KIND></R>"),
        std::string("<R><VERSION>1</VERSION><BEGINTIME>0x10</BEGINTIME></R>")})
    EXPECT_THROW(base().GetStatistics(req), q12::TMyException) << req;
  // Blanks around a number are read.
  EXPECT_EQ(ask("<R><VERSION> 7 </VERSION></R>").text("/Response/RCode"), "0");
}

// Four studies of the period carry a docdiagnose: s1 has 1, s2 has 3, s4 has 4 and s7 has 2.
// Studies where it is null stay out of the total, although eleven lie in the period. s9 also has a
// docdiagnose but came on 3 March; counting it would make the total 5.
TEST_F(Statistics, SummaryOfExpertResults) {
  const XmlAnswer a = ask(request(1));
  EXPECT_EQ(a.childNames("/Response"),
            (std::vector<std::string>{"RCode", "RInfo", "Summary", "Normal", "RithmAbnormalities", "Infarcts",
                                      "OtherAbnormalities", "Hospitalized"}));
  // The four categories below are disjoint here and add up to this total, one study each.
  EXPECT_EQ(a.text("/Response/Summary"), "4");
  EXPECT_EQ(a.text("/Response/Normal"), "1");
  EXPECT_EQ(a.text("/Response/RithmAbnormalities"), "1");
  EXPECT_EQ(a.text("/Response/Infarcts"), "1");
  EXPECT_EQ(a.text("/Response/OtherAbnormalities"), "1");
  // Hospitalized overlaps the categories above. The 2 agrees with s2 and s4, the two studies that
  // store 6 in consulting; s1 and s7 store 1 and 2.
  EXPECT_EQ(a.text("/Response/Hospitalized"), "2");
}

// The period includes ENDTIME's whole day (s3 at 23:59:59) and BEGINTIME's
// first second (s6 at 00:00), not the day after (s8) nor the day before (s9).
TEST_F(Statistics, PeriodBoundsAndCaseOfNames) {
  // Over the whole period the standard studies are s1, s2, s4, s7, s10 and s11, the Holter ones
  // s3, s5, s13 and s14, and the ADMonitor one is s6. s2 has a null holtertype and still counts as
  // standard. The single days pick out one edge each, so 6..6 finds only s3 and 3..3 only s9. A
  // period whose end lies before its start, 6..4, gives zeros and no error.
  struct Case {
    int from, till;
    std::string standard, holter, adm;
  } cases[] = {{4, 6, "6", "4", "1"}, {6, 6, "0", "1", "0"}, {4, 4, "1", "0", "1"},
               {3, 3, "1", "0", "0"}, {7, 7, "1", "0", "0"}, {6, 4, "0", "0", "0"}};
  for (const Case& c : cases) {
    // Root and element names are in lower or mixed case here, while request() writes them in
    // capitals; both have to be understood. Without a DOMAIN the answer still has one Item0, which
    // covers the studies of all domains.
    const std::string req = "<r><version>4</version><begintime>" + std::to_string(dayOf(c.from)) +
                            "</begintime><EndTime>" + std::to_string(dayOf(c.till)) + "</EndTime></r>";
    const XmlAnswer a = ask(req);
    EXPECT_EQ(a.text("//Item0/StandardECGCount"), c.standard) << c.from << ".." << c.till;
    EXPECT_EQ(a.text("//Item0/HolterECGCount"), c.holter) << c.from << ".." << c.till;
    EXPECT_EQ(a.text("//Item0/ADMonitorCount"), c.adm) << c.from << ".." << c.till;
  }
}

// ------------------------------------------------------------ per device

TEST_F(Statistics, PerDeviceCountsStudiesWithoutConsultantUnderIdZero) {
  // The answer has one slot for each child node of ITEMS, filled in request order by the ITEM
  // elements. The comment node takes no place between DEV-A and DEV-B, so DEV-B stays at position
  // 2, NOPE is at 3 and the unused slot at 4.
  const XmlAnswer a =
      ask(request(2,
                  "<ITEMS><ITEM><DEVICENAME>DEV-A</DEVICENAME></ITEM><!-- a note --><ITEM><DEVICENAME>DEV-B"
                  "</DEVICENAME></ITEM><item><devicename>NOPE</devicename></item></ITEMS>"));
  EXPECT_EQ(a.count("/Response/Items/Item"), 4u);  // the comment adds a slot at the end
  EXPECT_EQ(a.text("/Response/Items/Item[1]/Processed"), "4");
  EXPECT_EQ(a.all("/Response/Items/Item[1]/Experts/Expert/Name"), (std::vector<std::string>{"", "Иванов И.И."}));
  // s3 and s7 have no consultant (null): their identifier 0 counts them.
  EXPECT_EQ(a.all("/Response/Items/Item[1]/Experts/Expert/Processed"), (std::vector<std::string>{"2", "2"}));
  // DEV-B has s4, s5, s10, s11, s13 and s14. s11 belongs to the consultant Система, who is listed
  // here, unlike in the report of experts per domain; the other five are Петров's.
  EXPECT_EQ(a.text("/Response/Items/Item[2]/Processed"), "6");
  EXPECT_EQ(a.all("/Response/Items/Item[2]/Experts/Expert/Name"), (std::vector<std::string>{"Система", "Петров П.П."}));
  EXPECT_EQ(a.all("/Response/Items/Item[2]/Experts/Expert/Processed"), (std::vector<std::string>{"1", "5"}));
  // An unknown device and the unused slot look the same: a count of 0 and no Experts element.
  for (int i : {3, 4}) {
    EXPECT_EQ(a.text("/Response/Items/Item[" + std::to_string(i) + "]/Processed"), "0");
    EXPECT_EQ(a.count("/Response/Items/Item[" + std::to_string(i) + "]/Experts"), 0u);
  }
}

// ------------------------------------------------------------ per expert

TEST_F(Statistics, PerExpertDevicesAndReport) {
  // The three items cover an expert with standard studies only (s1 and s2), one with just the
  // ADMonitor study s6, and a name that no consultant has. s8 is also Сидоров's but came on 7
  // March, so his count is 1.
  const XmlAnswer a = ask(request(3,
                                  "<Items><Item><ExpertName>Иванов И.И.</ExpertName></Item><Item><ExpertName>"
                                  "Сидоров С.С.</ExpertName></Item><Item><ExpertName>Никто</ExpertName></Item>"
                                  "</Items>"));
  ASSERT_EQ(a.count("/Response/Items/Item"), 3u);
  EXPECT_EQ(a.childNames("/Response/Items/Item[1]"), (std::vector<std::string>{"Processed", "Devices", "ReportHTML"}));
  EXPECT_EQ(a.text("/Response/Items/Item[1]/Processed"), "2");
  EXPECT_EQ(a.childNames("/Response/Items/Item[1]/Devices/Device"),
            (std::vector<std::string>{"Name", "DomainName", "Processed", "StandardECGCount", "HolterECGCount",
                                      "ADMonitorCount"}));
  EXPECT_EQ(a.all("/Response/Items/Item[1]/Devices/Device/*"),
            (std::vector<std::string>{"DEV-A", "Москва.Север", "2", "2", "0", "0"}));
  const HtmlReport r = readReport(a.text("/Response/Items/Item[1]/ReportHTML"), dir / "r.b64");
  // readReport returns an empty table list when nothing can be decoded, so this has to be an
  // ASSERT: tables[0] is read below.
  ASSERT_EQ(r.tables.size(), 1u);  // no Holter study of the expert
  EXPECT_EQ(r.paragraphs.front(), "Всего проведено обследований: 2");
  // Two header rows and six rows for the codes of s1 and s2. These are the same two studies that
  // make up the Москва.Север report in DisorderReportPerDomain, where the rows are spelled out.
  EXPECT_EQ(r.tables[0].size(), 8u);

  EXPECT_EQ(a.all("/Response/Items/Item[2]/Devices/Device/*"),
            (std::vector<std::string>{"DEV-C", "Казань", "1", "0", "0", "1"}));
  // An expert without a standard study gets the element with an empty report.
  EXPECT_EQ(a.text("/Response/Items/Item[2]/ReportHTML"), "");
  // A name no consultant has: the count of consultant 0, nothing else.
  EXPECT_EQ(a.childNames("/Response/Items/Item[3]"), (std::vector<std::string>{"Processed"}));
  // s3 and s7 have no consultant, but they are stored with null and not with 0, so they are not
  // found under the identifier 0 that an unknown name leads to.
  EXPECT_EQ(a.text("/Response/Items/Item[3]/Processed"), "0");
}

// The Holter part of an expert's report counts the expert's Holter studies
// only (s5, s13, s14 of Петров; not s3 of the same period without consultant).
TEST_F(Statistics, ExpertReportWithHolterPart) {
  const XmlAnswer a = ask(request(3, "<Items><Item><ExpertName>Петров П.П.</ExpertName></Item></Items>"));
  // Петров's standard studies are s4 and s10. Only s4 has a code, 7, hence 1 of 2 or 50.00 in the
  // first table. In the second table s5 (tachycardia) and s13 (bradycardia) fall under ЧСС, 2 of 3
  // or 66.67; with s3 counted as well it would be 3 of 4 or 75.00.
  const HtmlReport r = readReport(a.text("//Item/ReportHTML"), dir / "petrov.b64");
  EXPECT_EQ(r.paragraphs, (std::vector<std::string>{"Всего проведено обследований: 2", "", "",
                                                    "Всего проведено суточных обследований: 3", ""}));
  ASSERT_EQ(r.tables.size(), 2u);
  EXPECT_EQ(r.tables[0].at(2), (std::vector<std::string>{"", "Нарушения ритма", "1", "-", "50.00"}));
  EXPECT_EQ(r.tables[1].at(2), (std::vector<std::string>{"", "ЧСС", "2", "-", "66.67"}));
  // Two header rows and the fourteen rows that DisorderReportPerDomain lists for Москва.Юг, whose
  // Holter studies are the same three.
  EXPECT_EQ(r.tables[1].size(), 16u);
}

// Studies without a device (null source) are counted under the device of
// the empty name, per expert and per domain, with their registrators.
TEST_F(Statistics, StudiesWithoutDeviceCountUnderTheEmptyName) {
  // This study is added to the seed for this test only and raises Иванов's count from 2 to 3. The
  // empty device name sorts before DEV-A, which puts it at Device[1] and D0 and moves DEV-A to D1.
  study({p1, at(5, 18), "Москва.Север", nullptr, 5, ivanov, 0, 1, 1, {7}});
  const XmlAnswer e = ask(request(3, "<Items><Item><ExpertName>Иванов И.И.</ExpertName></Item></Items>"));
  EXPECT_EQ(e.text("//Item/Processed"), "3");
  EXPECT_EQ(e.all("//Item/Devices/Device[1]/*"), (std::vector<std::string>{"", "Москва.Север", "1", "1", "0", "0"}));
  const XmlAnswer d = ask(request(4, "<DOMAIN>Москва.Север</DOMAIN><KIND>0</KIND>"));
  // Registrators has to be left out of the path, because its text would be the joined texts of
  // everything below it.
  EXPECT_EQ(d.all("//Item0/Devices/D0/*[not(self::Registrators)]"), (std::vector<std::string>{"", "1", "1", "0", "0"}));
  EXPECT_EQ(d.all("//Item0/Devices/D0/Registrators/*/*"), (std::vector<std::string>{"№5", "1", "1", "0", "0"}));
  EXPECT_EQ(d.all("//Item0/Devices/D1/*[not(self::Registrators)]"),
            (std::vector<std::string>{"DEV-A", "4", "3", "1", "0"}));
}

// ------------------------------------------------------------ per domain

TEST_F(Statistics, DomainsByDeviceAndRegistrator) {
  // The leading dot is dropped from the name, while the percent sign is kept in the answer and
  // matches every domain that starts with Москва. The item's own counts are limited to that
  // domain: s1, s2, s4 and s11 are standard, s3, s5, s13 and s14 Holter.
  const XmlAnswer a = ask(request(4, "<DOMAIN>.Москва%,Казань</DOMAIN><KIND>0</KIND>"));
  EXPECT_EQ(a.childNames("/Response/Items"), (std::vector<std::string>{"Item0", "Item1"}));
  EXPECT_EQ(a.all("/Response/Items/Item0/*[not(self::Devices)]"), (std::vector<std::string>{"Москва%", "4", "4", "0"}));
  EXPECT_EQ(a.childNames("/Response/Items/Item0/Devices"), (std::vector<std::string>{"D0", "D1"}));
  // A device counts its studies of every domain (s7 of Казань for DEV-A).
  EXPECT_EQ(a.all("//Item0/Devices/D0/*[not(self::Registrators)]"),
            (std::vector<std::string>{"DEV-A", "4", "3", "1", "0"}));
  // Null and 0 make one registrator "?".
  EXPECT_EQ(a.all("//Item0/Devices/D0/Registrators/R0/*"), (std::vector<std::string>{"?", "2", "1", "1", "0"}));
  // Registrator 10 has s1 and also s7, whose domain is Казань. Registrator counts, like device
  // counts, are not limited to the requested domain, so R0 and R1 add up to the device's 4.
  EXPECT_EQ(a.all("//Item0/Devices/D0/Registrators/R1/*"), (std::vector<std::string>{"№10", "2", "2", "0", "0"}));
  EXPECT_EQ(a.all("//Item0/Devices/D1/*[not(self::Registrators)]"),
            (std::vector<std::string>{"DEV-B", "6", "3", "3", "0"}));
  EXPECT_EQ(a.all("//Item0/Devices/D1/Registrators/R0/*"), (std::vector<std::string>{"?", "1", "1", "0", "0"}));
  EXPECT_EQ(a.all("//Item0/Devices/D1/Registrators/R1/*"), (std::vector<std::string>{"№7", "5", "2", "3", "0"}));
  EXPECT_EQ(a.all("/Response/Items/Item1/*[not(self::Devices)]"), (std::vector<std::string>{"Казань", "1", "0", "1"}));
  EXPECT_EQ(a.all("//Item1/Devices/*/Name"), (std::vector<std::string>{"DEV-A", "DEV-C"}));
  EXPECT_EQ(a.all("//Item1/Devices/D1/Registrators/R0/*"), (std::vector<std::string>{"№3", "1", "0", "0", "1"}));
}

// KIND sets the depth of the detail: 0 gives devices with their registrators, 1 devices only, and
// 2 and -1 no devices. The domain's own totals do not depend on it, which the StandardECGCount
// check shows.
TEST_F(Statistics, DomainDetailByKind) {
  struct Case {
    std::string kind;
    std::size_t devices, registrators;
  } cases[] = {{"0", 2, 2}, {"1", 2, 0}, {"2", 0, 0}, {"-1", 0, 0}};
  for (const Case& c : cases) {
    const XmlAnswer a = ask(request(4, "<DOMAIN>Москва%</DOMAIN><KIND>" + c.kind + "</KIND>"));
    EXPECT_EQ(a.count("//Item0/Devices/*"), c.devices) << c.kind;
    EXPECT_EQ(a.count("//Item0/Devices/*/Registrators"), c.registrators) << c.kind;
    EXPECT_EQ(a.text("//Item0/StandardECGCount"), "4") << c.kind;
  }
  // No domain: all studies of the period (s10 without domain too), no devices.
  const XmlAnswer all = ask(request(4, "<DOMAIN> </DOMAIN>"));
  // The path takes every child of Item0, so exactly four texts also prove that no Devices element
  // was written for a blank domain.
  EXPECT_EQ(all.all("/Response/Items/Item0/*"), (std::vector<std::string>{"", "6", "4", "1"}));
}

TEST_F(Statistics, ExpertsPerDomain) {
  // The names have no percent sign, yet Москва finds the studies of Москва.Север and Москва.Юг, so
  // a plain name covers its sub-domains. Петров gets 1 standard study, s4; his s10 has no domain
  // and belongs to none of the three items. Уфа has no study and keeps only its name.
  const XmlAnswer a = ask(request(6, "<DOMAIN>Москва,Казань,Уфа</DOMAIN>"));
  EXPECT_EQ(a.childNames("/Response/Items"), (std::vector<std::string>{"I0", "I1", "I2"}));
  // Consultant 1 (s11) and studies without a consultant are not listed.
  EXPECT_EQ(a.all("//I0/Experts/*/Name"), (std::vector<std::string>{"Иванов И.И.", "Петров П.П."}));
  EXPECT_EQ(a.all("//I0/Experts/E0/*"), (std::vector<std::string>{"Иванов И.И.", "2", "0", "0"}));
  EXPECT_EQ(a.all("//I0/Experts/E1/*"), (std::vector<std::string>{"Петров П.П.", "1", "3", "0"}));
  EXPECT_EQ(a.all("//I1/Experts/E0/*"), (std::vector<std::string>{"Сидоров С.С.", "0", "0", "1"}));
  EXPECT_EQ(a.childNames("//I2"), (std::vector<std::string>{"DomainName"}));
  EXPECT_EQ(a.text("//I2/DomainName"), "Уфа");
}

// ------------------------------------------------------------ disorder report

const Rows kHeader = {{"У больных зафиксированы следующие нарушения:"},
                      {"№", "Нарушение", "Пациентов с нарушением", "% в группе", "% от общего числа пациентов"}};

// Takes the rows by value, so the header goes into a copy and callers can pass a braced list. Each
// table of a report starts with these two rows, which is why the first data row has index 2 in the
// tests.
Rows withHeader(Rows rows) {
  rows.insert(rows.begin(), kHeader.begin(), kHeader.end());
  return rows;
}

// The counts in the tables are numbers of studies, not of codes or episodes. s1 has codes 1 and 8
// of the same group and adds one to Группа 1, and the 2 stored in bradi_3_ob_dl of s3 adds one to
// Бради_3.
TEST_F(Statistics, DisorderReportPerDomain) {
  const XmlAnswer a = ask(request(8, "<DOMAIN>Москва.Север,Москва.Юг,Казань,Уфа</DOMAIN>"));
  EXPECT_EQ(a.childNames("/Response/Items"), (std::vector<std::string>{"I0", "I1", "I2", "I3"}));
  EXPECT_EQ(a.all("/Response/Items/*/DomainName"),
            (std::vector<std::string>{"Москва.Север", "Москва.Юг", "Казань", "Уфа"}));

  const HtmlReport north = readReport(a.text("//I0/ReportHTML"), dir / "north.b64");
  EXPECT_EQ(north.paragraphs, (std::vector<std::string>{"Всего проведено стандартных обследований: 2", "", "",
                                                        "Всего проведено суточных обследований: 1", ""}));
  ASSERT_EQ(north.tables.size(), 2u);
  // Both standard studies have code 1, so section and group stand at 2 of 2. Code 8 occurs in s1
  // only: 1 of the group's 2 and 1 of all 2 studies, 50.00 both times. Code 2 of s2 is the only
  // one in its section, 100.00 of the section but 50.00 of the studies.
  EXPECT_EQ(north.tables[0], withHeader({{"", "Нарушения проводимости", "2", "-", "100.00"},
                                         {"+", "Группа 1", "2", "100.00", "100.00"},
                                         {"1", "Заключение 1", "2", "100.00", "100.00"},
                                         {"2", "Заключение 8", "1", "50.00", "50.00"},
                                         {"", "Инфаркты, рубцы", "1", "-", "50.00"},
                                         {"1", "Заключение 2 (прим.)", "1", "100.00", "50.00"}}));
  // The fragment carries its own fonts and colours (it comes without a head).
  EXPECT_NE(north.html.find("font-family:'Courier New'"), std::string::npos);
  EXPECT_NE(north.html.find("border-bottom:1px solid #C0C0C0"), std::string::npos);
  // The grey rows are the section headings; the group row and the single conclusions are not grey.
  // The list runs over both tables, so ЧСС comes from the Holter table.
  EXPECT_EQ(north.greyRows, (std::vector<std::string>{"Нарушения проводимости", "Инфаркты, рубцы", "ЧСС"}));
  // The single extrasystoles of s3 stand without their group's row, whose
  // count (the share's denominator) is 0: their share in the group is 0.
  EXPECT_EQ(north.tables[1], withHeader({{"", "ЧСС", "1", "-", "100.00"},
                                         {"1", "Бради_3", "1", "100.00", "100.00"},
                                         {"1", "Одиночная", "1", "0.00", "100.00"}}));

  const HtmlReport south = readReport(a.text("//I1/ReportHTML"), dir / "south.b64");
  ASSERT_EQ(south.tables.size(), 2u);
  EXPECT_EQ(south.tables[0],
            withHeader({{"", "Нарушения ритма", "1", "-", "50.00"}, {"1", "Заключение 7", "1", "100.00", "50.00"}}));
  // The last column divides by the three Holter studies s5, s13 and s14, the one before it by the
  // section's count. Тахи_1 occurs once, 1 of the 2 studies under ЧСС (50.00) and 1 of 3 in all
  // (33.33). s5 alone fills the extrasystole and QT sections, and its five QT rows still make a
  // section count of 1.
  EXPECT_EQ(south.tables[1], withHeader({{"", "ЧСС", "2", "-", "66.67"},
                                         {"1", "Тахи_1", "1", "50.00", "33.33"},
                                         {"2", "Бради_3", "1", "50.00", "33.33"},
                                         {"", "Наджелудочковая экстрасистолия", "1", "-", "33.33"},
                                         {"1", "Одиночная", "1", "100.00", "33.33"},
                                         {"2", "Пара", "1", "100.00", "33.33"},
                                         {"", "ST", "1", "-", "33.33"},
                                         {"1", "Элевация", "1", "100.00", "33.33"},
                                         {"", "QT", "1", "-", "33.33"},
                                         {"1", "QT увеличение", "1", "100.00", "33.33"},
                                         {"2", "QTc увеличение", "1", "100.00", "33.33"},
                                         {"3", "СП увеличение", "1", "100.00", "33.33"},
                                         {"4", "QTp80 укорочение", "1", "100.00", "33.33"},
                                         {"5", "QTp88 укорочение", "1", "100.00", "33.33"}}));

  // Казань: one standard study whose codes are all 0 and no Holter study: a
  // report without tables. Уфа: no study, no report.
  const HtmlReport kazan = readReport(a.text("//I2/ReportHTML"), dir / "kazan.b64");
  EXPECT_TRUE(kazan.tables.empty());
  EXPECT_EQ(a.count("//I3/ReportHTML"), 0u);
  // The totalcount of 2 is the number of standard studies; the Holter study s3 of this domain is
  // not in it. A domain without any study is logged too, with 0.
  EXPECT_EQ(operationsEndingWith("vers=8 totalcount=2 domains=Москва.Север"), 1u);
  EXPECT_EQ(operationsEndingWith("vers=8 totalcount=0 domains=Уфа"), 1u);

  // The Base64 text comes in lines of 76 characters; the scratch file holds
  // the last domain's report.
  const std::string b64 = a.text("//I1/ReportHTML");
  ASSERT_GT(b64.size(), 80u);
  EXPECT_EQ(b64.substr(76, 2), "\r\n");
  EXPECT_TRUE(fs::exists(program / "str.html"));
}

// An empty DOMAIN makes one item with an empty name over all domains, including s10, which has
// none. Only s4 has code 7 within the period, so the share is 1 of 6 or 16.67; s8 has it as well
// but came on 7 March.
TEST_F(Statistics, DisorderReportOverAllDomains) {
  const XmlAnswer a = ask(request(8, "<DOMAIN></DOMAIN>"));
  EXPECT_EQ(a.text("//I0/DomainName"), "");
  const HtmlReport r = readReport(a.text("//I0/ReportHTML"), dir / "all.b64");
  ASSERT_EQ(r.tables.size(), 2u);
  // s1, s2, s4, s7, s10, s11: six standard studies.
  EXPECT_EQ(r.paragraphs.front(), "Всего проведено стандартных обследований: 6");
  EXPECT_EQ(r.tables[0][2], (std::vector<std::string>{"", "Нарушения ритма", "1", "-", "16.67"}));
}

// ------------------------------------------------------------ zone tree

TEST_F(Statistics, ZoneTreeOfDevicesAndExperts) {
  // The zone texts are comma lists of dotted paths. Москва.Север stands in a device and in an
  // expert and appears once in the tree. The empty entry in e1 is skipped and the list read on,
  // and the doubled dot adds no level, so Центр is directly below Казань. In d2 neither the entry
  // with the dash nor Уфа behind it reaches the tree.
  describe("Devices/d1", "Москва.Север");
  describe("Devices/d2", "Москва.Юг,-Старое,Уфа");
  describe("Experts/e1", "Москва.Север,,Казань..Центр");
  describe("Experts/e2", "москва");
  fs::create_directories(root / "DATA/Experts/e3");  // no Data.xml
  const XmlAnswer a = ask(request(5));
  EXPECT_EQ(a.text("/Response/Domain/Name"), "");
  EXPECT_EQ(a.all("/Response/Domain/Items/Domain/Name"), (std::vector<std::string>{"Казань", "москва", "Москва"}));
  EXPECT_EQ(a.all("/Response/Domain/Items/Domain[1]/Items/Domain/Name"), (std::vector<std::string>{"Центр"}));
  // Names are told apart by case: москва is a node of its own beside Москва and gets none of its
  // children. A node without children has no Items element.
  EXPECT_EQ(a.count("/Response/Domain/Items/Domain[2]/Items"), 0u);
  EXPECT_EQ(a.all("/Response/Domain/Items/Domain[3]/Items/Domain/Name"), (std::vector<std::string>{"Север", "Юг"}));

  // A missing Data.xml, as in e3, is passed over, but one that cannot be parsed fails the whole
  // request, although the other folders are still readable.
  describe("Devices/d3", "<broken");
  EXPECT_THROW(base().GetStatistics(request(5)), std::exception);
}

// Names that differ only in case keep one order whichever folder holds
// which (the folders are listed in no particular order).
TEST_F(Statistics, ZoneTreeOrdersNamesDifferingInCaseAlike) {
  // Both rounds write the same two folders, so the second replaces the names of the first and only
  // the folder holding each spelling changes. The expected order is the same constant for both.
  for (const auto& [first, second] : {std::pair{"Зона", "зона"}, std::pair{"зона", "Зона"}}) {
    describe("Devices/d1", first);
    describe("Devices/d2", second);
    EXPECT_EQ(ask(request(5)).all("/Response/Domain/Items/Domain/Name"), (std::vector<std::string>{"Зона", "зона"}))
        << first;
  }
}

// No folder is described here, and the root still has its Items element, though empty. This
// differs from the inner nodes, which leave Items out when they have no children.
TEST_F(Statistics, ZoneTreeWithoutZones) {
  const XmlAnswer a = ask(request(5));
  EXPECT_EQ(a.text("/Response/Domain/Name"), "");
  EXPECT_EQ(a.count("/Response/Domain/Items"), 1u);
  EXPECT_EQ(a.count("/Response/Domain/Items/*"), 0u);
}

// Levels count from 0, so level 1 cuts "a.b.c" to "a.b" and skips "a", which has no second part.
// The empty part of "p..q" does not count as a level, giving "p.q" at level 1 and nothing at level
// 2. A negative level or one deeper than every zone adds nothing.
TEST(SubZoneList, PrefixesOfALevel) {
  const std::vector<std::string> zones = {"a.b.c", "a.b.d", "a", "x.y", "p..q"};
  struct Case {
    int lev;
    std::vector<std::string> expected;
  } cases[] = {{1, {"a.b", "x.y", "p.q"}}, {0, {"a", "x", "p"}}, {2, {"a.b.c", "a.b.d"}}, {-1, {}}, {5, {}}};
  for (const Case& c : cases) {
    std::vector<std::string> out = {"a.b"};  // appended to, without repeating
    q12::Base::getSubZoneList(c.lev, zones, out);
    std::vector<std::string> expected = c.expected;
    // The entry already in the list keeps its place in front. For level 1 the expected list starts
    // with it anyway; for the others it is put in here, so level 0 gives a.b, a, x, p.
    if (std::find(expected.begin(), expected.end(), "a.b") == expected.end()) expected.insert(expected.begin(), "a.b");
    EXPECT_EQ(out, expected) << c.lev;
  }
}

// ------------------------------------------------------------ study list

TEST_F(Statistics, StudyListByArrivalTime) {
  // s1's result time from its folder's device.info, s2's from report.rtf.
  const fs::path m = root / "DATA/Objects";
  // The folder names r1 and r2 are the refer values that seed() gives s1 and s2, below the folder
  // of their patient p1. s4 has the refer r4 but no folder, so its result time is answered as 0.
  fs::create_directories(m / std::to_string(p1) / "Measurements/r1");
  fs::create_directories(m / std::to_string(p1) / "Measurements/r2");
  testsupport::writeFile(m / std::to_string(p1) / "Measurements/r1/device.info", "[Info]\r\nDateTime=45356.25\r\n");
  const fs::path rtf = m / std::to_string(p1) / "Measurements/r2/report.rtf";
  testsupport::writeFile(rtf, "{\\rtf1}");
  const struct utimbuf times = {1709632800, 1709632800};  // 2024-03-05 10:00:00 UTC
  // The file's modification time is what the answer is compared with below, so the test cannot go
  // on if it was not set.
  ASSERT_EQ(::utime(rtf.c_str(), &times), 0);

  const XmlAnswer a = ask(request(9, "<DOMAIN>Москва</DOMAIN>"));
  // s3 has no consultant; s10 no domain; the order is domain, then name.
  ASSERT_EQ(a.count("/Response/Items/*"), 7u);
  EXPECT_EQ(a.childNames("/Response/Items/Item0"),
            (std::vector<std::string>{"Timestamp", "PatientName", "Domains", "ExpertName", "Result_Timestamp",
                                      "MeasurementType"}));
  EXPECT_EQ(a.all("/Response/Items/*/Domains"),
            (std::vector<std::string>{"Москва.Север", "Москва.Север", "Москва.Юг", "Москва.Юг", "Москва.Юг",
                                      "Москва.Юг", "Москва.Юг"}));
  EXPECT_EQ(a.text("//Item0/PatientName"), "Алексеев Павел Иванович");
  EXPECT_EQ(a.text("//Item0/ExpertName"), "Иванов И.И.");
  EXPECT_EQ(a.all("/Response/Items/*/ExpertName"),
            (std::vector<std::string>{"Иванов И.И.", "Иванов И.И.", "Петров П.П.", "Петров П.П.", "Система",
                                      "Петров П.П.", "Петров П.П."}));
  // In row order these are s1, s2, s4, s5, s11, s13 and s14. s2 has a null holtertype, which is
  // answered as 0.
  EXPECT_EQ(a.all("/Response/Items/*/MeasurementType"), (std::vector<std::string>{"0", "0", "0", "1", "0", "1", "1"}));
  // Times are day numbers with the time of day as a fraction, so 08:00 is 8/24. The tolerance of
  // 1e-9 days is under a tenth of a millisecond.
  EXPECT_NEAR(std::stod(a.text("//Item0/Timestamp")), dayOf(4) + 8.0 / 24, 1e-9);
  EXPECT_EQ(a.text("//Item0/Result_Timestamp"), "45356.25");
  // The expected value is converted to local time as well, so the check holds in whatever time
  // zone the test runs.
  EXPECT_NEAR(std::stod(a.text("//Item1/Result_Timestamp")), plat::fromUnixLocal(1709632800), 1e-6);
  EXPECT_EQ(a.text("//Item2/Result_Timestamp"), "0");
}

// The request is the same as in StudyListByArrivalTime; in the database only the studystatistic
// rows differ. With them the period applies to zakltime, and studies without such a row, such as
// s2 and s5, are no longer listed.
TEST_F(Statistics, StudyListByConclusionTime) {
  const auto conclusion = [&](std::int64_t s, plat::db::Timestamp reg, plat::db::Timestamp zakl) {
    testsupport::rows(db(), "insert into studystatistic (study_id, registrationtime, zakltime) values (:s, :r, :z)",
                      {{"s", s}, {"r", reg}, {"z", zakl}});
  };
  // s1 was stored with an arrival at 08:00 and is registered here at 08:05. The two values differ,
  // so the Timestamp check below shows that registrationtime is used and not inputdatetime.
  conclusion(s1, at(4, 8, 5), at(4, 9));
  conclusion(s4, at(5, 9), at(10, 9));  // concluded after the period
  conclusion(s9, at(3, 9), at(6, 23, 59, 59));  // arrived before the period, concluded in it
  const XmlAnswer a = ask(request(9, "<DOMAIN>Москва</DOMAIN>"));
  // s1 and s9 remain, because s4 arrived within the period but was concluded on 10 March. s9 is
  // concluded in the last second of the period, so here too the end day counts as a whole.
  ASSERT_EQ(a.count("/Response/Items/*"), 2u);
  EXPECT_NEAR(std::stod(a.text("//Item0/Timestamp")), dayOf(4) + (8 + 5.0 / 60) / 24, 1e-9);
  EXPECT_NEAR(std::stod(a.text("//Item0/Result_Timestamp")), dayOf(4) + 9.0 / 24, 1e-9);
  EXPECT_NEAR(std::stod(a.text("//Item1/Timestamp")), dayOf(3) + 9.0 / 24, 1e-9);
}

} // namespace

namespace {

TEST_F(Statistics, StudyListCutsLongTextsToAHundredCharacters) {
  const std::string longDomain = "Москва.Запад." + std::string(120, 'z');  // 133 characters
  // The study needs a consultant, since the list leaves out studies without one. No seeded study
  // lies in Москва.Запад, so this is the only row.
  study({p1, at(5, 17), longDomain.c_str(), "DEV-A", 10, ivanov, 0});
  const XmlAnswer a = ask(request(9, "<DOMAIN>Москва.Запад</DOMAIN>"));
  ASSERT_EQ(a.count("/Response/Items/*"), 1u);
  // substr counts bytes, and a Cyrillic letter takes two in UTF-8. Taking 33 bytes off the end is
  // right because the tail is all one-byte z: 13 characters of the prefix and 87 of the 120 z
  // remain, 100 characters in 111 bytes.
  EXPECT_EQ(a.text("//Item0/Domains"), longDomain.substr(0, longDomain.size() - 33));
  EXPECT_EQ(plat::charCount(a.text("//Item0/Domains")), 100u);
}

} // namespace
