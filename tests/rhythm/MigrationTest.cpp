// The pacemaker-migration analysis: the similar cycles and the rebuilt
// averaged complexes, the P-P intervals, the PQ change state, and the
// record-level migration decision.
#include <gtest/gtest.h>

#include "engine/rhythm/MigrationEpisodes.h"
#include "engine/rhythm/RhythmAnalysis.h"
#include "tests/rhythm/RhythmStateFixture.h"

using namespace rhythmtest;

namespace {

// One lead, four cycles with the same clear P wave.
void SimilarPWaves() {
  FreshRecord(1);
  Cycles(1, {0, 0, 0, 0}, Every(300), 300, 300);
  dpq0 = 0.16f;
  CharCycleCount[1] = 4;
  DominantLead[1] = 1;
  DominantForm[1] = 6;
  PreRefWindow = 65;
  for (int c = 1; c <= 4; ++c) {
    CharCycle[1][c] = 1;
    Dpq[1][c] = 0.16f;
    auto& w = WaveParams[1][c];
    w[1] = 1;
    w[3] = 1;
    w[24] = 0.1f;
    w[25] = 0.16f;
    WavePoints[1][c][6] = X6[1][c];
    for (long i = X6[1][c] - 65; i <= X6[1][c] + 135; ++i) AnSignal[1][i] = static_cast<std::int16_t>(100 * c);
  }
}

} // namespace

TEST(ChooseSimilarCycles, TheAveragedComplexOfTheChosenPair) {
  SimilarPWaves();
  Ap1_har[1] = 0.5f;
  ChooseSimilarCycles();
  EXPECT_EQ(AvgPWaveCount[1], 2);
  EXPECT_EQ(AveragedComplex[1][1], 150);  // cycles 1 and 2, the first of the equal pairs
  EXPECT_EQ(AveragedComplex[1][200], 150);
  EXPECT_EQ(LeadCycleReject[1][0], 0);
  EXPECT_FLOAT_EQ(Ap1_har[1], 1.0f);
}

TEST(ChooseSimilarCycles, NoPairRejectsTheAveragedComplexes) {
  SimilarPWaves();
  CharCycleCount[1] = 2;  // fewer than three per 10 s
  Ap1_har[1] = 0.5f;
  AveragedComplex[1][10] = 7;
  ChooseSimilarCycles();
  EXPECT_EQ(AvgPWaveCount[1], 0);
  EXPECT_EQ(AveragedComplex[1][10], 0);
  EXPECT_EQ(LeadCycleReject[1][0], 1);
  EXPECT_FLOAT_EQ(Ap1_har[1], 0.5f);
  // A chosen segment that would leave the record is not taken.
  SimilarPWaves();
  DominantPointOffset = 400;  // the first cycle's segment would start before sample 1
  ChooseSimilarCycles();
  EXPECT_EQ(AvgPWaveCount[1], 1);
  EXPECT_EQ(AveragedComplex[1][1], 0);
  EXPECT_EQ(LeadCycleReject[1][0], 1);
}

TEST(AnalyseMigration, TypicalAndShortestRepeatedPPInterval) {
  struct Case {
    std::vector<int> rr;
    int mean, shortest;
  };
  // A single short interval leaves the shortest at the typical one; a
  // second within 49 samples lowers it to the pair's mean.
  for (const Case& k : {Case{{200, 200, 200, 150, 200}, 200, 200}, Case{{200, 200, 150, 160, 200}, 200, 155}}) {
    FreshRecord();
    Cycles(1, {0, 0, 0, 0, 0}, k.rr);
    for (int c = 1; c <= 5; ++c) {
      wes[1][c] = 10;
      Dpq[1][c] = 0.16f;
    }
    AnalyseMigration();
    EXPECT_EQ(PPosition[1][2], X6[1][2] - 40 + 10);
    EXPECT_EQ(PPInterval[1][4], k.rr[4]);
    EXPECT_EQ(PPMean, k.mean);
    EXPECT_EQ(PPMin, k.shortest);
  }
}

TEST(ClassifyMigrationCycles, PQChangeState) {
  struct Case {
    float a, b, c;
    int state;
  };
  // 0.16, 0.21, 0.25: a progressive lengthening; 0.16, 0.18, 0.20 is not;
  // changes of 0.03 s count for nothing.
  for (const Case k : {Case{0.16f, 0.21f, 0.25f, 2}, Case{0.16f, 0.18f, 0.20f, 0}, Case{0.16f, 0.19f, 0.16f, 0}}) {
    FreshRecord();
    Cycles(1, {0, 0, 0}, Every(200));
    dpq0 = 0.16f;
    PQmin1 = 0.15f;
    PQmax1 = 0.26f;
    const float pq[] = {k.a, k.b, k.c};
    for (int c = 1; c <= 3; ++c) {
      wes[1][c] = 5;
      Dpq[1][c] = pq[c - 1];
    }
    ClassifyMigrationCycles();
    EXPECT_EQ(MigState, k.state) << k.b;
    if (k.state == 2) {
      EXPECT_FLOAT_EQ(tpr.Tc[0][TcPQ], 0.16f);
      EXPECT_FLOAT_EQ(tpr.Tc[0][TcPQmin], 0.15f);
      EXPECT_FLOAT_EQ(tpr.Tc[0][TcPQmax], 0.26f);
    }
  }
}

TEST(AnalyseMigrationEpisodes, VetoAndRecordDecision) {
  // A migrating cycle right after a singled-out one loses its class (Tp0[Tp0VyskN]);
  // a stable tall P then stops the decision.
  FreshRecord();
  GlobalMeanRR = 200;
  MeanRR[1] = 200;
  Cycles(1, {0, 4, 0, 0, 0, 0, 0}, Every(200));
  MigClass[1][3] = 2;
  for (int c = 1; c <= 7; ++c) wes[1][c] = 1;  // P waves seen in every cycle
  MigVeto = 1;
  AnalyseMigrationEpisodes();
  EXPECT_EQ(MigClass[1][3], -1);
  EXPECT_EQ(tpr.Tp0[Tp0VyskN], 2);
  EXPECT_EQ(RhythmFlags[4], 0);
  // Class-3 cycles above one per 10 s: migration of the pacemaker; a run of
  // two migrating cycles is no episode.
  MigVeto = 0;
  MigClass[1][5] = 3;
  MigClass[1][6] = 3;
  AnalyseMigrationEpisodes();
  EXPECT_EQ(RhythmFlags[4], 1);
  EXPECT_EQ(EpisodeKind[1] + EpisodeKind[2] + EpisodeKind[3], 0);
  EXPECT_EQ(CycleMark[1][5], 0);
}

TEST(AnalyseMigrationEpisodes, TheLongestMigratingRunWithItsRate) {
  struct Case {
    const char* what;
    std::vector<int> migrating;  // cycles with a migration class
    int changed, interval;       // one interval after the episode start, its length
    int first, last, rate;       // the episode's cycles (class 2), its rate; 0: none
  };
  // Weak P waves in the migrating cycles: an episode of the flat P kind.
  // Its rate comes from its own intervals when they agree within a factor
  // 0.9; an irregular episode keeps its kind but gets neither rate nor
  // labels. Of two runs of three the earlier one is the episode; two
  // migrating cycles are none.
  const Case cases[] = {{"regular", {4, 5, 6, 7}, 0, 0, 4, 7, 75},
                        {"irregular", {4, 5, 6, 7}, 6, 240, 0, 0, 0},
                        {"two runs of three", {2, 3, 4, 7, 8, 9}, 0, 0, 2, 4, 75},
                        {"two cycles", {4, 5}, 0, 0, 0, 0, 0}};
  for (const Case& k : cases) {
    FreshRecord(2);
    GlobalMeanRR = 200;
    MeanRR[1] = 200;
    Cycles(1, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, Every(200), 200);
    if (k.changed != 0) CycleRR(1, k.changed) = k.interval;
    for (int c = 1; c <= 12; ++c) wes[1][c] = 10;
    for (int c : k.migrating) {
      MigClass[1][c] = 1;
      wes[1][c] = 0;
    }
    AnalyseMigrationEpisodes();
    EXPECT_EQ(EpisodeKind[2], k.migrating.size() > 2 ? 1 : 0) << k.what;
    EXPECT_EQ(tpr.Tc[0][TcEpChSS], k.rate) << k.what;
    for (int c = 1; c <= 12; ++c)
      EXPECT_EQ(CycleMark[1][c], k.first != 0 && c >= k.first && c <= k.last ? 2 : 0) << k.what << " cycle " << c;
  }
}
