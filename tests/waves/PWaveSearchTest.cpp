// The P-wave searches on synthetic beats: further waves before the QRS
// (flutter waves, a larger earlier hump), a P wave on the T at a high rate,
// and the notched P.
#include <gtest/gtest.h>

#include "engine/waves/NotchedPWave.h"
#include "engine/waves/PWaveSearch.h"
#include "engine/waves/SecondPWaveSearch.h"
#include "tools/support/DelineationFixtures.h"

using namespace wavestest;

namespace {

// Runs stage 3 with the scripted workers, the P worker calling the P-wave
// search and the wave-end worker the second P-wave search.
void DelineateWithPSearches() {
  ScriptedWorkers workers;
  Script().afterP = [](int g, int l, int c) { SearchPWaves(g, l, c); };
  Script().afterT = [](int g, int l, int c) { SearchSecondPWave(g, l, c); };
  DelineateWaves();
}

// The delineated cycles of a lead (c >= 2) whose atrial class is in `classes`.
int CyclesOfClass(int lead, std::initializer_list<int> classes, int* delineated = nullptr) {
  int n = 0, all = 0;
  for (int c = 2; c <= Cikl[1]; ++c) {
    if (CycleMark[1][c] != 0 || LeadCycleReject[lead][c] != 0) continue;
    ++all;
    for (const int k : classes)
      if (WaveCodes[lead][c][9] == k) ++n;
  }
  if (delineated != nullptr) *delineated = all;
  return n;
}

TEST(SearchPWaves, FlutterWavesBeforeTheQrsAreSeveralAtrialWavesASinusPIsOne) {
  for (const double flutter : {0.0, 300.0}) {
    CycleEcgShape shape;
    shape.rrSeconds = 1.0;
    shape.flutterRate = flutter;
    shape.flutterAmplitude = 25;
    StageThreeEcg(shape);
    DelineateWithPSearches();
    ASSERT_EQ(ErrorFlag, 0) << ChannelZero();
    for (const int lead : {2, 3, 6}) {
      int delineated = 0;
      const int several = CyclesOfClass(lead, {2, 3, 4, 5}, &delineated);
      ASSERT_GT(delineated, 5) << lead;
      std::string classes;
      for (int c = 1; c <= Cikl[1]; ++c) classes += std::to_string(WaveCodes[lead][c][9]);
      if (flutter > 0) EXPECT_GE(several, delineated * 3 / 4) << "lead " << lead << ": " << classes;
      else EXPECT_EQ(several, 0) << "lead " << lead << ": " << classes;
    }
  }
}

TEST(SearchPWaves, ASmallPMovesOntoAClearlyLargerEarlierHump) {
  // No P of its own in the record: a tiny hump 20 samples before each QRS
  // onset and a clear one of 0.2 mV 70 samples before it.
  CycleEcgShape shape;
  shape.pWaves = false;
  const CycleEcg e = StageThreeEcg(shape, [](const CycleEcg& ecg) {
    for (const long q : ecg.onset) {
      AddBump(2, static_cast<double>(q - 20), 4, 3);
      AddBump(2, static_cast<double>(q - 70), 5, 20);
    }
  });
  DelineateWithPSearches();
  ASSERT_EQ(ErrorFlag, 0) << ChannelZero();
  int moved = 0, delineated = 0;
  for (int c = 2; c <= Cikl[1]; ++c) {
    if (CycleMark[1][c] != 0 || LeadCycleReject[2][c] != 0) continue;
    ++delineated;
    const long q = e.onset[static_cast<std::size_t>(c - 1)];
    if (std::abs(WavePoints[2][c][4] - (q - 70)) <= 3) {
      ++moved;
      EXPECT_EQ(WavePoints[2][c][2], 0);
      EXPECT_EQ(WavePoints[2][c][3], 0);
      EXPECT_GT(WaveParams[2][c][3], 1.4f) << c;
      EXPECT_FLOAT_EQ(WaveParams[2][c][2], 0.0f) << c;
      EXPECT_NEAR(WaveParams[2][c][25] * 250, q - WavePoints[2][c][1], 2) << c;
    }
  }
  ASSERT_GT(delineated, 5);
  EXPECT_GE(moved, delineated - 1);
}

TEST(SearchPWaves, TheFirstCycleTooCloseToTheStartIsLeftAlone) {
  CycleEcgShape shape;
  shape.firstBeat = 0.3;  // QRS onset at sample 66
  StageThreeEcg(shape);
  ScriptedWorkers workers;
  int calls = 0;
  Script().afterP = [&calls](int g, int l, int c) {
    if (c != 1 || l != 2) return;
    ++calls;
    const auto before = DelinContext.Points;
    const float p3 = DelinContext.Params[3];
    SearchPWaves(g, l, c);
    for (int k = 1; k <= 20; ++k) EXPECT_EQ(DelinContext.Points[k], before[k]) << k;
    EXPECT_EQ(DelinContext.Params[3], p3);
    EXPECT_EQ(DelinContext.Codes[9], 0);
  };
  DelineateWaves();
  EXPECT_GT(calls, 0);
}

// ---- The second P wave -------------------------------------------------------

TEST(SearchSecondPWave, APWaveOnTheTAtAHighRateIsFound) {
  // 150 per minute, and an atrial wave of 0.25 mV on the falling limb of
  // every T wave, 60 samples after the QRS onset: most leads and the group
  // find it there; without it nothing is found there.
  for (const bool hidden : {true, false}) {
    CycleEcgShape shape;
    shape.rrSeconds = 0.4;
    const CycleEcg e = StageThreeEcg(shape, [hidden](const CycleEcg& ecg) {
      if (!hidden) return;
      for (const long q : ecg.onset)
        for (int l = 1; l <= 12; ++l) AddBump(l, static_cast<double>(q + 60), 3, 25);
    });
    DelineateWithPSearches();
    ASSERT_EQ(ErrorFlag, 0) << ChannelZero();
    int cycles = 0, inGroup = 0, leadsFinding = 0, leadFindings = 0;
    for (int c = 2; c < Cikl[1]; ++c)
      if (CycleMark[1][c] == 0) {
        ++cycles;
        if (std::abs(GroupSecondP[1][c] - (e.onset[static_cast<std::size_t>(c - 1)] + 60)) <= 6) ++inGroup;
      }
    for (int l = 1; l <= 12; ++l) {
      int found = 0;
      for (int c = 2; c < Cikl[1]; ++c) {
        if (CycleMark[1][c] != 0 || LeadCycleReject[l][c] != 0) continue;
        const long at = e.onset[static_cast<std::size_t>(c - 1)] + 60;
        if (std::abs(CycleSecondPPoint1[l][c] - at) <= 6 && CycleSecondPSize[l][c] > 3) ++found;
      }
      leadFindings += found;
      if (found >= cycles * 3 / 4) ++leadsFinding;
    }
    ASSERT_GT(cycles, 15);
    if (hidden) {
      EXPECT_GE(leadsFinding, 6);
      EXPECT_EQ(inGroup, cycles);
    } else {
      EXPECT_EQ(leadFindings, 0);
      EXPECT_EQ(inGroup, 0);
    }
  }
}

TEST(SearchSecondPWave, OfTwoTApexesCloseTogetherTheSmallerIsRecorded) {
  // On a flat signal no later stage records anything.
  struct Case {
    int apex2, height1, height2;
    std::int32_t point;
    int size;
  };
  for (const Case t :
       {Case{188, 20, -8, 188, 8}, Case{188, 6, -8, 180, 6}, Case{191, 6, -8, 0, 0}, Case{0, 20, 0, 0, 0}}) {
    setUpRow(1, 2500);
    for (long p = 1; p <= 2500; ++p) SparseSignal[1][p] = AnSignal[1][p] = 0;
    DelinContext = TDelinContext{};
    auto& P = DelinContext.Points;
    P[13] = 100;
    P[16] = 180;
    P[17] = t.apex2;
    P[18] = 220;
    P[20] = 230;
    DelinContext.Heights[16] = t.height1;
    DelinContext.Heights[17] = t.height2;
    WaveSign = 1;
    ApproxCount = 1;
    SearchSecondPWave(1, 1, 1);
    EXPECT_EQ(DelinContext.SecondPPoint1, t.point) << t.apex2 << " " << t.height1;
    EXPECT_EQ(DelinContext.SecondPSize, t.size) << t.apex2 << " " << t.height1;
  }
}

TEST(SearchSecondPWave, TheHalfIntervalSearchRunsOnlyAboveOneHundredTenPerMinute) {
  // The T region from 100 (a T wave from 150 with its apex at 180 and its
  // end at 220) and a hump on its ST segment at 110, half the mean beat
  // interval (140) after the P apex at 40. The walk down the T limb stops
  // at the T onset; the hump is too far from there to count as a wave before
  // the T.
  for (const int rate : {111, 110}) {
    setUpRow(1, 2500);
    for (long p = 1; p <= 2500; ++p)
      AnSignal[1][p] =
          static_cast<int>(std::lround(40 * wavestest::detail::tWave(static_cast<double>(p), 150, 180, 220)));
    AddBump(1, 110, 3, 10);
    for (long p = 1; p <= 2500; ++p) SparseSignal[1][p] = AnSignal[1][p];
    HeartRate = rate;
    GlobalMeanRR = 140;
    DelinContext = TDelinContext{};
    auto& P = DelinContext.Points;
    P[4] = 40;
    DelinContext.Heights[4] = 10;
    P[13] = 100;
    P[16] = 180;
    P[18] = 220;
    P[20] = 230;
    WaveSign = 1;
    ApproxCount = 1;
    ApproxVertex[1] = 100;
    SearchSecondPWave(1, 1, 1);
    EXPECT_GT(P[15], 140) << "the T onset";
    EXPECT_NEAR(P[14], 110, 2) << "the highest point before the T onset";
    if (rate > 110) {
      EXPECT_NEAR(DelinContext.SecondPPoint1, 110, 2);
      EXPECT_GE(DelinContext.SecondPSize, 5);
    } else {
      EXPECT_EQ(DelinContext.SecondPSize, 0) << DelinContext.SecondPPoint1;
    }
  }
}

// ---- The notched P -------------------------------------------------------------

TEST(CheckNotchedPWave, TwoHumpsAboveTheChordMakeANotchedP) {
  struct Case {
    const char* name;
    std::vector<std::pair<double, double>> humps;  // apex sample, height
    int onset, end;
    int code;
  };
  const Case cases[] = {
      {"two humps 18 apart", {{110, 20}, {128, 20}}, 100, 140, 5},
      {"one smooth hump", {{120, 24}}, 100, 140, 0},
      {"two humps below half the P", {{110, 9}, {128, 9}}, 100, 140, 0},
      {"onset at the end", {{110, 20}, {128, 20}}, 140, 140, 0},
  };
  for (const Case& t : cases) {
    setUpRow(1, 2500);
    for (const auto& [apex, height] : t.humps) AddBump(1, apex, 4, height);
    DelinContext = TDelinContext{};
    DelinContext.Points[1] = t.onset;
    DelinContext.Points[4] = 112;
    DelinContext.Points[5] = t.end;
    DelinContext.Params[1] = 20;
    CheckNotchedPWave(1);
    EXPECT_EQ(DelinContext.Codes[7], t.code) << t.name;
  }
}

} // namespace
