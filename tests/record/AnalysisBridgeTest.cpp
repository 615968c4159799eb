// The analysis object TVelunarECG_DB: its study records, the legacy record
// counter of pos.dta, the pick lists, and the reader of the engine's
// result.json (documents written here by hand; the engine's own documents
// are read in EngineResultTest).
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/Glob.h"
#include "core/Glob_bd.h"
#include "core/Glob_ra.h"
#include "platform/DateTime.h"
#include "service/backend/Base.h"
#include "service/record/VelunarECG_DB.h"
#include "tests/support/DbTestSupport.h"
#include "tests/support/TestSupport.h"

using namespace q12;

namespace {

std::string bytesOf(const void* p, std::size_t n) { return std::string(static_cast<const char*>(p), n); }

// The date is the whole part of a TDateTime and the time of day its fraction, so floor gives a
// value that equals a stored date exactly.
plat::TDateTime today() { return std::floor(plat::now()); }

// Builds pos.dta as the raw memory image of one Tpos. The braces zero the structure first, so that
// any field not set here goes to the file as 0. The date is not checked, which lets a test store
// an impossible day.
void writePos(const std::filesystem::path& file, int day, int month, int year, std::int32_t number) {
  Tpos p{};
  p.DEN_p = day;
  p.MES_p = month;
  p.GOD_p = year;
  p.Posnom = number;
  testsupport::writeFile(file, bytesOf(&p, sizeof p));
}

} // namespace

// ---------------------------------------------------------------------------
// Record counter and study records.

TEST(AnalysisBridge, CreatesTwoStudyRecordsAndStartsTheCounterAtOne) {
  TVelunarECG_DB db;
  ASSERT_NE(db.Pacient(), nullptr);
  ASSERT_NE(db.Pacient4Di(), nullptr);
  EXPECT_NE(db.Pacient(), db.Pacient4Di());
  EXPECT_EQ(db.LastNum(), 1);
  EXPECT_EQ(db.DBSize(), 0);
  EXPECT_TRUE(db.DMain.empty());
}

TEST(AnalysisBridge, PosDtaNumberOutsideTheSlotsRestartsTheCounterToday) {
  testsupport::TempDir dir;
  writePos(dir / "pos.dta", 3, 4, 2024, 5);
  TVelunarECG_DB db;
  // OnChangeDB is set before the path, so that the first SetDBPath, which must raise it once, is
  // counted.
  int changes = 0;
  db.OnChangeDB = [&changes](TVelunarECG_DB&) { ++changes; };
  db.SetDBPath(dir.path().string());  // DBSize 0: 5 is not a slot
  EXPECT_EQ(db.LastNum(), 1);
  EXPECT_EQ(db.LastNumDate(), today());
  EXPECT_EQ(db.Pacient()->DBPath(), dir.path().string());
  EXPECT_EQ(db.Pacient4Di()->DBPath(), dir.path().string());
  EXPECT_EQ(changes, 1);

  // The same folder again: pos.dta is not read again and no event is raised.
  writePos(dir / "pos.dta", 3, 4, 2024, 1);
  // 9 tells the two outcomes apart. Reading the file again would leave 1, either as its number or
  // as the restarted counter, so 9 can remain only if SetDBPath did nothing for an unchanged
  // folder.
  db.SetLastNum(9);
  db.SetDBPath(dir.path().string());
  EXPECT_EQ(db.LastNum(), 9);
  EXPECT_EQ(changes, 1);
}

TEST(AnalysisBridge, PosDtaNumberWithinTheSlotsIsKeptWithItsDate) {
  testsupport::TempDir dir;
  writePos(dir / "pos.dta", 3, 4, 2024, 5);
  TVelunarECG_DB db;
  // The size has to be set before the path: SetDBPath checks the number of pos.dta against the
  // size known at that moment. With 100 slots 5 is kept; with the initial 0 it would restart the
  // counter at 1.
  db.SetDBSize(100);
  db.SetDBPath(dir.path().string());
  EXPECT_EQ(db.LastNum(), 5);
  EXPECT_EQ(db.LastNumDate(), plat::encodeDate(2024, 4, 3));
  db.SetLastNum(5);  // the same number keeps the date
  EXPECT_EQ(db.LastNumDate(), plat::encodeDate(2024, 4, 3));
  db.SetLastNum(6);
  EXPECT_EQ(db.LastNumDate(), today());

  // A second folder is needed because the same path is not read twice. The counter stands at 6 by
  // now, so the 5 below comes from the new file, while its impossible date is replaced without
  // losing the number.
  testsupport::TempDir other;
  writePos(other / "pos.dta", 31, 2, 2024, 5);  // no valid date: today
  db.SetDBPath(other.path().string());
  EXPECT_EQ(db.LastNum(), 5);
  EXPECT_EQ(db.LastNumDate(), today());
}

TEST(AnalysisBridge, SaveLastNumWritesTheOneRecord) {
  testsupport::TempDir dir;
  TVelunarECG_DB db;
  db.SetDBSize(50);
  db.SetDBPath(dir.path().string());
  db.SetLastNum(42);
  db.SaveLastNum();
  const std::string file = testsupport::readFile(dir / "pos.dta");
  // The size is asserted before the memcpy, which takes sizeof p bytes from the string whatever
  // its length.
  ASSERT_EQ(file.size(), 10u);
  Tpos p;
  std::memcpy(&p, file.data(), sizeof p);
  EXPECT_EQ(p.Posnom, 42);
  EXPECT_EQ(plat::encodeDate(p.GOD_p, p.MES_p, p.DEN_p), today());
  // A second object has no memory of the first, so its 42 can come only from the file. It needs
  // its own size of 50 before the path, or 42 would be refused as outside the slots.
  TVelunarECG_DB again;
  again.SetDBSize(50);
  again.SetDBPath(dir.path().string());
  EXPECT_EQ(again.LastNum(), 42);
}

TEST(AnalysisBridge, NewRecordNumbersTheNextSlot) {
  testsupport::TempDir dir;
  writePos(dir / "pos.dta", 1, 1, 2024, 7);
  // The last used slot is 7 in each case. With 100 slots the next is 7 + 1 = 8; with 7 slots 8
  // would lie past the end, so numbering wraps to 1; a negative size also gives 1.
  for (const auto& [size, expected] : std::vector<std::pair<int, unsigned>>{{100, 8u}, {7, 1u}, {-1, 1u}}) {
    TVelunarECG_DB db;
    // The path is read with at least 7 slots, so that the 7 of the file is accepted. The size
    // under test is set afterwards; set earlier, -1 would already have restarted the counter and
    // the case would not start from 7.
    db.SetDBSize(std::max(size, 7));
    db.SetDBPath(dir.path().string());
    ASSERT_EQ(db.LastNum(), 7);
    db.SetDBSize(size);
    db.Pacient()->SetFIO("Иванов");
    db.NewRecord();
    EXPECT_EQ(db.Pacient()->PacientNum(), expected) << "DBSize " << size;
    EXPECT_EQ(db.Pacient()->FIO(), "");
    // NewRecord gives the number to the record but does not advance the counter, so a record that
    // is never saved uses up no slot.
    EXPECT_EQ(db.LastNum(), 7);
  }
}

TEST(AnalysisBridge, CheckDBLooksForTheDatabaseFile) {
  testsupport::TempDir dir;
  EXPECT_FALSE(TVelunarECG_DB::CheckDB(dir.path().string()));
  // The content "x" is no database, so the check rests on the presence of a file of this name and
  // does not open it.
  testsupport::writeFile(dir / "Q12.fdb", "x");
  EXPECT_TRUE(TVelunarECG_DB::CheckDB(dir.path().string()));
}

TEST(AnalysisBridge, PickListsFromTheDatabase) {
  testsupport::FreshDatabase fresh;
  auto& base = fresh.db();
  {
    plat::db::Transaction tr(base);
    // The rows go in backwards: i = 1 inserts area 75 and i = 75 inserts area 01. Areas()[1] being
    // 01 therefore proves an order by name and not by insertion. The leading zero makes the text
    // order agree with the numeric one.
    for (int i = 1; i <= 75; ++i) {
      plat::db::Statement q(tr, "insert into area (name) values (:name)");
      const int n = 76 - i;
      q.set("name", std::string("Участок ") + (n < 10 ? "0" : "") + std::to_string(n)).execute();
    }
    plat::db::Statement d(tr, "insert into doctor (name) values (:name)");
    d.set("name", "Абвгдеёжзийклмнопрст").execute();  // 20 characters
    plat::db::Statement g(tr, "insert into diagn (kd, name) values (:kd, :name)");
    g.set("kd", 5).set("name", "Гипертония 2 ст").execute();
    tr.commit();
  }
  Init_Strings();
  TVelunarECG_DB db;
  db.LoadLists(base);
  EXPECT_EQ(db.Areas()[1].str(), "Участок 01");
  EXPECT_EQ(db.Areas()[60].str(), "Участок 60");
  // The name is cut to 13 characters, not 13 bytes: each of these letters takes two bytes in
  // UTF-8, so a cut by bytes would leave about half of them.
  EXPECT_EQ(db.Doctors()[1].str(), "Абвгдеёжзийкл");
  EXPECT_EQ(db.Doctors()[2].str(), "");
  EXPECT_EQ(db.StdDiagns().texdia[1].str(), "Гипертония");
  EXPECT_EQ(db.StdDiagns().ndia[22], 22);
  // Unlike the doctor's name, this 15-character text is kept whole. Its ndia is 24 and not the kd
  // of 5 that was inserted, so the code in the table is not copied as it is.
  EXPECT_EQ(db.Diagns().texdia[1].str(), "Гипертония 2 ст");
  EXPECT_EQ(db.Diagns().ndia[1], 24);
}

// ---------------------------------------------------------------------------
// The result reader.

namespace {

// The reader writes partly into its own object (the lines) and partly into global tables and Base,
// so the fixture has to put the global part into a known state for each test.
class ResultReader : public ::testing::Test {
protected:
  TVelunarECG_DB db;

  void SetUp() override {
    Base::FBase = std::make_unique<TFBase>();
    // -5 is a marker: a test that still finds it knows that the reader chose no base study.
    Base::FBase->SetBaseECGID(-5);
    Base::StudyList = {101, 102, 103};
    Base::EKCodes = "old codes";
    plat::zeroFill(tpr);
    plat::zeroFill(zu);
    plat::zeroFill(Cikl);
    plat::zeroFill(X6);
    plat::zeroFill(RR);
  }
  void TearDown() override {
    Base::FBase.reset();
    Base::StudyList.clear();
    Base::EKCodes.clear();
  }

  void read(const std::string& text) { db.LoadDecisionFromJSON(std::vector<std::uint8_t>(text.begin(), text.end())); }

  // What the previous study left in the shared state.
  void leaveEarlierResults() {
    // Puts a nonzero value into each kind of shared result, at both the common index 0 and a lead
    // index of Tc, so that a table cleared only in part is noticed.
    tpr.Tc[0][TcChSS] = 80;
    tpr.Tc[5][TcTPlus] = 1.5f;
    tpr.Tp[2][TpR] = 4;
    zu.cito = 7;
    zu.zakl[1] = 41;
    Cikl[1] = 2;
    X6[1][1] = 100;
    RR[2][5] = 9;
    db.DMain.push_back({"старое", 1});
  }

  // Checks the cells that leaveEarlierResults filled, apart from zu.cito. The urgency is left to
  // the callers, since it is a result with a meaning of its own even when it is 0.
  void expectNoEarlierResults() {
    EXPECT_EQ(tpr.Tc[0][TcChSS], 0.f);
    EXPECT_EQ(tpr.Tc[5][TcTPlus], 0.f);
    EXPECT_EQ(tpr.Tp[2][TpR], 0);
    EXPECT_EQ(zu.zakl[1], 0);
    EXPECT_EQ(Cikl[1], 0);
    EXPECT_EQ(X6[1][1], 0);
    EXPECT_EQ(RR[2][5], 0);
    EXPECT_EQ(Base::EKCodes, "");
    EXPECT_TRUE(db.DMain.empty());
  }
};

using Lines = TDecisionLines;

} // namespace

TEST_F(ResultReader, AFailureTextLeavesNothingOfAnEarlierAnalysis) {
  leaveEarlierResults();
  // Cell 0 of an RR row is not part of the intervals, which start at 1. The reader must leave it
  // alone while it clears the rest of the row.
  RR[1][0] = 3;
  // This text is not JSON, yet it must not throw: it is taken as the engine's refusal, in contrast
  // to the broken documents of MalformedDocumentsFail.
  read("ERROR Processing List ECG");
  expectNoEarlierResults();
  EXPECT_EQ(zu.cito, 0);  // "Отказ"
  EXPECT_EQ(RR[1][0], 3);
  EXPECT_EQ(Base::FBase->BaseECGID(), -5);
}

TEST_F(ResultReader, AnEmptyDocumentClearsTheCyclesCodesAndEarlierResults) {
  leaveEarlierResults();
  read("{}");
  expectNoEarlierResults();
  EXPECT_EQ(zu.cito, 0);
  EXPECT_EQ(Base::FBase->BaseECGID(), -5);
}

TEST_F(ResultReader, FindingsAndTheirDetails) {
  // The blank abnormality1 gives no line, but its detail is still read. Details get style 0,
  // findings 1 and the heading 3. Numbering must be unbroken: subtext2 is absent, so reading stops
  // there and subtext3 is not reached. The key "exludedAbnormalities" has to keep this spelling to
  // be found.
  read(R"({ "decision" : { "abnormalities" : { "abnormality1" : "   ", "text1" : { "subtext0" : "деталь" },
            "abnormality2" : "Синусовый ритм", "text2" : {} },
            "exludedAbnormalities" : { "abnormality1" : "Инфаркт", "text1" : { "subtext0" : "a", "subtext1" : "b",
            "subtext3" : "not read" } } } })");
  EXPECT_EQ(
      db.DMain,
      (Lines{{"деталь", 0}, {"Синусовый ритм", 1}, {"          Исключить", 3}, {"Инфаркт", 1}, {"a", 0}, {"b", 0}}));
}

TEST_F(ResultReader, ComparisonsAndTheBaseStudy) {
  read(R"({ "dynamicDecision" : { "ecgheader" : { "num" : "2", "date" : "01.02.25 10:00" },
            "abnormalities" : { "abnormality1" : "Без динамики", "text1" : {} } },
          "dynamicDecisionwithBaseECG" : { "ecgheader" : { "num" : "1", "date" : "05.01.2025" },
            "abnormalities" : { "abnormality1" : "Появилось", "text1" : {} } } })");
  // The date goes into the heading as text, without being parsed, so both a date with a time and a
  // date with a long year come out as they were written.
  EXPECT_EQ(db.DDin, (Lines{{"          По сравнению с ЭКГ от 01.02.25 10:00", 3}, {"Без динамики", 1}}));
  EXPECT_EQ(db.DBaseDin, (Lines{{"          По сравнению с ЭКГ от 05.01.2025", 3}, {"Появилось", 1}}));
  // The base number 1 counts from 1 and selects the first entry, 101. The 2 of the plain
  // comparison has no influence on the base study.
  EXPECT_EQ(Base::FBase->BaseECGID(), 101);
}

TEST_F(ResultReader, TheSameBaseAsThePreviousECGIsNotReadTwice) {
  read(R"({ "dynamicDecision" : { "ecgheader" : { "num" : "2", "date" : "d" } },
          "dynamicDecisionwithBaseECG" : { "ecgheader" : { "num" : "2", "date" : "d" },
            "abnormalities" : { "abnormality1" : "x", "text1" : {} } } })");
  // The one line is the heading with the date. The base section names the same study, so it is
  // skipped as a whole, including its finding and the setting of the base ID.
  EXPECT_EQ(db.DDin.size(), 1u);
  EXPECT_TRUE(db.DBaseDin.empty());
  EXPECT_EQ(Base::FBase->BaseECGID(), -5);
}

TEST_F(ResultReader, TheBaseNumberCountsFromTheFirstStudyOfTheRequest) {
  Base::StudyList.clear();
  for (int i = 1; i <= 25; ++i) Base::StudyList.push_back(1000 + i);
  db.RequestFirstStudy = 5;  // the request held 1006 .. 1025
  read(R"({ "dynamicDecisionwithBaseECG" : { "ecgheader" : { "num" : "3", "date" : "d" } } })");
  // The position in the list is RequestFirstStudy + num - 1 = 5 + 3 - 1 = 7, counted from 0, which
  // holds 1008. Number 21 would give position 25, past the last one (24), and must throw without
  // changing the ID.
  EXPECT_EQ(Base::FBase->BaseECGID(), 1008);
  EXPECT_THROW(read(R"({ "dynamicDecisionwithBaseECG" : { "ecgheader" : { "num" : "21", "date" : "d" } } })"),
               std::runtime_error);
  EXPECT_EQ(Base::FBase->BaseECGID(), 1008);
  // A request that ended before the newest study of the list.
  db.RequestFirstStudy = 2;  // 1003 .. 1022
  read(R"({ "dynamicDecisionwithBaseECG" : { "ecgheader" : { "num" : "20", "date" : "d" } } })");
  EXPECT_EQ(Base::FBase->BaseECGID(), 1022);
  db.RequestFirstStudy = 30;  // not a position of the list
  EXPECT_THROW(read(R"({ "dynamicDecisionwithBaseECG" : { "ecgheader" : { "num" : "1", "date" : "d" } } })"),
               std::runtime_error);
}

TEST_F(ResultReader, SeriesLinesTakeTheirFonts) {
  read(R"({ "dynamicDecisionwitSeriesECG" : { "recomendationComment" : { "font" : "10", "text" : "Рекомендация" },
            "strings1" : { "font1" : 5, "text1" : "L1", "font2" : 13, "text2" : "L2" },
            "strings2" : { "font1" : 0, "text1" : "R1" } } })");
  // The recommendation comes first, then strings2, then strings1, although strings1 stands earlier
  // in the document. The recommendation's font is translated (10 becomes 14, and below 12 becomes
  // 10), while the fonts of the strings pass unchanged. A font may be text or a number.
  EXPECT_EQ(db.DTakt, (Lines{{"Рекомендация", 14}, {"R1", 0}, {"L1", 5}, {"L2", 13}}));
  read(R"({ "dynamicDecisionwitSeriesECG" : { "recomendationComment" : { "font" : 12, "text" : "R" } } })");
  EXPECT_EQ(db.DTakt, (Lines{{"R", 10}}));
}

TEST_F(ResultReader, MeasurementsGoToTheirCells) {
  tpr.Tc[4][TcPPlus] = 9;  // not in the document: cleared all the same
  read(R"({ "parametersTable" : { "pPlus" : "0.5;;0.7;", "Q" : "1;2;3;4;5;6;7;8;9;10;11;12;13;",
            "durationQ" : "20.00;", "Tp0_2" : 4, "Tp0_10" : 70000, "Tc_0_31" : 7.2000000000000000E+001,
            "Tc_0_46" : "0.41", "Tc_1_46" : 2.9999999329447746E-002 } })");
  // An empty item between separators takes no lead: of "0.5;;0.7;" the second value goes to lead
  // 2, not 3, and the closing separator adds nothing.
  EXPECT_EQ(tpr.Tc[1][TcPPlus], 0.5f);
  EXPECT_EQ(tpr.Tc[2][TcPPlus], 0.7f);
  EXPECT_EQ(tpr.Tc[3][TcPPlus], 0.f);
  EXPECT_EQ(tpr.Tc[4][TcPPlus], 0.f);
  EXPECT_EQ(tpr.Tc[12][TcQ], 12.f);  // a 13th value has no lead
  EXPECT_EQ(tpr.Tc[1][TcQDur], 0.02f);  // the document's milliseconds, kept in seconds like every Q duration
  EXPECT_EQ(tpr.Tp0[Tp0Eos], 4);
  // The cell keeps the low 16 bits: 70000 - 65536 = 4464. A larger number is not an error here.
  EXPECT_EQ(tpr.Tp0[Tp0Epoz], 70000 & 0xFFFF);
  EXPECT_EQ(tpr.Tc[0][TcChSS], 72.f);
  EXPECT_EQ(tpr.Tc[0][TcQTc], 0.41f);
  // The long number is the single-precision 0.03 written out as a double, so narrowing it to float
  // gives back exactly 0.03f and EXPECT_EQ is enough.
  EXPECT_EQ(tpr.Tc[1][TcQTc], 0.03f);
}

TEST_F(ResultReader, RRIntervalsBecomePositionsAndIntervalsAt250Hz) {
  RR[1][0] = 17;
  read(R"({ "rrIntervals" : "696,768,780", "rrIntervals2" : "10,,20,30," })");
  EXPECT_EQ(Cikl[1], 3);
  // One sample at 250 Hz lasts 4 ms. 696 / 4 = 174 is the first position, then 174 + 192 = 366 and
  // 366 + 195 = 561. The first value only places the first cycle, so three cycles have two
  // intervals and RR[1][3] stays 0.
  EXPECT_EQ(X6[1][1], 174);
  EXPECT_EQ(X6[1][2], 366);
  EXPECT_EQ(X6[1][3], 561);
  EXPECT_EQ(RR[1][1], 192);
  EXPECT_EQ(RR[1][2], 195);
  EXPECT_EQ(RR[1][3], 0);
  EXPECT_EQ(RR[1][0], 17);
  // Empty items between and after the commas are not counted: "10,,20,30," holds three cycles.
  EXPECT_EQ(Cikl[2], 3);
  read(R"({ "rrIntervals" : "2,6" })");  // 0.5 rounds to 0, 1.5 to 2
  // Halves round to the even neighbour. Rounding them up would give 1 and 3 as positions instead
  // of 0 and 2.
  EXPECT_EQ(X6[1][1], 0);
  EXPECT_EQ(X6[1][2], 2);
  EXPECT_EQ(RR[1][1], 2);
  EXPECT_EQ(Cikl[2], 0);
}

TEST_F(ResultReader, CodesTheUrgencyAndTheCodeText) {
  read(R"({ "decision" : { "deliveryRec" : { "code" : "7", "text" : "" } }, "abnormalityCodes" : "41,26",
          "EKCodes" : "1.2,3.4" })");
  EXPECT_EQ(zu.cito, 7);
  EXPECT_EQ(zu.zakl[1], 41);
  EXPECT_EQ(zu.zakl[2], 26);
  for (long i = 3; i <= 10; ++i) EXPECT_EQ(zu.zakl[i], 0);
  EXPECT_EQ(Base::EKCodes, "1.2,3.4");
  // The second document has neither an urgency nor EKCodes. Both must fall back to 0 and empty
  // instead of keeping the 7 and the text of the first.
  read(R"({ "abnormalityCodes" : "0" })");
  EXPECT_EQ(zu.cito, 0);
  EXPECT_EQ(Base::EKCodes, "");
}

TEST_F(ResultReader, MalformedDocumentsFail) {
  // Each text has one flaw: a wrong top-level type, a section or detail that is no object, a
  // missing num, a font that is no number, a font without its text, a decimal comma, a wrong
  // separator, a fractional code.
  const std::vector<std::string> bad = {
      R"([1, 2])",
      R"({ "decision" : "text" })",
      R"({ "decision" : { "abnormalities" : { "abnormality1" : "A", "text1" : "not an object" } } })",
      R"({ "dynamicDecision" : { "ecgheader" : { "date" : "d" } } })",
      R"({ "dynamicDecisionwitSeriesECG" : { "recomendationComment" : { "font" : "x", "text" : "" } } })",
      R"({ "dynamicDecisionwitSeriesECG" : { "strings1" : { "font1" : 1 } } })",
      R"({ "parametersTable" : { "st" : "0,5;" } })",
      R"({ "rrIntervals" : "696;768" })",
      R"({ "abnormalityCodes" : "4.5" })",
  };
  for (const std::string& text : bad) {
    SCOPED_TRACE(text);
    EXPECT_THROW(read(text), std::runtime_error);
  }
}

// A document that fails part-way keeps the conclusion lines read before the
// failure, but none of its tables: no measurement or cycle of a partial
// analysis stands for one (nor anything of the earlier analysis).
TEST_F(ResultReader, ADocumentFailingPartWayLeavesNoTableOfIt) {
  leaveEarlierResults();
  // The flaw, 4.5, stands at the very end, behind a valid measurement, two valid intervals and the
  // valid code 41. All of these must be gone afterwards, not just the list that failed.
  const std::string text = R"({ "decision" : { "abnormalities" : { "abnormality1" : "Ритм синусовый" } },
      "parametersTable" : { "Tc_0_31" : 72 }, "rrIntervals" : "696,768", "abnormalityCodes" : "41,4.5" })";
  EXPECT_THROW(read(text), std::runtime_error);
  ASSERT_EQ(db.DMain.size(), 1u);
  EXPECT_EQ(db.DMain[0].Text, "Ритм синусовый");
  EXPECT_EQ(tpr.Tc[0][TcChSS], 0.f);
  EXPECT_EQ(Cikl[1], 0);
  EXPECT_EQ(X6[1][1], 0);
  EXPECT_EQ(X6[1][2], 0);
  EXPECT_EQ(RR[1][1], 0);
  EXPECT_EQ(zu.zakl[1], 0);
  EXPECT_EQ(zu.cito, 0);
}
