// The extrasystole patterns: how the ventricular (classes 4, 10), aberrant
// (5) and supraventricular (1) premature beats occur, in Tp0 columns 17 to
// 30.
#include <gtest/gtest.h>

#include "engine/rhythm/RhythmAnalysis.h"
#include "tests/rhythm/RhythmStateFixture.h"

using namespace rhythmtest;

namespace {

void Group(std::initializer_list<int> classes, std::vector<int> rr = Every(200)) {
  FreshRecord();
  GlobalMeanRR = 200;
  MeanRR[1] = 200;
  MeanNormalRR = 200;
  QtNormLimit = 100;
  Cycles(1, classes, std::move(rr));
}

} // namespace

TEST(AnalyseVentricularExtrasystoles, PatternLevel) {
  struct Case {
    std::initializer_list<int> classes;
    int level;
  };
  const Case cases[] = {
      {{0, 4, 0, 0, 4, 0, 0, 4}, 3},           // trigeminy twice
      {{0, 4, 0, 4, 0, 4}, 4},                 // bigeminy
      {{0, 4, 0, 4, 0, 4, 4, 0}, 5},           // a couplet wins over bigeminy
      {{0, 4, 0, 0, 0, 4, 0, 0, 0, 4, 0}, 6},  // frequent isolated beats
      {{0, 0, 4, 0, 0}, 2},                    // one beat
  };
  for (const Case& k : cases) {
    Group(k.classes);
    AnalyseVentricularExtrasystoles();
    EXPECT_EQ(tpr.Tp0[Tp0ZhelE], k.level);
  }
}

// The group's pattern level is kept (VentricularLevel) beside the record's
// level: a group of class-10 beats alone has none, yet the record reports
// its beats.
TEST(AnalyseVentricularExtrasystoles, PatternLevelOfTheGroupIsKept) {
  struct Case {
    const char* name;
    std::initializer_list<int> classes;
    int record, group;
  };
  const Case cases[] = {
      {"trigeminy", {0, 4, 0, 0, 4, 0, 0, 4}, 3, 3},
      {"bigeminy", {0, 4, 0, 4, 0, 4}, 4, 4},
      {"a couplet", {0, 4, 0, 4, 0, 4, 4, 0}, 5, 5},
      {"frequent isolated beats", {0, 4, 0, 0, 0, 4, 0, 0, 0, 4, 0}, 6, 6},
      {"one beat", {0, 0, 4, 0, 0}, 2, 2},
      {"frequent isolated beats of class 10", {0, 10, 0, 0, 0, 10, 0, 0, 0, 10, 0}, 6, 0},
      {"one beat of class 10", {0, 0, 10, 0, 0}, 2, 0},
      {"bigeminy of class 10", {0, 10, 0, 10, 0, 10}, 4, 4},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Group(k.classes);
    AnalyseVentricularExtrasystoles();
    EXPECT_EQ(tpr.Tp0[Tp0ZhelE], k.record);
    EXPECT_EQ(MarkedAny, k.group);
  }
}

// Coupling intervals that differ (spread 25 and 40) and scatter around their
// mean (more than 14 samples off it): scattering (3) in a bigeminy, which
// the pattern level tells; a trigeminy keeps "differing" (2). The gaps
// between the ectopic beats are no multiples of one, so no parasystole.
TEST(AnalyseVentricularExtrasystoles, ScatteredCouplingInABigeminy) {
  struct Case {
    const char* name;
    std::initializer_list<int> classes;
    std::vector<int> rr;
    int coupling;
  };
  const Case cases[] = {
      {"bigeminy, coupling 120 and 145 around a mean of 130",
       {0, 4, 0, 4, 0, 4, 0, 4, 0, 4, 0},
       {200, 120, 280, 145, 255, 120, 280, 145, 255, 120, 280},
       3},
      {"trigeminy, coupling 110 and 150 around a mean of 130",
       {0, 4, 0, 0, 4, 0, 0, 4, 0, 0, 4, 0},
       {200, 110, 290, 200, 150, 250, 200, 110, 290, 200, 150, 250},
       2},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Group(k.classes, k.rr);
    AnalyseVentricularExtrasystoles();
    EXPECT_EQ(tpr.Tp0[Tp0Zhp_t], k.coupling);
  }
}

TEST(AnalyseVentricularExtrasystoles, CouplingIntervals) {
  // Coupling intervals 100, 104 and 110: close; 100 and 125: differing.
  Group({0, 4, 0, 0, 4, 0, 0, 4, 0}, {200, 100, 300, 200, 104, 296, 200, 110, 290});
  AnalyseVentricularExtrasystoles();
  EXPECT_NE(tpr.Tp0[Tp0Zhp_t], 2);
  Group({0, 4, 0, 0, 4, 0}, {200, 100, 300, 200, 125, 275});
  AnalyseVentricularExtrasystoles();
  EXPECT_EQ(tpr.Tp0[Tp0Zhp_t], 2);
}

// In fibrillation a single premature beat whose coupling interval is no
// shorter than the fastest conducted beats and whose following interval is
// short cannot be told from them (coupling 2). A beat that ends the record
// has no following interval: none is counted, so it is not taken for one.
TEST(AnalyseVentricularExtrasystoles, CouplingInFibrillationNeedsAFollowingInterval) {
  struct Case {
    const char* name;
    int after;
    bool told;
  };
  for (const Case& k : {Case{"followed by 200", 200, false}, Case{"no interval after it", 0, true}}) {
    SCOPED_TRACE(k.name);
    Group({0, 0, 0, 0, 4}, {200, 180, 220, 160, 170});
    CycleRR(1, 6) = k.after;
    RhythmFlags[9] = 1;
    AnalyseVentricularExtrasystoles();
    EXPECT_EQ(tpr.Tp0[Tp0Zhp_t] == 2, !k.told);
  }
}

TEST(AnalyseVentricularExtrasystoles, Parasystole) {
  // Ectopic beats (class 10) 250, 250 and 510 samples apart: multiples of
  // one interval; with a third gap of 275 the pattern breaks.
  Group({0, 10, 0, 10, 0, 10, 0, 0, 10, 0}, {200, 100, 150, 100, 150, 100, 160, 180, 170, 200});
  AnalyseVentricularExtrasystoles();
  EXPECT_EQ(tpr.Tp0[Tp0Zhp_t], 4);
  Group({0, 10, 0, 10, 0, 10, 0, 0, 10, 0}, {200, 100, 150, 100, 150, 100, 55, 50, 170, 200});
  AnalyseVentricularExtrasystoles();
  EXPECT_EQ(tpr.Tp0[Tp0Zhp_t], 3);
}

TEST(AnalyseVentricularExtrasystoles, EarlyAndInterpolatedBeats) {
  // A beat within the QT of the one before (100 samples after it) that does
  // not disturb the basic rhythm (100 + 100 = MeanCycleRR): interpolated.
  Group({0, 0, 4, 0, 0}, {200, 200, 100, 100, 200});
  AnalyseVentricularExtrasystoles();
  EXPECT_EQ(tpr.Tp0[Tp0Zhran], 4);
  // A class-10 beat is never tested for it.
  Group({0, 0, 10, 0, 0}, {200, 200, 100, 100, 200});
  AnalyseVentricularExtrasystoles();
  EXPECT_EQ(tpr.Tp0[Tp0Zhran], 0);
  // A beat after a long pause is an escape.
  Group({0, 0, 4, 0, 0}, {200, 200, 300, 200, 200});
  AnalyseVentricularExtrasystoles();
  EXPECT_EQ(tpr.Tp0[Tp0VyskZh], 2);
}

TEST(AnalyseAberrantExtrasystoles, PatternsAndEarlyBeats) {
  // 0 5 0 1 0: bigeminy from a single occurrence.
  Group({0, 5, 0, 1, 0});
  AnalyseAberrantExtrasystoles();
  EXPECT_EQ(tpr.Tp0[Tp0Aber], 4);
  // A pair of class-1 beats without a class-5 beat is no pair.
  Group({0, 1, 1, 0, 0, 5, 0});
  AnalyseAberrantExtrasystoles();
  EXPECT_EQ(tpr.Tp0[Tp0Aber], 2);
  // An aberrant beat 100 samples after its predecessor with NormalRR 125.
  Group({0, 0, 5, 0}, {125, 125, 100, 150});
  GlobalMeanRR = 125;
  AnalyseAberrantExtrasystoles();
  EXPECT_EQ(tpr.Tp0[Tp0Aran], 3);
}

TEST(AnalyseSupraventricularExtrasystoles, PatternsAndCoupling) {
  Group({1, 0, 1, 0});
  AnalyseSupraventricularExtrasystoles();
  EXPECT_EQ(tpr.Tp0[Tp0NadE], 4);  // one 1 0 1 is bigeminy
  Group({0, 1, 0, 0, 1, 0});
  AnalyseSupraventricularExtrasystoles();
  EXPECT_EQ(tpr.Tp0[Tp0NadE], 2);  // trigeminy needs two occurrences
  Group({0, 1, 0, 0, 1, 0, 0, 1, 0});
  AnalyseSupraventricularExtrasystoles();
  EXPECT_EQ(tpr.Tp0[Tp0NadE], 3);
  Group({1, 1, 0, 0});
  AnalyseSupraventricularExtrasystoles();
  EXPECT_EQ(tpr.Tp0[Tp0NadE], 2);  // the pair test starts at cycle 3
  // Coupling 90 and 112: with NormalRR 150 the spread of 22 differs, with
  // 250 it does not.
  Group({0, 1, 0, 0, 1, 0}, {150, 90, 210, 150, 112, 188});
  GlobalMeanRR = 150;
  AnalyseSupraventricularExtrasystoles();
  EXPECT_EQ(tpr.Tp0[Tp0Np_t], 2);
  Group({0, 1, 0, 0, 1, 0}, {150, 90, 210, 150, 112, 188});
  GlobalMeanRR = 250;
  AnalyseSupraventricularExtrasystoles();
  EXPECT_EQ(tpr.Tp0[Tp0Np_t], 0);
}
