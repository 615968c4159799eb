// The lead-complex steps of stage 1 on hand-made tables and drawn signals:
// the template selection, the cycle form check, the four-lead cross-check,
// the search for a missed complex, the missed-beat insertion and the
// re-delineation of a group cycle.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/qrs/CycleFormCheck.h"
#include "engine/qrs/CycleScreening.h"
#include "engine/qrs/FourLeadCrossCheck.h"
#include "engine/qrs/GroupCycleRedelineation.h"
#include "engine/qrs/LeadTemplates.h"
#include "engine/qrs/MissedBeatInsertion.h"
#include "engine/qrs/MissedComplex.h"
#include "tools/support/QrsFixtures.h"

using namespace qrstest;

namespace {

// Templates of a normal complex (setCycles) in every lead of the row.
void setTemplates() {
  for (int j = 1; j <= LeadsPerGroup; ++j) {
    const int l = LeadOrder[j];
    LeadSwing2[l] = 100;
    LeadRHeight3[l] = 80;
    LeadSDepth3[l] = 20;
    TemplateQrsWidth[l] = 30;
    TemplateRWidth[l] = 8;
    TemplateSWidth[l] = 6;
  }
  GroupQrsWidth = 30;
}

} // namespace

TEST(LeadTemplates, TheNarrowerPartOfTheCandidates) {
  // Candidates of widths 40, 35, 30, 25, 20 (cycles 1..5), all else equal:
  // the template is the most typical width of the positions searched.
  struct Case {
    int leads;
    long candidates;
    long width;  // of the template
    long count;  // QrsCount afterwards
  };
  const Case cases[] = {
      {2, 3, 35, 3},  // first = round(1.8) = 2: positions 2..3, equal sums keep the wider
      {2, 4, 30, 4},  // first = round(2.4) = 2: positions 2..4
      {2, 5, 25, 5},  // first = 3: positions 3..5
      {1, 3, 35, 3},  // n = round(2.7) = 3, first = round(1.5) = 2
      {1, 5, 30, 4},  // n = round(4.5) = 4, first = 2: positions 2..4
  };
  for (const Case& c : cases) {
    setUpRow(c.leads, 2500);
    setCycles(everyBeat(c.candidates));
    MeanRR[1] = 200;
    for (int l = 1; l <= c.leads; ++l)
      for (long k = 1; k <= c.candidates; ++k) QrsWidth[l][k] = 45 - 5 * k;
    SelectLeadTemplates(1);
    EXPECT_EQ(TemplateQrsWidth[1], c.width) << c.leads << " leads, " << c.candidates;
    EXPECT_EQ(QrsCount[1], c.count) << c.leads << " leads, " << c.candidates;
    EXPECT_EQ(LeadSwing2[1], 100);
    EXPECT_EQ(LeadRHeight3[1], 80);
    EXPECT_EQ(LeadSDepth3[1], 20);
    EXPECT_EQ(TemplateRWidth[1], 8);
    EXPECT_EQ(TemplateSWidth[1], 6);
  }
}

TEST(LeadTemplates, LeadsWithoutATemplate) {
  struct Case {
    std::string name;
    std::function<void()> change;
    long count;
    bool keeps;  // the lead keeps its previous template values
  };
  const Case cases[] = {
      {"two candidates (swing 15 or less and width 0 are none)",
       [] {
         for (long k = 1; k <= 3; ++k) QrsSwing[1][k] = 15;
         QrsWidth[1][4] = 0;
       },
       2, true},
      {"no candidate",
       [] {
         for (long k = 1; k <= 6; ++k) QrsSwing[1][k] = 10;
       },
       0, true},
      {"every candidate unusable",
       [] {
         for (long k = 1; k <= 6; ++k) LeadCycleSkip[1][k] = 1;
       },
       6, false},
  };
  for (const Case& c : cases) {
    setUpRow(2, 2500);
    setCycles(everyBeat(6));
    MeanRR[1] = 200;
    LeadSwing2[1] = 55;
    TemplateQrsWidth[1] = 33;
    TemplateRWidth[1] = 7;
    TemplateSWidth[1] = 5;
    c.change();
    SelectLeadTemplates(1);
    EXPECT_EQ(QrsCount[1], c.count) << c.name;
    EXPECT_EQ(LeadRHeight3[1], -32000) << c.name;
    EXPECT_EQ(LeadSDepth3[1], -32000) << c.name;
    EXPECT_EQ(LeadSwing2[1], c.keeps ? 55 : 0) << c.name;
    EXPECT_EQ(TemplateQrsWidth[1], c.keeps ? 33 : 0) << c.name;
    EXPECT_EQ(TemplateRWidth[1], 7) << c.name;
    EXPECT_EQ(TemplateSWidth[1], 5) << c.name;
  }
}

TEST(LeadTemplates, TheRhythmFilterAndTheSecondSearch) {
  // Every cycle follows a premature interval (150 of 200) except those after
  // an unknown interval, which pass the filter.
  for (const bool unknown : {false, true}) {
    setUpRow(2, 2500);
    setCycles(everyBeat(5));
    MeanRR[1] = 200;
    for (long k = 1; k <= 5; ++k) RR[1][k] = 150;
    if (unknown) RR[1][2] = 0;  // before cycle 3
    for (int l = 1; l <= 2; ++l)
      for (long k = 1; k <= 5; ++k) QrsWidth[l][k] = 45 - 5 * k;
    SelectLeadTemplates(1);
    // Cycle 3 is the only usable one of positions 3..5; without it the whole
    // list is searched again and cycle 1 (after the record start) is used.
    EXPECT_EQ(TemplateQrsWidth[1], unknown ? 30 : 40) << unknown;
  }
}

TEST(LeadTemplates, TheGroupQrsWidth) {
  struct Case {
    std::string name;
    std::vector<long> widths;  // template widths of the leads (no candidates: they stay)
    long group;
  };
  const Case cases[] = {
      {"the two narrowest of 12 leads left out", {80, 80, 90, 90, 90, 90, 120, 120, 120, 120, 120, 120}, 120},
      {"no lead with a template width", {0, 0, 0, 0}, 0},
      {"four leads leave out only the narrowest", {60, 90, 90, 120}, 90},
  };
  for (const Case& c : cases) {
    const int leads = static_cast<int>(c.widths.size());
    setUpRow(leads, 2500);
    setCycles(everyBeat(4));
    for (int l = 1; l <= leads; ++l) {
      TemplateQrsWidth[l] = c.widths[static_cast<std::size_t>(l - 1)];
      for (long k = 1; k <= 4; ++k) QrsSwing[l][k] = 10;
    }
    SelectLeadTemplates(1);
    EXPECT_EQ(GroupQrsWidth, c.group) << c.name;
    EXPECT_FLOAT_EQ(GroupQrsWidthScaled, static_cast<float>(c.group) / 250.0f) << c.name;
  }
}

TEST(LeadTemplates, ASingleLeadWithANewTemplateGivesTheHeldOutCyclesBack) {
  for (const int leads : {1, 2}) {
    setUpRow(leads, 2500);
    setCycles(everyBeat(8));
    MeanRR[1] = 200;
    CycleMark[1][8] = 4;
    SelectLeadTemplates(1);
    EXPECT_EQ(CycleMark[1][8], leads == 1 ? 0 : 4) << leads;
  }
}

TEST(CycleFormCheck, DeviatingCycles) {
  struct Case {
    std::string name;
    int leads;
    std::function<void()> change;  // of cycle 5
    int mark;
  };
  auto early = [] {
    RR[1][4] = 120;
    RR[1][5] = 280;
  };
  auto deviating = [](int l) {
    QrsSwing[l][5] = 250;
    QrsRHeight[l][5] = 200;
    QrsSDepth[l][5] = 50;
    QrsWidth[l][5] = 45;
  };
  const Case cases[] = {
      {"a normal cycle", 4, [] {}, 0},
      {"an early wide tall cycle", 4,
       [&] {
         early();
         for (int l = 1; l <= 4; ++l) deviating(l);
       },
       4},
      {"the same in a single lead", 1,
       [&] {
         early();
         deviating(1);
       },
       4},
      {"leads with lead marks of 4 take no part", 4,
       [&] {
         early();
         for (int l = 1; l <= 4; ++l) {
           deviating(l);
           QrsDriftMark[l][5] = 4;
         }
       },
       0},
      {"leads without an R vertex take no part", 1,
       [&] {
         early();
         deviating(1);
         QrsPeak[1][5] = 0;
       },
       0},
      {"twelve leads deviating in time", 12,
       [&] {
         early();
         for (int l = 1; l <= 12; ++l) deviating(l);
       },
       4},
  };
  for (const Case& c : cases) {
    setUpRow(c.leads, 2500);
    setCycles(everyBeat(10));
    setTemplates();
    GlobalMeanRR = 200;
    FormCheckPhase = 1;
    c.change();
    CheckCycleForm(1, 5);
    EXPECT_EQ(CycleMark[1][5], c.mark) << c.name;
    EXPECT_EQ(MarkedAny, c.mark == 4 ? 1 : 0) << c.name;
  }
}

TEST(CycleFormCheck, AfterTheIsolineSlopesASeverePrematureCycleIsMarked) {
  // Four leads; cycle 5 comes early in a short pair and is narrow (no
  // candidate for a held-out beat), but lead 1 swings three times its
  // template (severe): after the slopes (phase 2) lead 1 is marked 3 and the
  // cycle rejected, or held out once a cycle of the record was held out.
  struct Case {
    int phase, markedAny;
    int leadMark, cycleMark;
  };
  for (const Case& c : {Case{1, 0, 0, 0}, Case{2, 0, 3, 3}, Case{2, 1, 3, 4}}) {
    setUpRow(4, 2500);
    setCycles(everyBeat(10));
    setTemplates();
    GlobalMeanRR = 200;
    RR[1][4] = 100;
    RR[1][5] = 100;
    for (int l = 1; l <= 4; ++l) QrsWidth[l][5] = 20;
    QrsSwing[1][5] = 310;
    FormCheckPhase = c.phase;
    MarkedAny = c.markedAny;
    CheckCycleForm(1, 5);
    EXPECT_EQ(QrsDriftMark[1][5], c.leadMark) << c.phase << " " << c.markedAny;
    EXPECT_EQ(CycleMark[1][5], c.cycleMark) << c.phase << " " << c.markedAny;
    for (int l = 2; l <= 4; ++l) EXPECT_EQ(QrsDriftMark[l][5], 0) << c.phase << " " << c.markedAny;
  }
}

TEST(CycleFormCheck, InTheFourLeadLayoutALeadArtefactIsRejectedNotHeldOut) {
  // Leads aVL, aVF, V2, V5 (5, 6, 8, 11): an early deviating cycle (the pair
  // of intervals shorter than 1.5 x the mean) in which V5 shows no complex
  // while aVF and V2 show the same one.
  setUpRow(4, 2500);
  const int leads[4] = {5, 6, 8, 11};
  for (int j = 1; j <= 4; ++j) LeadOrder[j] = leads[j - 1];
  setCycles(everyBeat(10));
  setTemplates();
  GlobalMeanRR = 200;
  FormCheckPhase = 1;
  RR[1][4] = 120;
  RR[1][5] = 160;
  for (int l : {5, 6, 8}) {
    QrsSwing[l][5] = 250;
    QrsRHeight[l][5] = 200;
    QrsSDepth[l][5] = 50;
    QrsWidth[l][5] = 45;
  }
  QrsPeak[11][5] = 0;
  QrsSwing[11][5] = 0;
  CheckCycleForm(1, 5);
  EXPECT_EQ(CycleMark[1][5], 3);
  EXPECT_EQ(MarkedAny, 0);
}

TEST(FourLeadCrossCheck, TheCombinedLeads) {
  struct Case {
    std::string name;
    std::function<void()> change;
    int mark;
  };
  const Case cases[] = {
      {"V2 and aVF alike in height and depth", [] {}, 3},
      {"different heights, V2 - aVF flat", [] { QrsRHeight[8][3] = 120; }, 3},
      {"different heights, V2 - aVF not flat",
       [] {
         QrsRHeight[8][3] = 120;
         addQrs(AnSignal[8], 1000, 120, 40);
       },
       0},
      {"a window from 80 samples before the aVF R vertex",
       [] {
         QrsRHeight[8][3] = 120;
         QrsOnset[8][3] = 922;
       },
       3},
      {"a window from 81 samples before it",
       [] {
         QrsRHeight[8][3] = 120;
         QrsOnset[8][3] = 921;
       },
       0},
      {"a window shorter than 5 samples counts as flat",
       [] {
         QrsRHeight[8][3] = 120;
         addQrs(AnSignal[8], 1000, 120, 40);
         for (int l : {6, 8}) {
           QrsOnset[l][3] = 1000;
           QrsOffset[l][3] = 999;
         }
       },
       3},
      {"V5 without a complex anywhere and without a template is no suspect",
       [] {
         QrsPeak[11][2] = 0;
         QrsPeak[11][4] = 0;
         LeadSwing2[11] = 0;
         TemplateQrsWidth[11] = 0;
       },
       0},
      {"V5 suspect but V2 without a complex: the V2 check",
       [] {
         QrsPeak[11][3] = 1000;
         QrsSwing[11][3] = 20;
         QrsOnset[11][3] = 990;
         QrsOffset[11][3] = 1020;
         QrsPeak[8][3] = 0;
       },
       3},
  };
  for (const Case& c : cases) {
    setUpRow(4, 2500);
    const int leads[4] = {5, 6, 8, 11};
    for (int j = 1; j <= 4; ++j) LeadOrder[j] = leads[j - 1];
    setCycles(everyBeat(5, 600, 200));  // cycle 3 at 1000
    setTemplates();
    QrsPeak[11][3] = 0;
    QrsSwing[11][3] = 0;
    QrsOnset[11][3] = 0;
    QrsOffset[11][3] = 0;
    c.change();
    CrossCheckFourLeads(1, 3);
    EXPECT_EQ(CycleMark[1][3], c.mark) << c.name;
  }
  // A long window is cut at 100 samples; a step of 45 in the combination is
  // flat there only when the aVF complex swings more than 200.
  for (const int swing6 : {200, 201}) {
    setUpRow(4, 2500);
    const int leads[4] = {5, 6, 8, 11};
    for (int j = 1; j <= 4; ++j) LeadOrder[j] = leads[j - 1];
    setCycles(everyBeat(5, 600, 200));
    setTemplates();
    QrsPeak[11][3] = 0;
    QrsSwing[11][3] = 0;
    QrsRHeight[8][3] = 120;
    QrsSwing[6][3] = swing6;
    QrsOnset[8][3] = 950;
    QrsOffset[8][3] = 1100;
    for (long i = 1000; i <= 1200; ++i) AnSignal[8][i] = 45;
    CrossCheckFourLeads(1, 3);
    EXPECT_EQ(CycleMark[1][3], swing6 > 200 ? 3 : 0) << swing6;
  }
}

TEST(MissedComplex, TheCandidateOfAPause) {
  struct Case {
    std::string name;
    std::function<void()> draw;
    int mode;
    double level;  // the lead's template swing
    long rVertex;  // of the candidate, 0 = none
  };
  const Case cases[] = {
      {"no fall of 8 over 5 samples",
       [] {
         addPolyline(LeadWorkBuf, {{880, 0}, {900, 6}, {905, 0}});
       },
       0, 140, 0},
      {"a step of 700 is skipped",
       [] {
         for (long i = 901; i <= 1300; ++i) LeadWorkBuf[i] = -700;
       },
       0, 140, 0},
      {"a step of 600 is a stepped descent of one sample",
       [] {
         for (long i = 901; i <= 1300; ++i) LeadWorkBuf[i] = -600;
       },
       0, 140, 0},
      {"a complex falling 600 over 5 samples",
       [] {
         addPolyline(LeadWorkBuf, {{895, 0}, {900, 300}, {905, -300}, {910, 0}});
       },
       0, 140, 900},
      {"a complex", [] { addQrs(LeadWorkBuf, 900, 100, 40); }, 0, 140, 900},
      {"of two equal complexes the earlier",
       [] {
         addQrs(LeadWorkBuf, 800, 100, 40);
         addQrs(LeadWorkBuf, 1000, 100, 40);
       },
       0, 140, 800},
      {"of two the steeper",
       [] {
         addQrs(LeadWorkBuf, 800, 100, 40);
         addQrs(LeadWorkBuf, 1000, 130, 40);
       },
       0, 140, 1000},
      {"a stepped wave close to the previous R vertex",
       [] {
         addPolyline(LeadWorkBuf, {{592, 0}, {600, 75}, {606, -75}, {612, -90}, {1300, -90}});
       },
       0, 200, 0},
      {"the same wave farther from it",
       [] {
         addPolyline(LeadWorkBuf, {{692, 0}, {700, 75}, {706, -75}, {712, -90}, {1300, -90}});
       },
       0, 200, 700},
      {"a stepped wave with a descent of 3 samples",
       [] {
         addPolyline(LeadWorkBuf, {{692, 0}, {700, 75}, {703, -150}, {709, -90}, {1300, -90}});
       },
       0, 140, 0},
      {"a small slow wave: rejected",
       [] {
         addPolyline(LeadWorkBuf, {{870, 0}, {900, 20}, {915, -20}, {940, 0}});
       },
       0, 100, 0},
      {"accepted in the narrow second search",
       [] {
         addPolyline(LeadWorkBuf, {{870, 0}, {900, 20}, {915, -20}, {940, 0}});
       },
       2, 100, 900},
  };
  for (const Case& c : cases) {
    setUpRow(1, 2500);
    for (long i = 1; i <= MaxSamples; ++i) LeadWorkBuf[i] = 0;
    c.draw();
    QrsPeak[1][1] = 500;
    QrsOffset[1][1] = 520;
    TemplateQrsWidth[1] = 12;
    SearchLevel = static_cast<int>(c.level);
    ClearCandidate(1);
    SearchStart = 575;
    ScanEnd = 1200;
    FindMissedComplex(c.mode, 1, 2);
    EXPECT_EQ(CandidateRVertex[1], c.rVertex) << c.name;
    if (c.rVertex > 0) {
      EXPECT_GT(CandidateSwing[1], 0) << c.name;
      EXPECT_LE(CandidateQrsOnset[1], CandidateRVertex[1]) << c.name;
      EXPECT_GT(CandidateSBottom[1], CandidateRVertex[1]) << c.name;
      EXPECT_GE(CandidateQrsEnd[1], CandidateSBottom[1]) << c.name;
      EXPECT_EQ(CandidateWidth[1], CandidateQrsEnd[1] - CandidateQrsOnset[1]) << c.name;
    }
  }
}

TEST(MissedBeatInsertion, EnoughLeadsMustAgree) {
  // Cycles at 500 and 1300 with a pause coded 6; a complex at 900 drawn in
  // some leads. Four leads need one lead agreeing with another, twelve two;
  // in a group of two leads a complex one lead shows alone is no beat.
  struct Case {
    std::string name;
    int leads;
    int showing;  // leads 1..showing show the complex
    long meanRR;
    bool inserted;
  };
  const Case cases[] = {
      {"four leads, two show it", 4, 2, 400, true},
      {"four leads, one shows it", 4, 1, 400, false},
      {"twelve leads, two show it", 12, 2, 400, false},
      {"twelve leads, three show it", 12, 3, 400, true},
      {"two leads, both show it", 2, 2, 400, true},
      {"two leads, one shows it", 2, 1, 400, false},
      {"a pause not longer than 1.5 x the mean is not searched", 4, 4, 520, false},
  };
  for (const Case& c : cases) {
    setUpRow(c.leads, 2500);
    setCycles({500, 1300});
    setTemplates();
    for (int l = 1; l <= c.leads; ++l) {
      LeadSwing2[l] = 140;
      TemplateQrsWidth[l] = 12;
      addQrs(AnSignal[l], 500, 100, 40);
      addQrs(AnSignal[l], 1300, 100, 40);
      if (l <= c.showing) addQrs(AnSignal[l], 900, 100, 40);
    }
    GlobalMeanRR = c.meanRR;
    X6[1][1] = 490;
    X6[1][2] = 1290;
    CycleQrsEnd[1][1] = 520;
    CycleQrsEnd[1][2] = 1320;
    RR[1][1] = 800;
    RhythmCode[1][2] = 6;
    InsertMissedBeats(1);
    ASSERT_EQ(Cikl[1], c.inserted ? 3 : 2) << c.name;
    if (!c.inserted) continue;
    EXPECT_EQ(CycleMark[1][2], 4) << c.name;
    EXPECT_EQ(RhythmCode[1][3], 0) << c.name;
    EXPECT_EQ(QrsPeak[1][3], 1300) << c.name;
    EXPECT_GT(X6[1][2], 880) << c.name;
    EXPECT_LT(X6[1][2], 900) << c.name;
    EXPECT_EQ(RR[1][1] + RR[1][2], 800) << c.name;
    for (int l = 1; l <= c.leads; ++l) {
      if (l <= c.showing) {
        EXPECT_EQ(QrsPeak[l][2], 900) << c.name << " lead " << l;
      } else {
        EXPECT_EQ(QrsPeak[l][2], 0) << c.name << " lead " << l;  // nothing near the agreed position
      }
    }
  }
}

TEST(GroupCycleRedelineation, TheLevelOffsetMarksADisturbedComplex) {
  // Five leads (no reconciliation): a complex that ends far below where it
  // starts is marked 5 and a held-out cycle is given back; a complex that
  // returns to its level takes a mark 5 back.
  for (const bool stepped : {true, false}) {
    setUpRow(5, 2500);
    setCycles({600, 1000, 1400});
    setTemplates();
    GlobalMeanRR = 400;
    for (int l = 1; l <= 5; ++l) {
      for (long p : {600L, 1000L, 1400L}) addQrs(AnSignal[l], p, 100, 40);
      if (stepped)
        for (long i = 1008; i <= 1390; ++i) AnSignal[l][i] = static_cast<int>(AnSignal[l][i] - 150);
      X6[1][2] = 990;
      QrsDriftMark[l][2] = stepped ? 0 : 5;
    }
    CycleQrsEnd[1][2] = 1015;
    CycleMark[1][2] = 4;
    RedelineateGroupCycle(1, 2);
    for (int l = 1; l <= 5; ++l) EXPECT_EQ(QrsDriftMark[l][2], stepped ? 5 : 0) << stepped << " lead " << l;
    EXPECT_EQ(CycleMark[1][2], stepped ? 0 : 4) << stepped;
    EXPECT_EQ(QrsPeak[1][2], 1000);
  }
}

TEST(GroupCycleRedelineation, ASingleLeadMeasuresItsWidthToTheEndOfTheSlope) {
  // One lead: a complex whose return flattens out; the stored QRS end and
  // the width may differ (the width ends where the signal stops moving).
  setUpRow(1, 2500);
  setCycles({600, 1000, 1400});
  setTemplates();
  GlobalMeanRR = 400;
  for (long p : {600L, 1000L, 1400L})
    addPolyline(AnSignal[1], {{p - 6, 0}, {p, 100}, {p + 6, -60}, {p + 10, -10}, {p + 24, -2}, {p + 40, 0}});
  X6[1][2] = 992;
  CycleQrsEnd[1][2] = 1030;
  RedelineateGroupCycle(1, 2);
  EXPECT_EQ(QrsPeak[1][2], 1000);
  EXPECT_EQ(QrsTrough[1][2], 1006);
  EXPECT_GT(QrsWidth[1][2], 0);
  EXPECT_LE(QrsWidth[1][2], QrsOffset[1][2] - QrsOnset[1][2]);
  EXPECT_EQ(QrsRHeight[1][2] + QrsSDepth[1][2], QrsSwing[1][2]);
  EXPECT_GT(QrsRWidth[1][2], 0);
  EXPECT_GT(QrsSWidth[1][2], 0);
}

TEST(GroupCycleRedelineation, EachGroupUsesItsOwnCycleCount) {
  // Two groups of four leads; group 2 has more cycles than group 1. Its
  // cycle 3 is followed by an onset far below it: the slope to the next
  // onset is measured with group 2's count and marks the lead complexes 5.
  setUpRow(4, 2500);
  GroupCount = 2;
  for (int i = 1; i <= 8; ++i) LeadOrder[i] = i;
  setCycles({600, 1000});  // group 1: leads 1..4, two cycles
  for (int l = 5; l <= 8; ++l) {
    for (long k = 1; k <= 4; ++k) {
      const long p = 200 + 400 * k;
      QrsOnset[l][k] = p - 10;
      RStart[l][k] = p - 9;
      QrsPeak[l][k] = p;
      QrsTrough[l][k] = p + 8;
      QrsOffset[l][k] = p + 20;
      QrsSwing[l][k] = 140;
      QrsRHeight[l][k] = 100;
      QrsSDepth[l][k] = 40;
      QrsWidth[l][k] = 12;
      addQrs(AnSignal[l], p, 100, 40);
    }
    for (long i = 1500; i <= 2500; ++i) AnSignal[l][i] = static_cast<int>(AnSignal[l][i] - 300);
    TemplateQrsWidth[l] = 12;
    LeadSwing2[l] = 140;
  }
  Cikl[2] = 4;
  GlobalMeanRR = 400;
  X6[2][3] = 1390;
  CycleQrsEnd[2][3] = 1415;
  RR[2][3] = 400;
  RedelineateGroupCycle(2, 3);
  for (int l = 5; l <= 8; ++l) EXPECT_EQ(QrsDriftMark[l][3], 5) << l;
}

TEST(Stage1Edges, TheLastCycleOfAFullGroupReadsNoCycleBeyondTheTables) {
  // 300 cycles in one lead (49 samples apart): the re-delineation and the
  // single-lead screening of cycle 300, and the four-lead cross-check of
  // cycle 300, treat the missing cycle 301 as absent.
  setUpRow(1, 15000);
  setCycles(everyBeat(300, 60, 49));
  setTemplates();
  ScanEnd = SampleCount - 4;
  GlobalMeanRR = 49;
  MeanRR[1] = 49;
  for (long p : everyBeat(300, 60, 49)) addQrs(AnSignal[1], p, 100, 40);
  for (long i = 14700; i <= 15000; ++i)
    AnSignal[1][i] = static_cast<int>(AnSignal[1][i] + 60);  // a drift into cycle 300
  X6[1][300] = QrsOnset[1][300];
  CycleQrsEnd[1][300] = QrsOffset[1][300];
  EXPECT_NO_THROW(RedelineateGroupCycle(1, 300));
  CycleMark[1][300] = 4;
  QrsPeak[1][299] = 0;  // a held-out cycle without an R vertex has no swing window
  CycleMark[1][299] = 4;
  EXPECT_NO_THROW(ScreenFinalCycles(1));

  setUpRow(4, 15000);
  const int leads[4] = {5, 6, 8, 11};
  for (int j = 1; j <= 4; ++j) LeadOrder[j] = leads[j - 1];
  setCycles(everyBeat(300, 60, 49));
  setTemplates();
  QrsPeak[11][300] = 0;
  QrsSwing[11][300] = 0;
  EXPECT_NO_THROW(CrossCheckFourLeads(1, 300));
  EXPECT_EQ(CycleMark[1][300], 3);  // aVF and V2 alike
}
