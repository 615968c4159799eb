// The group-cycle steps of stage 1 on hand-made cycle tables: the group
// bounds and isoline runs, the cycle removal and the group mean, the first
// intervals and the first-cycle check, the screening after delineation, the
// isoline slopes and the rhythm assessment.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/ConclLogger.h"
#include "engine/qrs/CycleRemoval.h"
#include "engine/qrs/CycleScreening.h"
#include "engine/qrs/DetectQRS.h"
#include "engine/qrs/FirstIntervals.h"
#include "engine/qrs/GroupCycleBounds.h"
#include "engine/qrs/GroupRhythm.h"
#include "engine/qrs/IsolineSlopes.h"
#include "tools/support/QrsFixtures.h"

using namespace qrstest;

namespace {

std::vector<std::string> channelLines(int ch) {
  TConclLogger::Lines lines;
  ConclLogger::GetStrings(ch, &lines);
  return lines;
}

} // namespace

TEST(GroupCycleBounds, TheReferenceOnsetAndTheGroupEnd) {
  struct Case {
    std::string name;
    std::vector<long> onsets;  // per lead (0 = no complex)
    std::vector<int> marks;    // QrsDriftMark per lead
    long x6;                   // expected X6 (777 = unchanged)
  };
  const Case cases[] = {
      {"the second smallest within 6 of the smallest", {100, 104, 110, 120}, {0, 0, 0, 0}, 100},
      {"the second smallest", {100, 110, 112, 120}, {0, 0, 0, 0}, 110},
      {"three qualifying leads: the smallest", {100, 110, 112, 120}, {0, 0, 0, 4}, 100},
      {"no seed near its R vertex in the first three leads", {40, 40, 40, 110}, {0, 0, 0, 0}, 777},
      {"with four leads the third lead seeds", {40, 40, 110, 112}, {0, 0, 0, 0}, 110},
  };
  for (const Case& c : cases) {
    setUpRow(4, 2500);
    setCycles({130});
    for (int l = 1; l <= 4; ++l) {
      QrsOnset[l][1] = c.onsets[static_cast<std::size_t>(l - 1)];
      QrsDriftMark[l][1] = c.marks[static_cast<std::size_t>(l - 1)];
      QrsOffset[l][1] = 140 + 4 * l;  // 144, 148, 152, 156
    }
    X6[1][1] = 777;
    SetGroupCycleBounds(1, 1);
    EXPECT_EQ(X6[1][1], c.x6) << c.name;
    // Ends 144, 148, 152, 156: the largest stands, the second lies within 6 of it.
    if (c.x6 != 777) {
      EXPECT_EQ(CycleQrsEnd[1][1], c.marks[3] == 4 ? 152 : 156) << c.name;
    }
  }
  // The end: the second largest unless within 6 of the largest.
  setUpRow(4, 2500);
  setCycles({130});
  for (int l = 1; l <= 4; ++l) QrsOffset[l][1] = 140 + (l == 4 ? 20 : 4 * l);  // 144, 148, 152, 160
  SetGroupCycleBounds(1, 1);
  EXPECT_EQ(CycleQrsEnd[1][1], 152);
}

TEST(GroupCycleBounds, TheRefinedOnsetLeavesOutOnsetsOffTheirIsoline) {
  // Onsets 100, 110, 112, 120 on a flat isoline give the second smallest,
  // 110; with the lead of onset 110 lying 15 units off its isoline only
  // three onsets count and the smallest stands.
  for (const int off : {0, 14, 15}) {
    setUpRow(4, 2500);
    setCycles({130});
    const long onsets[4] = {100, 110, 112, 120};
    for (int l = 1; l <= 4; ++l) {
      QrsOnset[l][1] = onsets[l - 1];
      IsolineLen[l][1] = 20;
      IsolinePos[l][1] = 80;
      IsolineSlope[l][1] = 0.0f;
    }
    AnSignal[2][110] = off;
    RefineGroupOnset(1, 1);
    EXPECT_EQ(X6[1][1], off == 15 ? 100 : 110) << off;
  }
  // With two leads the strong-lead seed step tries no lead: the seed is the
  // first usable onset in rank order, however far before its R vertex.
  setUpRow(2, 2500);
  setCycles({100});
  QrsOnset[1][1] = 60;
  QrsOnset[2][1] = 80;
  RefineGroupOnset(1, 1);
  EXPECT_EQ(X6[1][1], 60);
}

TEST(GroupCycleBounds, TheIsolineRunBeforeTheOnset) {
  struct Case {
    std::string name;
    long flatFrom;  // the signal is flat from here to the onset, a steep ramp before
    long cycle;
    int mark;
    float drift;
    long length, pos;  // expected; pos 77 = unchanged
  };
  const Case cases[] = {
      {"a long flat stretch", 300, 2, 0, 0.0f, 120, 498},
      {"a run of exactly two steps", 488, 2, 0, 0.0f, 10, 498},
      {"a single step", 493, 2, 0, 0.0f, 0, 498},
      {"cycle 1", 300, 1, 0, 0.0f, 0, 77},
      {"a rejected cycle", 300, 2, 3, 0.0f, 0, 77},
      {"no drift value for the previous interval", 300, 2, 0, -100.0f, 0, 77},
  };
  for (const Case& c : cases) {
    setUpRow(1, 2500);
    setCycles({300, 510, 710});
    GlobalMeanRR = 200;
    X6[1][1] = 290;
    X6[1][2] = 500;
    CycleMark[1][c.cycle] = c.mark;
    IsolineSlope[1][c.cycle - 1] = c.drift;
    IsolinePos[1][c.cycle] = 77;
    for (long i = 1; i < c.flatFrom; ++i) AnSignal[1][i] = static_cast<int>(3 * (i - c.flatFrom));
    FindGroupIsolineRuns(false, 1, static_cast<int>(c.cycle));
    EXPECT_EQ(IsolineLen[1][c.cycle], c.length) << c.name;
    EXPECT_EQ(IsolinePos[1][c.cycle], c.pos) << c.name;
  }
}

TEST(CycleRemoval, TheGroupMeanInterval) {
  struct Case {
    std::string name;
    long mean;
    std::vector<long> rr;  // RR[1..n-1]
    std::vector<int> marks;
    long expected;
  };
  const Case cases[] = {
      {"a single usable interval keeps the old mean", 200, {190}, {0, 0}, 200},
      {"a premature interval and its pause leave out both", 210, {210, 210, 170, 250, 210}, {0, 0, 0, 0, 0, 0}, 210},
      {"a pause only 1.15 x the mean long keeps both", 210, {210, 210, 170, 240, 210}, {0, 0, 0, 0, 0, 0}, 208},
      {"1.4 x the mean below 300 samples stays", 200, {200, 200, 280, 200}, {0, 0, 0, 0, 0}, 220},
      {"1.4 x the mean above 300 samples is a pause", 250, {250, 250, 350, 250}, {0, 0, 0, 0, 0}, 250},
      {"without normal pairs the usable ones count", 200, {180, 190, 200}, {1, 2, 1, 2}, 190},
      {"rejected cycles never count", 200, {180, 190, 200}, {3, 0, 3, 0}, 200},
  };
  for (const Case& c : cases) {
    setUpRow(2, 2500);
    Cikl[1] = static_cast<int>(c.rr.size()) + 1;
    MeanRR[1] = c.mean;
    for (std::size_t k = 0; k < c.rr.size(); ++k) RR[1][static_cast<long>(k) + 1] = c.rr[k];
    for (std::size_t k = 0; k < c.marks.size(); ++k) CycleMark[1][static_cast<long>(k) + 1] = c.marks[k];
    RecomputeMeanRR(1);
    EXPECT_EQ(MeanRR[1], c.expected) << c.name;
  }
}

TEST(CycleRemoval, RemovingACycle) {
  // Cycle 1: RR[0] becomes the R vertex of the new first cycle (no margin).
  setUpRow(2, 2500);
  setCycles({100, 300, 500, 700});
  for (long k = 1; k <= 4; ++k) {
    X6[1][k] = QrsPeak[1][k] - 10;
    CycleQrsEnd[1][k] = QrsPeak[1][k] + 20;
  }
  RemoveCycle(1, 1);
  EXPECT_EQ(Cikl[1], 3);
  EXPECT_EQ(RR[1][0], 300);
  EXPECT_EQ(QrsPeak[1][1], 300);
  EXPECT_EQ(X6[1][4], 0);              // the former last entry
  EXPECT_EQ(CycleQrsEnd[1][4], 720);   // kept
  // A middle cycle: the interval to the cycle now at its place is measured again.
  RemoveCycle(1, 2);
  EXPECT_EQ(Cikl[1], 2);
  EXPECT_EQ(QrsPeak[1][2], 700);
  EXPECT_EQ(RR[1][1], 400);
}

TEST(FirstIntervals, TheEdgesAndTheFirstCycle) {
  struct Case {
    std::string name;
    std::vector<long> peaks;
    long firstOnset;  // onset of cycle 1 in every lead (0 = R vertex - 10)
    long cycles;      // Cikl afterwards
    int firstMark, lastMark;
  };
  const Case cases[] = {
      {"a first R vertex at sample 20 rejects cycle 1", {20, 250, 450, 650, 850, 1050, 1250}, 20, 7, 3, 0},
      {"at sample 21 it does not", {21, 251, 451, 651, 851, 1051, 1251}, 21, 7, 0, 0},
      {"a rejected first cycle with a short interval is dropped",
       {20, 140, 340, 540, 740, 940, 1140, 1340},
       20,
       7,
       0,
       0},
      {"a first onset before the start margin rejects cycle 1", {25, 225, 425, 625, 825, 1025}, 15, 6, 3, 0},
      {"a last position within 106 samples of the end", {1405, 1605, 1805, 2005, 2205, 2405}, 0, 6, 0, 3},
      {"106 samples before the end", {1404, 1604, 1804, 2004, 2204, 2404}, 0, 6, 0, 0},
  };
  for (const Case& c : cases) {
    setUpRow(2, 2500);
    setCycles(c.peaks);
    if (c.firstOnset > 0)
      for (int l = 1; l <= 2; ++l) QrsOnset[l][1] = c.firstOnset;
    FirstBeatIntervals(1);
    ASSERT_EQ(ErrorFlag, 0) << c.name;
    EXPECT_EQ(Cikl[1], c.cycles) << c.name;
    EXPECT_EQ(CycleMark[1][1], c.firstMark) << c.name;
    EXPECT_EQ(CycleMark[1][Cikl[1]], c.lastMark) << c.name;
  }
  // A first or a last interval shorter than 0.93 x the mean is set to 0.
  for (const long first : {200L, 210L}) {
    setUpRow(2, 2500);
    setCycles(everyBeat(8, first + 10, 200));  // reference onsets at first, first + 200, ...
    FirstBeatIntervals(1);
    EXPECT_EQ(MeanRR[1], 200);
    EXPECT_EQ(InitialMeanRR[1], 200);
    EXPECT_EQ(RR[1][0], first == 200 ? 0 : 190) << first;
    EXPECT_EQ(RR[1][8], 2500 - 20 - (first + 1400) < 186 ? 0 : 2500 - 20 - (first + 1400)) << first;
  }
}

TEST(FirstIntervals, ASingleLeadIsTimedByItsRVertexOrItsSBottom) {
  for (const bool upright : {true, false}) {
    setUpRow(1, 2500);
    setCycles(everyBeat(8, 300));
    LeadRHeight3[1] = upright ? 80 : 20;
    LeadSDepth3[1] = upright ? 20 : 80;
    // The template selection keeps them: equal complexes, no notches.
    for (long k = 1; k <= 8; ++k) {
      QrsRHeight[1][k] = upright ? 80 : 20;
      QrsSDepth[1][k] = upright ? 20 : 80;
    }
    FirstBeatIntervals(1);
    EXPECT_EQ(RR[1][0], upright ? 300 - 20 : 308 - 20) << upright;
  }
}

TEST(FirstIntervals, TheAmplitudeScreening) {
  // Twelve leads: a cycle is rejected when 3 leads (LeadLimit4) carry marks
  // 1..4, or 6 (LeadLimit6) marks of 5; a complex 11 times the lead's
  // template swing is marked 4.
  struct Case {
    std::string name;
    int outliers;  // leads of cycle 4 with a swing of 11 x the template
    int fives;     // leads of cycle 4 with the mark 5 of the R-vertex search
    int mark;
  };
  const Case cases[] = {{"one outlier lead", 1, 0, 0},
                        {"two", 2, 0, 0},
                        {"three", 3, 0, 3},
                        {"five marks of 5", 0, 5, 0},
                        {"six", 0, 6, 3}};
  for (const Case& c : cases) {
    setUpRow(12, 2500);
    setCycles(everyBeat(8));
    for (int l = 1; l <= c.outliers; ++l) QrsSwing[l][4] = 1100;
    for (int l = 1; l <= c.fives; ++l) QrsDriftMark[l][4] = 5;
    FirstBeatIntervals(1);
    EXPECT_EQ(CycleMark[1][4], c.mark) << c.name;
    if (c.outliers > 0) {
      EXPECT_EQ(QrsDriftMark[1][4], 4) << c.name;
    }
  }
}

TEST(FirstIntervals, AGroupWithoutAnIntervalHasNoMeanAndNoRatioTests) {
  // The first cycle has no onset in any lead: no interval is measured, the
  // mean stays 0 and the tests on the ratio to it are not made.
  setUpRow(2, 2500);
  setCycles(everyBeat(6));
  for (int l = 1; l <= 2; ++l) QrsOnset[l][1] = 0;
  EXPECT_NO_THROW(FirstBeatIntervals(1));
  EXPECT_EQ(ErrorFlag, 0);
  EXPECT_EQ(MeanRR[1], 0);
  EXPECT_EQ(Cikl[1], 6);
}

TEST(FirstIntervals, AMainLeadWithATinyTemplateRefusesTheEcg) {
  setUpRow(2, 2500);
  Readk();
  ConclLogger::Clear(ONEECG);
  setCycles(everyBeat(6));
  for (int l = 1; l <= 2; ++l)
    for (long k = 1; k <= 6; ++k) {
      QrsSwing[l][k] = 17;
      QrsRHeight[l][k] = 12;
      QrsSDepth[l][k] = 5;
    }
  FirstBeatIntervals(1);
  EXPECT_EQ(ErrorFlag, 1);
  EXPECT_EQ(channelLines(ONEECG),
            (std::vector<std::string>{" Мало нормальных комплексов, ЭКГ не подлежит анализу ", ""}));
}

TEST(CycleScreening, AFarTooWideComplexAfterTheDelineation) {
  struct Case {
    std::string name;
    int leads;
    long rrBefore;  // RR[1][2], before cycle 3
    long wideCycle;
    long cycles;
    int mark;  // of the wide cycle (when it stays)
  };
  const Case cases[] = {
      {"both intervals known and long together: spared", 6, 200, 3, 8, 0},
      {"an interval unknown: rejected", 6, 0, 3, 8, 3},
      {"six leads never remove it", 6, 50, 3, 8, 3},
      {"four leads remove it when it sits close to its neighbours", 4, 50, 3, 7, -1},
      {"but never cycle 1", 4, 50, 1, 8, 3},
  };
  for (const Case& c : cases) {
    setUpRow(c.leads, 2500);
    setCycles(everyBeat(8));
    GlobalMeanRR = 200;
    for (int l = 1; l <= c.leads; ++l) {
      TemplateQrsWidth[l] = 30;
      LeadSwing2[l] = 100;
    }
    RR[1][c.wideCycle - 1] = c.rrBefore;
    if (c.wideCycle > 1 && c.rrBefore == 50) RR[1][c.wideCycle] = 50;
    if (c.wideCycle == 1) RR[1][0] = 50, RR[1][1] = 50;
    QrsWidth[1][c.wideCycle] = 271;  // 9 x the template
    ScreenDelineatedCycles(1);
    EXPECT_EQ(Cikl[1], c.cycles) << c.name;
    if (c.mark >= 0) {
      EXPECT_EQ(CycleMark[1][c.wideCycle], c.mark) << c.name;
    }
  }
}

TEST(CycleScreening, TheFinalScreening) {
  // Several leads: the lead marks of rejected and held-out cycles are cleared.
  setUpRow(2, 2500);
  setCycles(everyBeat(10));
  GlobalMeanRR = 200;
  MeanRR[1] = 200;
  CycleMark[1][3] = 3;
  CycleMark[1][5] = 4;
  QrsDriftMark[1][3] = 4;
  QrsDriftMark[2][5] = 5;
  ASSERT_TRUE(ScreenFinalCycles(1));
  EXPECT_EQ(QrsDriftMark[1][3], 0);
  EXPECT_EQ(QrsDriftMark[2][5], 0);

  // One lead: a held-out cycle on a baseline jump is rejected (lead mark 5);
  // the swing window ends before the end of the R-vertex search's window.
  setUpRow(1, 2500);
  setCycles(everyBeat(10));
  ScanEnd = SampleCount - 4;
  GlobalMeanRR = 200;
  MeanRR[1] = 200;
  LeadSwing2[1] = 60;
  CycleMark[1][5] = 4;
  for (long i = 900; i <= 2500; ++i) AnSignal[1][i] = 300;  // a step between the onsets of cycles 4 and 5
  ASSERT_TRUE(ScreenFinalCycles(1));
  EXPECT_EQ(CycleMark[1][5], 3);
  EXPECT_EQ(QrsDriftMark[1][5], 5);

  // 5,000 samples (RecordUnits 2) need 4 normal cycles; 3 end stage 1 without a text.
  for (const int normal : {3, 4}) {
    setUpRow(2, 5000);
    Readk();
    ConclLogger::Clear(ONEECG);
    setCycles(everyBeat(8));
    GlobalMeanRR = 200;
    for (long k = normal + 1; k <= 8; ++k) CycleMark[1][k] = 3;
    EXPECT_EQ(ScreenFinalCycles(1), normal == 4) << normal;
    EXPECT_EQ(ErrorFlag, normal == 4 ? 0 : 1) << normal;
    EXPECT_TRUE(channelLines(ONEECG).empty());
  }

  // Two leads of equal amplitude: the later lead gets the better rank.
  setUpRow(3, 2500);
  setCycles(everyBeat(10));
  GlobalMeanRR = 200;
  for (long k = 1; k <= 10; ++k) QrsRHeight[3][k] = 50;
  ASSERT_TRUE(ScreenFinalCycles(1));
  EXPECT_EQ(LeadRank[1][1], 2);
  EXPECT_EQ(LeadRank[1][2], 1);
  EXPECT_EQ(LeadRank[1][3], 3);
  EXPECT_EQ(LeadRHeight3[1], 80);  // the mean over the normal cycles
  EXPECT_EQ(LeadRHeight3[3], 50);
}

TEST(IsolineSlopes, TheSlopeOfEachPairOfCycles) {
  // One lead, six cycles; the signal at the R vertices, S bottoms and onsets
  // gives each point's drift.
  setUpRow(1, 2500);
  setCycles(everyBeat(6));
  auto at = [](long k, double peak, double trough, double onset) {
    const long p = 200 * k;
    AnSignal[1][p] = static_cast<int>(peak);
    AnSignal[1][p + 8] = static_cast<int>(trough);
    AnSignal[1][p - 10] = static_cast<int>(onset);
  };
  // Cycles 1..3 drift 0.05 per sample at all three points.
  at(1, 0, 0, 0);
  at(2, 10, 10, 10);
  at(3, 20, 20, 20);
  // Cycle 4 is held out: pairs 3 and 4 get only the onset candidate (0.1, 0.2).
  CycleMark[1][4] = 4;
  at(4, 500, 500, 40);
  // Pair 5 (cycles 5, 6): no agreement, the smallest magnitude: S 0.2 vs R 0.6 vs onset 0.4.
  at(5, 0, 0, 0);
  at(6, 120, 40, 80);
  RR[1][4] = 200;
  IsolineSlope[1][6] = 7.0f;
  EstimateIsolineSlopes();
  EXPECT_NEAR(IsolineSlope[1][1], 0.05, 1e-6);
  EXPECT_NEAR(IsolineSlope[1][2], 0.05, 1e-6);
  EXPECT_NEAR(IsolineSlope[1][3], 0.1, 1e-6);
  EXPECT_NEAR(IsolineSlope[1][4], -0.2, 1e-6);
  EXPECT_NEAR(IsolineSlope[1][5], 0.2, 1e-6);
  EXPECT_EQ(IsolineSlope[1][6], 7.0f);  // entry Cikl is not written
  // A pair without an interval is not measured.
  RR[1][5] = 0;
  EstimateIsolineSlopes();
  EXPECT_EQ(IsolineSlope[1][5], -100.0f);
}

TEST(GroupRhythm, TheDominantIntervalAndTheCycleCodes) {
  // Three usable intervals, the tail included, of 400, 400 and 420 (10 s):
  // the dominant interval is their mean after one pass, 407.
  setUpRow(1, 2500);
  Cikl[1] = 3;
  RR[1][1] = 400;
  RR[1][2] = 400;
  RR[1][3] = 420;
  MeanRR[1] = 400;
  PatientAge = 0;
  AssessGroupRhythm(1);
  EXPECT_EQ(GlobalMeanRR, 407);
  EXPECT_EQ(PatientAge, 1);

  struct Case {
    std::string name;
    std::vector<long> rr;  // RR[1..n]
    long meanRR;
    std::vector<int> codes;  // RhythmCode[1..n]
    std::vector<int> marks;  // CycleMark[1..n] afterwards
  };
  // GM 300: a run of regular intervals around the events keeps the dominant interval at 300.
  const std::vector<long> run = {300, 300, 300, 300, 300, 300};
  auto with = [&](std::vector<long> middle) {
    std::vector<long> rr = run;
    rr.insert(rr.end(), middle.begin(), middle.end());
    rr.insert(rr.end(), run.begin(), run.end());
    return rr;
  };
  const Case cases[] = {
      {"a short pair of 40 and 110 rejects both cycles",
       with({40, 110}),
       300,
       {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
       {0, 0, 0, 0, 0, 0, 3, 3, 0, 0, 0, 0, 0, 0, 0}},
      {"a pair of 70 and 80 gives no mark, the early beats are coded 7",
       with({70, 80}),
       300,
       {0, 0, 0, 0, 0, 0, 0, 7, 7, 0, 0, 0, 0, 0, 0},
       {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"an interval of 2 x GM is a pause",
       with({600}),
       300,
       {0, 0, 0, 0, 0, 0, 0, 6, 0, 0, 0, 0, 0, 0},
       {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"a premature beat and its compensatory pause",
       with({200, 400}),
       300,
       {0, 0, 0, 0, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0},
       {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    setUpRow(1, 2500);
    const long n = static_cast<long>(c.rr.size());
    Cikl[1] = n;
    for (long k = 1; k <= n; ++k) RR[1][k] = c.rr[static_cast<std::size_t>(k - 1)];
    MeanRR[1] = c.meanRR;
    AssessGroupRhythm(1);
    EXPECT_EQ(GlobalMeanRR, 300) << c.name;
    for (long k = 1; k <= n; ++k) {
      EXPECT_EQ(RhythmCode[1][k], c.codes[static_cast<std::size_t>(k - 1)]) << c.name << " cycle " << k;
      EXPECT_EQ(CycleMark[1][k], c.marks[static_cast<std::size_t>(k - 1)]) << c.name << " cycle " << k;
    }
  }
}

TEST(GroupRhythm, AShortDominantIntervalOfHalfBeatsIsReplaced) {
  // A dominant interval of 140 beside a group mean of 300: the best
  // supported normal interval above 224 takes its place when at least 3
  // other normal intervals lie within 10 % of it.
  for (const int others : {2, 3}) {
    setUpRow(1, 2500);
    std::vector<long> rr;
    for (int k = 0; k < 8; ++k) rr.push_back(140);
    for (int k = 0; k <= others; ++k) rr.push_back(290);
    Cikl[1] = static_cast<long>(rr.size()) + 1;
    for (long k = 1; k <= static_cast<long>(rr.size()); ++k) RR[1][k] = rr[static_cast<std::size_t>(k - 1)];
    MeanRR[1] = 300;
    AssessGroupRhythm(1);
    EXPECT_EQ(GlobalMeanRR, others == 3 ? 290 : 140) << others;
  }
}

TEST(GroupRhythm, IntervalRatiosAreComparedInSinglePrecision) {
  // The ratios of two intervals are held in single precision before they
  // are compared: 220 / 200 is then just above the factor 1.1 (the factor
  // too in single precision) and 240 / 200 just above 1.2.
  auto assess = [](const std::vector<long>& rr) {
    setUpRow(1, 2500);
    Cikl[1] = static_cast<long>(rr.size()) + 1;
    for (long k = 1; k <= static_cast<long>(rr.size()); ++k) RR[1][k] = rr[static_cast<std::size_t>(k - 1)];
    MeanRR[1] = 210;
    LongestNormalRR = 0;
    ShortestNormalRR = 1000;
    AssessGroupRhythm(1);
  };
  // Intervals of 200 and 220 in turn: each is like the two others of its
  // length only, not more than half of the others, so the dominant interval
  // stays the mean of all, 210.
  assess({200, 220, 200, 220, 200, 220});
  EXPECT_EQ(GlobalMeanRR, 210);
  // The longest normal interval 240 and the shortest 200 are in a ratio
  // above 1.2: the longest is coded as a long interval (above 1.1 x 215).
  const std::vector<long> rr = {215, 215, 240, 215, 215, 200, 215, 215};
  assess(rr);
  ASSERT_EQ(GlobalMeanRR, 215);
  EXPECT_EQ(LongestNormalRR, 240);
  EXPECT_EQ(ShortestNormalRR, 200);
  for (long k = 1; k <= Cikl[1]; ++k) EXPECT_EQ(RhythmCode[1][k], k == 4 ? 8 : 0) << k;
}

TEST(DetectQrs, WithoutANormalIntervalTheRatesStay0) {
  // Four seconds of one lead with three beats: the first starts before the
  // start margin (it is rejected and, its interval before unknown, merged
  // away) and the last lies in the last 106 samples (rejected), so no
  // interval joins two normal cycles.
  setUpRow(1, 1000);
  Readk();
  ConclLogger::Clear(ONEECG);
  for (long p : {25L, 480L, 940L}) addQrs(AnSignal[1], p, 150, 50);
  DetectQRS();
  ASSERT_EQ(ErrorFlag, 0);
  ASSERT_EQ(Cikl[1], 2);
  EXPECT_EQ(CycleMark[1][1], 0);
  EXPECT_EQ(CycleMark[1][2], 3);
  EXPECT_GT(HeartRate, 0);
  EXPECT_EQ(MinHeartRate, 0);
  EXPECT_EQ(MaxHeartRate, 0);  // not 15 (15000 / the start value 1000)
  EXPECT_EQ(MeanNormalRR, 0);
}
