// The ectopic-beat steps on the group cycles: the classification of the
// ventricular premature beats, aberrant beats, the supraventricular and the
// ventricular episodes, and the form unification.
#include <gtest/gtest.h>

#include "engine/rhythm/RhythmAnalysis.h"
#include "tests/rhythm/RhythmStateFixture.h"

using namespace rhythmtest;

namespace {

std::vector<int> Classes(int g = 1) {
  std::vector<int> v;
  for (int c = 1; c <= Cikl[g]; ++c) v.push_back(CycleMark[g][c]);
  return v;
}

void Normal(int rr) {
  GlobalMeanRR = rr;
  MeanRR[1] = rr;
}

} // namespace

TEST(ClassifyVentricularBeats, PrematureBeatsKeepTheirClass) {
  struct Case {
    int before, after, expected;
  };
  // NormalRR 200: 100 ms early; 60 ms early followed by a long interval (no
  // notched leads); not premature (the PQ then decides: none -> class 11).
  for (const Case k : {Case{175, 225, 4}, Case{185, 240, 4}, Case{195, 200, 11}}) {
    FreshRecord();
    Normal(200);
    Cycles(1, {0, 4, 0}, {200, k.before, k.after});
    ClassifyVentricularBeats();
    EXPECT_EQ(CycleMark[1][2], k.expected) << k.before << "/" << k.after;
    EXPECT_EQ(MarkedAny, k.expected == 4 ? 2 : 0);
  }
}

TEST(ClassifyVentricularBeats, PQFormAndEscape) {
  FreshRecord();
  Normal(200);
  dpq0 = 0.16f;
  Cycles(1, {0, 4, 0}, {200, 195, 200});
  Dpq[1][2] = 0.10f;  // shortened PQ
  ClassifyVentricularBeats();
  EXPECT_EQ(CycleMark[1][2], 10);
  EXPECT_EQ(MarkedAny, 2);

  Cycles(1, {0, 4, 0}, {200, 195, 200});
  FormUnchanged[1][2] = 1;
  ClassifyVentricularBeats();
  EXPECT_EQ(CycleMark[1][2], 0);

  // After 1.5 normal intervals (c >= 3): an escape, Tp0[Tp0VyskZh] 2, or 4 beyond
  // 1.85 group intervals.
  Cycles(1, {0, 0, 4, 0}, {200, 200, 300, 200});
  ClassifyVentricularBeats();
  EXPECT_EQ(CycleMark[1][3], 4);
  EXPECT_EQ(tpr.Tp0[Tp0VyskZh], 2);
  MeanRR[1] = 150;
  ClassifyVentricularBeats();
  EXPECT_EQ(tpr.Tp0[Tp0VyskZh], 4);
}

TEST(ClassifyVentricularBeats, OneDominantPatternClass) {
  FreshRecord();
  Normal(200);
  Cycles(1, {0, 7, 0, 7, 0, 7, 0, 8, 0}, Every(200));
  ClassifyVentricularBeats();
  EXPECT_EQ(Classes(), (std::vector<int>{0, 7, 0, 7, 0, 7, 0, 7, 0}));
  Cycles(1, {0, 7, 0, 7, 0, 8, 0, 8, 0}, Every(200));
  ClassifyVentricularBeats();
  EXPECT_EQ(Classes(), (std::vector<int>{0, 4, 0, 4, 0, 4, 0, 4, 0}));
  Cycles(1, {0, 10, 0, 10, 0}, Every(200));
  ClassifyVentricularBeats();
  EXPECT_EQ(Classes(), (std::vector<int>{0, 10, 0, 10, 0}));
  EXPECT_EQ(MarkedAny, 2);
}

TEST(DetectAberrantBeats, APrematurePHiddenInThePrecedingT) {
  auto setUp = [](int deformedLeads, int before) {
    FreshRecord();
    Normal(200);
    QtNormLimit = 100;
    Cycles(1, {before, 4, 0, 0, 4, 0}, {200, 160, 240, 200, 200, 200});
    CycleTEnd[1][1] = X6[1][2] - 10;
    for (int L = 1; L <= deformedLeads; ++L) {
      tpr.Tc[L][TcTPlus] = 2;
      WaveParams[L][1][13] = 4.5f;  // 2.5 mm taller than the lead's T+
    }
  };
  setUp(2, 0);
  DetectAberrantBeats(1);
  EXPECT_EQ(CycleMark[1][2], 5);
  EXPECT_EQ(tpr.Tp0[Tp0Aran], 3);
  EXPECT_EQ(AberrantLevel, 2);
  // One lead is not enough in a group of twelve; nor is any lead after an
  // unusable cycle.
  setUp(1, 0);
  DetectAberrantBeats(1);
  EXPECT_EQ(CycleMark[1][2], 4);
  setUp(2, 3);
  DetectAberrantBeats(1);
  EXPECT_EQ(CycleMark[1][2], 4);
  // Mode 0 takes back an aberrant beat that matches the group's first
  // ventricular beat with a preceding interval above 80.
  setUp(2, 0);
  DetectAberrantBeats(0);
  EXPECT_EQ(CycleMark[1][2], 4);
  EXPECT_EQ(AberrantRecheck, 1);
}

TEST(AnalyseSupraventricularEpisode, TheLongestRunOfThreeOrMore) {
  FreshRecord();
  Normal(200);
  Cycles(1, {0, 1, 1, 4, 1, 0, 0}, {200, 200, 100, 125, 200, 200, 200});
  AnalyseSupraventricularEpisode();
  // Classes 1, 1, 4, 1: a run of three from cycle 2, the class-4 cycle in
  // it; the episode covers cycles 2..4, the last class-1 cycle stays.
  EXPECT_EQ(CycleMark[1][2], 2);
  EXPECT_EQ(CycleMark[1][3], 2);
  EXPECT_EQ(CycleMark[1][5], 1);
  // Intervals 100 and 125: mean 112 (112.5 to the even), rates 134, 120, 150.
  EXPECT_EQ(tpr.Tc[0][TcEpChSS], 134);
  EXPECT_EQ(tpr.Tc[1][TcEpChSS], 120);
  EXPECT_EQ(tpr.Tc[2][TcEpChSS], 150);
  EXPECT_EQ(EpisodeKind[3], 1);

  // Two beats are no episode.
  FreshRecord();
  Normal(200);
  Cycles(1, {0, 1, 1, 0}, Every(150));
  AnalyseSupraventricularEpisode();
  EXPECT_EQ(Classes(), (std::vector<int>{0, 1, 1, 0}));
  EXPECT_EQ(EpisodeKind[3] + EpisodeKind[4] + EpisodeKind[5], 0);
}

TEST(AnalyseSupraventricularEpisode, ALongRunSumsItsIntervalsWide) {
  // 300 supraventricular beats 110 samples apart: 299 intervals add up to
  // 32,890, beyond 16 bits.
  FreshRecord(12, 15000);
  Normal(200);
  Cikl[1] = 300;
  for (int c = 1; c <= 300; ++c) {
    CycleMark[1][c] = 1;
    CycleRR(1, c) = 110;
  }
  AnalyseSupraventricularEpisode();
  EXPECT_EQ(tpr.Tc[0][TcEpChSS], 136);
  EXPECT_EQ(CycleMark[1][300], 2);
}

TEST(AnalyseVentricularEpisodes, RunsOfThreeOrMore) {
  // Four class-4 cycles at the end of the group; intervals 90, 95, 100:
  // reference interval 95, rate 158.
  FreshRecord();
  Normal(200);
  Cycles(1, {0, 0, 4, 4, 4, 4}, {200, 200, 200, 90, 95, 100});
  AnalyseVentricularEpisodes();
  EXPECT_EQ(RunRefRR, 95);
  EXPECT_EQ(tpr.Tc[0][TcEpChSS], 158);
  EXPECT_EQ(EpisodeKind[6], 1);
  EXPECT_EQ(Classes(), (std::vector<int>{0, 0, 6, 6, 6, 6}));
  // The rate only rises.
  Cycles(1, {0, 0, 4, 4, 4, 4}, {200, 200, 200, 90, 95, 100});
  tpr.Tc[0][TcEpChSS] = 200;
  AnalyseVentricularEpisodes();
  EXPECT_EQ(tpr.Tc[0][TcEpChSS], 200);
  // A class-3 cycle splits the run: no episode.
  FreshRecord();
  Normal(200);
  Cycles(1, {4, 4, 3, 4, 4, 0}, Every(100));
  AnalyseVentricularEpisodes();
  EXPECT_EQ(Classes(), (std::vector<int>{4, 4, 3, 4, 4, 0}));
  EXPECT_EQ(tpr.Tc[0][TcEpChSS], 0);
}

TEST(AnalyseVentricularEpisodes, TheReferenceTOfALongRunIsAMean) {
  // One lead, 300 ectopic cycles 50 samples apart, each with a T of 200
  // units: the sum of 60,000 does not fit 16 bits, the mean does.
  FreshRecord(1, 15000);
  Normal(200);
  QtNormLimit = 40;
  Cikl[1] = 300;
  for (int c = 1; c <= 300; ++c) {
    CycleMark[1][c] = 4;
    CycleRR(1, c) = 50;
    const long onset = 50 * c;
    QrsOnset[1][c] = onset;
    QrsTrough[1][c] = onset + 5;
    QrsOffset[1][c] = onset + 10;
    QrsPeak[1][c] = onset + 3;
    for (long i = onset + 20; i <= onset + 35; ++i) AnSignal[1][i] = 200;
  }
  AnalyseVentricularEpisodes();
  EXPECT_EQ(TReference[1], 200);
  EXPECT_EQ(EpisodeKind[6], 1);
}

TEST(AnalyseVentricularEpisodes, ARunOfAGroupTakesTheRecordsPatternKind) {
  // Two groups of six leads. Group 1 is one ventricular run of 300 beats
  // 110 samples apart (kind 6); the record also has an episode of kind 7.
  // The run's mean interval (300 intervals, 33,000 samples: beyond 16 bits)
  // against 0.7 of the group's interval decides: a run not faster than that
  // takes kind 7, a faster one keeps its class.
  struct Case {
    int groupRR, cls;
  };
  for (const Case k : {Case{150, 7}, Case{200, 6}}) {
    FreshRecord(12, 15000);
    LeadsPerGroup = 6;
    SetLeadOrder();
    ResetAnalysisState();
    ASSERT_EQ(GroupCount, 2);
    GlobalMeanRR = k.groupRR;
    MeanRR[1] = k.groupRR;
    Cikl[1] = 300;
    for (int c = 1; c <= 301; ++c) CycleRR(1, c) = 110;
    for (int c = 1; c <= 300; ++c) CycleMark[1][c] = 4;
    EpisodeKind[7] = 1;
    AnalyseVentricularEpisodes();
    EXPECT_EQ(EpisodeKind[6], 1);
    EXPECT_EQ(CycleMark[1][1], k.cls) << k.groupRR;
    EXPECT_EQ(CycleMark[1][300], k.cls) << k.groupRR;
  }
}

TEST(UnifyEctopicForms, TheDominantPatternClass) {
  FreshRecord();
  Normal(200);
  Cycles(1, {0, 7, 0, 7, 0, 8, 0}, Every(200));
  UnifyEctopicForms();
  EXPECT_EQ(Classes(), (std::vector<int>{0, 7, 0, 7, 0, 7, 0}));
  // Equal counts of 8 and 9: 9 is dominant and spreads to the matching
  // ectopic beats.
  Cycles(1, {0, 8, 0, 8, 0, 9, 0, 9, 0, 4, 0}, Every(200));
  UnifyEctopicForms();
  EXPECT_EQ(Classes(), (std::vector<int>{0, 9, 0, 9, 0, 9, 0, 9, 0, 9, 0}));
  // One class-9 beat among five class-4 beats matches them: class 4.
  Cycles(1, {4, 0, 4, 0, 4, 0, 4, 0, 4, 0, 9, 0}, Every(200));
  UnifyEctopicForms();
  EXPECT_EQ(CycleMark[1][11], 4);
}

TEST(UnifyEctopicForms, AReferenceBeatIsComparedWithItsOwnT) {
  // A class-9 beat and a class-4 beat of the same form, both with a T of 25
  // units in every lead; TReference holds what an earlier comparison left
  // (500). Compared with the class-4 beat's own T, the class-9 beat matches
  // and returns to class 4; TReference keeps its value.
  FreshRecord(3);
  Normal(200);
  QtNormLimit = 100;
  Cycles(1, {0, 4, 0, 4, 0, 4, 0, 9, 0}, Every(200));
  for (int c : {2, 4, 6, 8})
    for (int L = 1; L <= 3; ++L) {
      const long onset = X6[1][c];
      QrsOnset[L][c] = onset;
      QrsTrough[L][c] = onset + 5;
      QrsOffset[L][c] = onset + 10;
      QrsPeak[L][c] = onset + 3;
      for (long i = onset + 30; i <= onset + 50; ++i) AnSignal[L][i] = 25;
    }
  for (int L = 1; L <= 3; ++L) TReference[L] = 500;
  UnifyEctopicForms();
  EXPECT_EQ(CycleMark[1][8], 4);
  EXPECT_EQ(TReference[1], 500);
}

TEST(AnalyseSupraventricularEpisode, DeviationsFromTheRunsOwnMeanInterval) {
  // A regular run of five beats 100 samples apart whose P waves the P search
  // found: no interval deviates from the run's mean, so the kind is 3, what
  // ever the T-amplitude difference the comparisons left in TDiff.
  FreshRecord(3);
  Normal(200);
  Cycles(1, {0, 1, 1, 1, 1, 1, 0}, {200, 200, 100, 100, 100, 100, 200});
  for (int c = 2; c <= 6; ++c)
    for (int L = 1; L <= 3; ++L) {
      WaveCodes[L][c][9] = 1;
      WaveParams[L][c][3] = 1;
    }
  TDiff = 40;
  AnalyseSupraventricularEpisode();
  EXPECT_EQ(EpisodeKind[3], 1);
  EXPECT_EQ(EpisodeKind[4], 0);
  EXPECT_EQ(tpr.Tc[0][TcEpChSS], 150);
}
