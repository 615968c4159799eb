// The dynamic conclusion: the dynamic rules of ud10, the parameter line,
// the paced-ECG branch, the code-change lines of ud92 and ud91, the
// localised codes and the ST/T table, over tables built in code; and a pair
// of ECGs through the coding pass with the default tables.
#include <algorithm>
#include <cmath>
#include <functional>

#include "engine/rules/DynamicConclusion.h"
#include "engine/state/SeriesState.h"
#include "tests/rules/RuleFixture.h"

using namespace rulestest;

namespace {

// Both ECGs with the 12 standard leads, compared on 2021-03-02 10:00
// against ECG number 7 of 2021-03-01 14:00, with the same measurements.
void comparedPair() {
  // Everything below is written on top of the reset, so each test begins from the same pair and
  // changes only what it checks.
  resetRules();
  plat::zeroFill(tpr.Tc);
  plat::zeroFill(tpr.Tp0);
  tpr.Tc[0][TcChSS] = 70, tpr.Tc[0][TcPQ] = 0.16f, tpr.Tc[0][TcPDur] = 0.10f, tpr.Tc[0][TcQRS] = 0.09f,
  tpr.Tc[0][TcQT] = 0.38f;
  tpr.Tc[0][TcQTc] = 0.41f, tpr.Tc[0][TcElO] = 60;
  // The copy has to follow the measurements above: it makes the two ECGs equal, so a later write
  // to tpr or tpr2 alone is the whole difference between them.
  tpr2 = tpr;
  plat::zeroFill(Din2);
  PrevState = 2;
  PrevLeadTotal = 12;
  // Leads are numbered from 1. Slot 13 lies past the 12 standard leads and is marked absent.
  for (long l = 1; l <= 13; ++l) PrevLeadPresent[l] = l <= 12 ? 1 : 0;
  PrevEcgNumber = 7;
  PrevEcgDate = plat::encodeDateTime({2021, 3, 1, 14, 0, 0, 0});
  // The two dates are 20 hours apart. ParameterLine shows that the header prints the clock time at
  // this distance and the date alone at 30 hours.
  CurEcgDate = plat::encodeDateTime({2021, 3, 2, 10, 0, 0, 0});
  ku[7] = 127;
  ClearDynResult();
  // Both rule tables start empty, so only the entries a test fills in can produce a line.
  plat::zeroFill(U92);
  plat::zeroFill(MD91);
}

// Drops everything up to and including the first "1" and returns the rest. If the channel holds no
// "1", the result is empty, so a missing header shows up as missing lines.
std::vector<std::string> linesAfterHeader() {
  std::vector<std::string> all = channelLines();
  // "8", "3", the header, "0" of the unbold, the parameters, "1" of the bold.
  std::vector<std::string> out;
  bool header = true;
  for (const std::string& s : all) {
    if (header) {
      // The "1" itself is dropped too, because the continue below still runs for it. Any later "1"
      // is kept.
      if (s == "1") header = false;
      continue;
    }
    out.push_back(s);
  }
  return out;
}

TEST(DynamicConclusion, DynamicRulesOfUd10) {
  struct Case {
    const char* name;
    int logic;
    bool current;
    int level;      // level of code 30 in the ECG the rule reads
    int site;       // 0: no site test; else the site the rule asks for
    int codeSite;   // the code's site in that ECG
    // The last case puts the code in position 6 at level 5 with logic 0. A code that counted would
    // make the rule false, so the expected 1 shows that the position is ignored.
    int position;   // the code field of the rule that holds code 30
    int expected;
  };
  // Logics 0 and 3 are probed at level 2, logics 1 and 2 at level 4. For example, logic 1 is true
  // at level 4 but false at level 3, and logic 0 turns false at level 2 but not at level 1.
  const Case cases[] = {
      {"logic 0, level 2: false", 0, true, 2, 0, 0, 1, 0},
      {"logic 0, level 1: stays true", 0, true, 1, 0, 0, 1, 1},
      {"logic 1, level 4: true", 1, true, 4, 0, 0, 1, 1},
      {"logic 1, level 3: stays false", 1, true, 3, 0, 0, 1, 0},
      {"logic 2, level 4: false", 2, true, 4, 0, 0, 1, 0},
      {"logic 3, level 2: true", 3, true, 2, 0, 0, 1, 1},
      {"previous ECG read", 3, false, 2, 0, 0, 1, 1},
      {"site present", 1, true, 5, 2, 2, 1, 1},
      {"site absent", 1, true, 5, 2, 5, 1, 0},
      {"code in position 6 never counts", 0, true, 5, 0, 0, 6, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    comparedPair();
    Usl10& r = MD10[1];
    r.Nom10 = 1, r.log10 = c.logic, r.Old_new10 = c.current ? 1 : 0;
    r.Za10[c.position] = 30;
    // With a site test the level alone is not enough: in "site absent" the rule asks for site 2,
    // the code sits at site 5, and level 5 still gives 0.
    if (c.site > 0) r.loglok10 = 1, r.lok10[1] = c.site;
    // The level goes into just one ECG, the one Old_new10 selects: Sl and Ml for the current, Din2
    // for the previous.
    if (c.current) {
      Sl.W7[30] = c.level;
      if (c.codeSite > 0) Ml[30][c.codeSite] = 1;
    } else {
      Din2.W72[30] = c.level;
      if (c.codeSite > 0) Din2.Ml2[30][c.codeSite] = 1;
    }
    // CheckDynamicRule takes no argument and works on the record U10 points to, so the pointer
    // must be set first. The outcome is read from Sl.V10 at the rule's number.
    U10 = &r;
    CheckDynamicRule();
    EXPECT_EQ(Sl.V10[1], c.expected);
  }
}

TEST(DynamicConclusion, ParameterLine) {
  struct Case {
    const char* name;
    // Runs after comparedPair, so it edits an otherwise equal pair.
    std::function<void()> change;
    double hoursApart;
    std::vector<std::string> lines;
  };
  // The expected differences are current minus previous: axis 63 - 60 gives +3, QRS 0.07 - 0.09
  // gives -0.02, rate 82 - 70 gives +12. P going from 0.10 to 0.12 is printed when PQ is measured,
  // but not when PQ is 0.
  const Case cases[] = {
      {"nothing changed",
       [] {},
       20,
       {"8", "3", "            По сравнению с ЭКГ  N 7  от 01.03.21 14:00", "", "0", "", "", "1", ""}},
      {"30 hours apart: the date alone",
       [] {},
       30,
       {"8", "3", "            По сравнению с ЭКГ  N 7  от 01.03.2021", "", "0", "", "", "1", ""}},
      {"axis by exactly 2: not reported",
       [] { tpr.Tc[0][TcElO] = 62; },
       20,
       {"8", "3", "            По сравнению с ЭКГ  N 7  от 01.03.21 14:00", "", "0", "", "", "1", ""}},
      {"axis up by 3, QRS down, rate up",
       [] { tpr.Tc[0][TcElO] = 63, tpr.Tc[0][TcQRS] = 0.07f, tpr.Tc[0][TcChSS] = 82; },
       20,
       {"8", "3", "            По сравнению с ЭКГ  N 7  от 01.03.21 14:00", "", "0",
        "   QRS -0.02   ЧСС +12   Эл.о + 3", "", "1", ""}},
      {"P without PQ is not reported",
       [] { tpr.Tc[0][TcPQ] = 0, tpr.Tc[0][TcPDur] = 0.12f; },
       20,
       {"8", "3", "            По сравнению с ЭКГ  N 7  от 01.03.21 14:00", "", "0", "", "", "1", ""}},
      {"PQ, P and QTc",
       [] { tpr.Tc[0][TcPQ] = 0.20f, tpr.Tc[0][TcPDur] = 0.12f, tpr.Tc[0][TcQTc] = 0.45f; },
       20,
       {"8", "3", "            По сравнению с ЭКГ  N 7  от 01.03.21 14:00", "", "0", "PQ +0.04   P +0.02   QTc +0.040",
        "", "1", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    comparedPair();
    // Dates count in days, hence the division by 24. This replaces the 20 hours set by
    // comparedPair.
    CurEcgDate = PrevEcgDate + c.hoursApart / 24.0;
    c.change();
    WriteParameterChanges();
    TConclLogger::Lines l;
    // The lines are taken straight from the logger, and the expected lists include the empty ones.
    ConclLogger::GetStrings(ONEECG, &l);
    EXPECT_EQ(std::vector<std::string>(l.begin(), l.end()), c.lines);
  }
}

TEST(DynamicConclusion, PacedEcgs) {
  struct Case {
    const char* name;
    float previousRate, currentRate;
    std::vector<std::string> lines;
    int rDin, cito, code;
  };
  // The limit is a change of 10 in either direction: 83 to 92 is a rise of 9 and stays silent,
  // while 82 to 92 and 60 to 50 each raise the urgent message.
  const Case cases[] = {
      {"a rise of 9: only the closing marker", 83, 92, {"7"}, 0, 0, 0},
      {"a rise of 10 to 92: tachycardia",
       82,
       92,
       {"- отмечается появление Тахикардии. Исключить ошибку кардиостимуляции", "   ЧСС  10", "2", " Cito", "7"},
       6,
       7,
       28},
      {"a fall of 10 to 50: bradycardia",
       60,
       50,
       {"- отмечается появление Брадикардии. Исключить ошибку кардиостимуляции", "   ЧСС -10", "2", " Cito", "7"},
       6,
       7,
       29},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    comparedPair();
    tpr2.Tp0[Tp0Diagn] = 21;  // the previous ECG was paced
    tpr2.Tc[0][TcChSS] = c.previousRate;
    tpr.Tc[0][TcChSS] = c.currentRate;
    // A conclusion code is already in place, so the check below can show that 28 or 29 takes its
    // slot.
    zu.zakl[1] = 41;
    BuildDynamicConclusion();
    EXPECT_EQ(channelLines(), c.lines);
    EXPECT_EQ(rez_din.r_din, c.rDin);
    EXPECT_EQ(CitoLevel, c.cito);
    // Code 0 marks the case without an alarm, where there is no new code to look up.
    if (c.code != 0) {
      EXPECT_EQ(zu.zakl[1], c.code);
      EXPECT_EQ(Sl.W7[c.code], 5);
    }
    EXPECT_EQ(ComparisonMade, 1);
  }
}

TEST(DynamicConclusion, PairWithoutChangeSaysSo) {
  comparedPair();
  // An equal pair must still produce a line saying that nothing changed, and r_din stays 0.
  BuildDynamicConclusion();
  EXPECT_EQ(linesAfterHeader(), (std::vector<std::string>{" без динамики", "7"}));
  EXPECT_EQ(rez_din.r_din, 0);
}

// ud92 entry 1 for code 30 ("Код 30"), with the levels of an appearance and a
// disappearance.
void entryFor(int c, int appearLevel = 3, int disappearLevel = 1) {
  code(c, "Код " + std::to_string(c), 2);
  U92.Nom92[1] = c;
  // In Rek92 the second index picks appearance (1) or disappearance (2). Slot 0 of the third holds
  // the level for the code itself, and the cases below put the level of a cause in slot 1.
  U92.Rek92[1][1][0] = appearLevel;
  U92.Rek92[1][2][0] = disappearLevel;
}

TEST(DynamicConclusion, CodeChangeLines) {
  struct Case {
    const char* name;
    int code, previous, current;
    std::function<void()> setup;
    std::vector<std::string> lines;
    // In these cases T_92 becomes 1 for a disappearance, 3 for an appearance and 4 for a
    // strengthening backed by a cause. r_din is 1 for the first and 2 for the other two.
    int t92, rDin;
  };
  const Case cases[] = {
      {"previous 4, current 1: disappeared", 30, 4, 1, [] {}, {"-Не регистрируется Код 30"}, 1, 1},
      {"previous 3, current 1: no line", 30, 3, 1, [] {}, {}, 0, 0},
      {"previous 0, current 2: appeared", 30, 0, 2, [] {}, {"-Отмеч. появление Код 30"}, 3, 2},
      {"previous 2, current 4: strengthened, no cause", 30, 2, 4, [] {}, {}, 0, 0},
      {"previous 2, current 4: a cause of level 4",
       30,
       2,
       4,
       [] {
         // The cause is a reference to table 2, number 5, which is why the next line sets
         // Sl.V2[5]. Without it the same step from 2 to 4 prints nothing.
         U92.RekT92[1][1][1] = 2, U92.RekU92[1][1][1] = 5, U92.RekK92[1][1][1] = 0, U92.Rek92[1][1][1] = 4;
         Sl.V2[5] = 1;
       },
       {"-Отмеч. появление Код 30"},
       4,
       2},
      {"a cause of level 1 matches: no appearance",
       30,
       0,
       2,
       [] {
         U92.RekT92[1][1][1] = 2, U92.RekU92[1][1][1] = 5, U92.Rek92[1][1][1] = 1;
         Sl.V2[5] = 1;
       },
       {},
       0,
       0},
      {"a cause that held in two leads matches neither expectation",
       30,
       0,
       2,
       [] {
         U92.RekT92[1][1][1] = 2, U92.RekU92[1][1][1] = 5, U92.Rek92[1][1][1] = 1;
         Sl.V2[5] = 2;
       },
       {"-Отмеч. появление Код 30"},
       3,
       2},
      {"12 leads against 6: code 15 needs V1 or V2 in both",
       15,
       0,
       4,
       [] {
         PrevLeadTotal = 6;
         for (long l = 7; l <= 12; ++l) PrevLeadPresent[l] = 0;
       },
       {},
       0,
       0},
      {"the same lead count: no gate", 15, 0, 4, [] {}, {"-Отмеч. появление Код 15"}, 3, 2},
      {"entry 35 never reports a strengthening",
       30,
       2,
       4,
       [] {
         // The swap moves only the code number to entry 35. The levels stay behind in entry 1, so
         // the appearance level is written again for the new entry.
         std::swap(U92.Nom92[1], U92.Nom92[35]);
         U92.Rek92[35][1][0] = 3;
         U92.RekT92[35][1][1] = 2, U92.RekU92[35][1][1] = 5, U92.Rek92[35][1][1] = 4;
         Sl.V2[5] = 1;
       },
       {},
       0,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    comparedPair();
    entryFor(c.code);
    Din2.W72[c.code] = c.previous;
    Sl.W7[c.code] = c.current;
    // Must come after entryFor and the levels: the entry 35 case swaps a number that entryFor has
    // just stored.
    c.setup();
    WriteCodeChangeLines();
    EXPECT_EQ(channelLines(), c.lines);
    // After the swap entry 1 no longer holds the code, so the result is looked up in entry 35.
    const long entry = U92.Nom92[1] == c.code ? 1 : 35;
    EXPECT_EQ(rez_din.T_92[entry], c.t92);
    EXPECT_EQ(rez_din.r_din, c.rDin);
  }
}

TEST(DynamicConclusion, DisappearedCodeSevenNeedsItsLeads) {
  for (const bool leadMissing : {false, true}) {
    SCOPED_TRACE(leadMissing ? "a marked lead is missing now" : "all marked leads present");
    comparedPair();
    entryFor(7);
    Din2.W72[7] = 4;
    Sl.W7[7] = 1;
    // Marks lead 8 for code 7. The two passes differ only in whether that lead is among the
    // current ones; when it is missing, the disappearance is not reported.
    CodeLeads[1][7][8] = 1;
    for (long l = 1; l <= 12; ++l) CurrentLeads[l] = 1;
    if (leadMissing) CurrentLeads[8] = 0;
    WriteCodeChangeLines();
    EXPECT_EQ(channelLines().size(), leadMissing ? 0u : 1u);
  }
}

TEST(DynamicConclusion, OverloadRules) {
  struct Case {
    const char* name;
    int previous, current;
    std::vector<std::string> lines;
    int t91;
  };
  const Case cases[] = {
      {"appeared", 0, 4, {"-Увеличилась перегрузка"}, 2},
      {"went away", 4, 0, {"-Снизилась перегрузка"}, 1},
      {"kept", 4, 4, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    comparedPair();
    AllLeadsSame = 1;
    Usl91& r = MD91[1];
    r.Nom91 = 1;
    r.Text91.set("перегрузка");
    r.Zne91[1] = 33;
    // Both references name the same condition, table 2 number 1, so the single Sl.V2[1] below
    // satisfies them together.
    r.Tabl91[1] = 2, r.Uss91[1] = 1, r.Tabl91[2] = 2, r.Uss91[2] = 1;
    Sl.V2[1] = 1;
    ku[11] = 1;
    Din2.W72[33] = c.previous;
    Sl.W7[33] = c.current;
    WriteCodeChangeLines();
    EXPECT_EQ(channelLines(), c.lines);
    EXPECT_EQ(rez_din.T_91[1], c.t91);
  }
}

// Code c localised at `site` by dynamic condition 1 of ud9 (leads V1, V2).
void localisedCode(int c, int site, int cito = 4) {
  // The sub-condition reads as table 9, number 1, site. It ties the code to the leads stored in
  // Y9[1] below.
  Usl7& r = code(c, "Код " + std::to_string(c), cito, {{9, 1, site}});
  r.iskl7 = 2;
  r.Rek7[1] = 4;
  Sl.W7[c] = 5;
  Ml[c][site] = 1;
  Y9[1][1] = 7, Y9[1][2] = 8;
  Up.Nomp[1] = c;
}

TEST(DynamicConclusion, SixLimbLeadsDropAnAnteroseptalSite) {
  comparedPair();
  localisedCode(68, 3);
  LeadCount = 6;
  // Only leads 1 to 6 remain, so V1 and V2, on which the site rests, are gone. The code falls from
  // level 5 to 1 and no site or urgency is recorded.
  for (long l = 1; l <= 13; ++l) CurrentLeads[l] = l <= 6 ? 1 : 0;
  CompareSitesAndRepolarisation();
  EXPECT_EQ(Sl.W7[68], 1);
  EXPECT_EQ(rez_din.rep_[3], 0);
  EXPECT_EQ(rez_din.Uh_Ul, 0);
}

TEST(DynamicConclusion, LocalisedIschaemiaAndItsStTable) {
  comparedPair();
  localisedCode(68, 3);
  LeadCount = 12;
  for (long l = 1; l <= 12; ++l) CurrentLeads[l] = 1;
  LeadLabels[7].set("V1");
  // The table row lists the previous value before the current one for each measurement: ST 0.5
  // then -1.2, T+ 2.0 twice, and T- 0.0 twice because it was never set.
  tpr2.Tc[7][TcST] = 0.5f, tpr.Tc[7][TcST] = -1.2f, tpr.Tc[7][TcTPlus] = 2, tpr2.Tc[7][TcTPlus] = 2;
  CompareSitesAndRepolarisation();
  EXPECT_EQ(rez_din.rep_[3], 3);
  EXPECT_EQ(rez_din.T_ot[7], 1);
  EXPECT_EQ(rez_din.T_ot[8], 1);
  EXPECT_EQ(rez_din.kod_za[18], 4);  // slot of code 68
  EXPECT_EQ(rez_din.Uh_Ul, 4);
  const std::vector<std::string> lines = channelLines();
  // Stops the test on a short result, since the message further down calls lines.back(), which
  // needs at least one line.
  ASSERT_GE(lines.size(), 4u);
  // The table: a two-character label gets a blank before and after it.
  const std::string row = " V1 | 0.5|-1.2| 2.0| 2.0| 0.0| 0.0|";
  EXPECT_NE(std::find(lines.begin(), lines.end(), row), lines.end()) << lines.back();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Отв.|   ST    |    T+   |    T-   |"), lines.end());
}

TEST(DynamicConclusion, NoMarkedLeadNoTable) {
  comparedPair();
  localisedCode(68, 3);
  // Has to follow localisedCode, which fills in the leads. Without them the table is left out,
  // while the urgency of 4 remains.
  plat::zeroFill(Y9);
  CompareSitesAndRepolarisation();
  EXPECT_EQ(rez_din.Uh_Ul, 4);
  for (const std::string& s : channelLines()) EXPECT_EQ(s.find("Отв.|"), std::string::npos);
}

TEST(DynamicConclusion, UrgencyAndAbbreviationsOfDynamicCodes) {
  comparedPair();
  // Code 70 carries the largest value, 8, yet CitoLevel ends at 5 and neither its abbreviation nor
  // its text appears, so it takes no part in the result.
  for (auto [c, cito] : {std::pair{84, 5}, std::pair{85, 3}, std::pair{70, 8}}) {
    Usl7& r = code(c, "Код " + std::to_string(c), cito, {}, "A" + std::to_string(c));
    r.iskl7 = 2;
    Sl.W7[c] = 4;
  }
  Up.Nomp[1] = 84, Up.Nomp[2] = 85, Up.Nomp[3] = 70;
  ish.Q.set("СР");
  CompareSitesAndRepolarisation();
  EXPECT_EQ(CitoLevel, 5);
  EXPECT_EQ(RerecordAdvised, 1);
  EXPECT_EQ(ish.Q.str(), "СР,A84,A85");
  for (const std::string& s : channelLines()) EXPECT_EQ(s.find("Код 70"), std::string::npos);
}

TEST(DynamicConclusion, VoltageDropKeepsOrLowersCode72) {
  for (const bool qrsChanged : {false, true}) {
    SCOPED_TRACE(qrsChanged ? "QRS width changed by 0.03 s" : "QRS width unchanged");
    comparedPair();
    LeadCount = 12;
    Sl.W7[72] = 4;
    // R falls from 15 to 9 in the six limb leads. Code 72 keeps level 4 while the QRS width is the
    // same in both ECGs and drops to 1 when the width differs.
    for (int l = 1; l <= 6; ++l) tpr2.Tc[l][TcR] = 15, tpr.Tc[l][TcR] = 9;
    if (qrsChanged) tpr.Tc[0][TcQRS] = 0.13f;
    CompareSitesAndRepolarisation();
    EXPECT_EQ(Sl.W7[72], qrsChanged ? 1 : 4);
  }
}

} // namespace
