// The end of T and the QT of the group cycles on synthetic ECGs with known
// T ends, and the nearest point of the reduced signal.
#include <gtest/gtest.h>

#include <cstdlib>

#include "engine/waves/EndOfT.h"
#include "engine/waves/FormCycles.h"
#include "tools/support/WavesFixtures.h"

using namespace wavestest;

namespace {

struct RateCase {
  int rate;          // beats per minute
  double noiseRms;   // white noise, 0.01 mV
};

class EndOfTAtRate : public ::testing::TestWithParam<RateCase> {};

// Every usable cycle's T end lies within 10 samples (40 ms) of where the
// T wave meets the baseline, from 50 to 150 beats per minute.
TEST_P(EndOfTAtRate, FindsTheTEndWithinTenSamples) {
  // Noisy records are tried with several noise patterns.
  const unsigned seeds = GetParam().noiseRms > 0 ? 6 : 1;
  for (unsigned seed = 1; seed <= seeds; ++seed) {
    CycleEcgShape shape;
    shape.rrSeconds = 60.0 / GetParam().rate;
    shape.noiseRms = GetParam().noiseRms;
    shape.seconds = 12;
    shape.seed = seed;
    const CycleEcg e = makeCycleEcg(shape);
    FormCycles();
    int measured = 0;
    for (int c = 1; c <= Cikl[1]; ++c) {
      if (CycleMark[1][c] >= 3) continue;
      ++measured;
      EXPECT_NEAR(CycleTEnd[1][c], e.tEnd[c - 1], 10) << "cycle " << c << ", noise " << seed;
    }
    EXPECT_GE(measured, Cikl[1] - 1) << "at most the last cycle is too close to the end";
    EXPECT_NEAR(MedianQT, e.tEnd[1] - e.onset[1], 10) << "noise " << seed;
  }
}

INSTANTIATE_TEST_SUITE_P(Rates, EndOfTAtRate,
                         ::testing::Values(RateCase{50, 0}, RateCase{60, 0}, RateCase{75, 0}, RateCase{90, 0},
                                           RateCase{110, 0}, RateCase{130, 0}, RateCase{150, 0}, RateCase{60, 1.5},
                                           RateCase{100, 1.5}, RateCase{150, 1.5}),
                         [](const auto& info) {
                           return std::to_string(info.param.rate) + (info.param.noiseRms > 0 ? "Noisy" : "Clean");
                         });

} // namespace

namespace {

// A record analysed once by the cycle formation, to look at single cycles.
CycleEcg formedRecord(double rate, double seconds = 10) {
  CycleEcgShape shape;
  shape.rrSeconds = 60.0 / rate;
  shape.seconds = seconds;
  const CycleEcg e = makeCycleEcg(shape);
  FormCycles();
  return e;
}

TEST(EndOfT, TheTEndBeforeTheFirstCycleLiesOneIntervalBeforeTheFirstBeat) {
  const CycleEcg e = formedRecord(75);
  const long rr = e.onset[1] - e.onset[0];
  EXPECT_NEAR(CycleTEnd[1][0], e.tEnd[0] - rr, 10);
}

TEST(EndOfT, ACycleTooCloseToTheEndIsMarkedUnlessHeldOut) {
  // The last beat lies 0.35 s before the end: its QT window reaches past it.
  formedRecord(75, 9.75);
  const int last = Cikl[1];
  EXPECT_EQ(CycleMark[1][last], 3);
  EXPECT_EQ(CycleTEnd[1][last], 0);
  EXPECT_EQ(CycleQT[1][last], 0);
  // A held-out cycle (mark 4) is searched all the same.
  CycleMark[1][last] = 4;
  FindCycleTEnd(1, last);
  EXPECT_EQ(CycleMark[1][last], 4);
  EXPECT_GT(CycleTEnd[1][last], X6[1][last]);
  EXPECT_LE(CycleTEnd[1][last], SampleCount);
}

TEST(EndOfT, APrematureBeatInsideTheQtEndsTheTAndStartsThere) {
  for (const int interval : {55, 120}) {
    const CycleEcg e = formedRecord(75);
    const long x6 = X6[1][2], next = x6 + 55;
    X6[1][3] = static_cast<std::int32_t>(next);
    CycleMark[1][3] = 4;
    RR[1][2] = interval;
    CycleTEnd[1][2] = 0;
    CycleQT[1][2] = 0;
    FindCycleTEnd(1, 2);
    const long normEnd = x6 + q12e::round(static_cast<double>(QtcNorm) * 250);
    if (interval < 120) {
      // The T ends where the next beat comes back closest to the level at X6.
      EXPECT_GE(CycleTEnd[1][2], next);
      EXPECT_LE(CycleTEnd[1][2], normEnd);
      EXPECT_EQ(X6[1][3], CycleTEnd[1][2]);
      EXPECT_EQ(CycleQT[1][2], CycleTEnd[1][2] - x6);
    } else {
      // A longer interval only ends the search window 5 samples before the
      // next beat (the last step of the search may reach 10 further).
      EXPECT_EQ(X6[1][3], next);
      EXPECT_GT(CycleTEnd[1][2], x6);
      EXPECT_LE(CycleTEnd[1][2], next + 5);
    }
  }
}

TEST(EndOfT, WithoutATWaveTheEndIsTheFallbackPointAndNoQt) {
  CycleEcgShape shape;
  makeCycleEcg(shape);
  for (int l = 1; l <= MaxLeads; ++l) AnSignal[l].fill(0);
  FormCycles();
  const long window = q12e::round(static_cast<double>(QtcNorm) * 1.2 * 250);
  for (int c = 1; c < Cikl[1]; ++c) {
    EXPECT_EQ(CycleQT[1][c], 0) << c;
    // On the point of the last lead nearest to X6 + 1.2 x the QT norm.
    EXPECT_LE(std::labs(CycleTEnd[1][c] - (X6[1][c] + window)), 2) << c;
    EXPECT_NE(SparseSignal[12][CycleTEnd[1][c]], NoSample) << c;
  }
  EXPECT_EQ(MedianQT, 0);
}

TEST(NearestValidPoint, TakesTheNearestPointTheEarlierOnATieAndEndsOnARowWithoutPoints) {
  setUpRow(1, 100);
  for (long i = 1; i <= 300; ++i) SparseSignal[1][i] = NoSample;
  for (long p : {10L, 20L, 30L, 99L}) SparseSignal[1][p] = 7;
  struct Case {
    long from, expected;
  };
  for (const Case c : {Case{10, 10}, Case{12, 10}, Case{15, 10}, Case{16, 20}, Case{25, 20}, Case{-5, 10},
                       Case{100, 99}, Case{250, 99}})
    EXPECT_EQ(NearestValidPoint(1, static_cast<std::int32_t>(c.from)), c.expected) << c.from;
  // A lead without any point: once the whole range has been tried, the
  // position itself (clamped to the range).
  SparseSignal[2].fill(NoSample);
  EXPECT_EQ(NearestValidPoint(2, 50), 50);
  EXPECT_EQ(NearestValidPoint(2, 500), 99);
  EXPECT_EQ(NearestValidPoint(2, -3), 1);
}

} // namespace
