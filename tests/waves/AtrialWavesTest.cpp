// The search for regular atrial (flutter) waves.
#include <gtest/gtest.h>

#include <vector>

#include "engine/waves/AtrialPeaks.h"
#include "engine/waves/AtrialWaveSearch.h"
#include "engine/waves/AtrialWaves.h"
#include "engine/waves/FormCycles.h"
#include "tools/support/WavesFixtures.h"

using namespace wavestest;

namespace {

struct FlutterCase {
  double flutterRate, ventricularRate, amplitude;
  unsigned seed;
};

class FlutterWaves : public ::testing::TestWithParam<FlutterCase> {};

TEST_P(FlutterWaves, AreFoundWithTheirRate) {
  const FlutterCase& f = GetParam();
  CycleEcgShape shape;
  shape.rrSeconds = 60.0 / f.ventricularRate;
  shape.flutterRate = f.flutterRate;
  shape.flutterAmplitude = f.amplitude;
  shape.noiseRms = 1;
  shape.seed = f.seed;
  makeCycleEcg(shape);
  FormCycles();
  EXPECT_GT(AtrialWaveAmpMax, 0);
  EXPECT_GT(AtrialWaveAmpSum, 0);
  EXPECT_NEAR(AtrialWaveRate, f.flutterRate, 0.06 * f.flutterRate);
  int leads = 0;
  for (int l = 1; l <= 12; ++l) leads += AtrialWaveAmp[l] > 0 ? 1 : 0;
  EXPECT_GE(leads, 2) << "the waves are found in more than one lead";
}

INSTANTIATE_TEST_SUITE_P(Flutter, FlutterWaves,
                         ::testing::Values(FlutterCase{300, 75, 20, 1}, FlutterCase{300, 75, 20, 2},
                                           FlutterCase{300, 100, 25, 3}, FlutterCase{300, 60, 15, 4}));

struct SinusCase {
  double rate, noiseRms;
  unsigned seed;
  bool prepared;
};

class SinusRhythm : public ::testing::TestWithParam<SinusCase> {};

TEST_P(SinusRhythm, HasNoAtrialWaves) {
  CycleEcgShape shape;
  shape.rrSeconds = 60.0 / GetParam().rate;
  shape.noiseRms = GetParam().noiseRms;
  shape.seed = GetParam().seed;
  shape.prepared = GetParam().prepared;
  shape.rrVariation = 0.05;
  makeCycleEcg(shape);
  FormCycles();
  EXPECT_EQ(AtrialWaveAmpSum, 0);
  EXPECT_EQ(AtrialWaveAmpMax, 0);
  EXPECT_EQ(AtrialWaveRate, 0);
  for (int l = 1; l <= 12; ++l) EXPECT_EQ(AtrialWaveAmp[l], 0) << l;
}

INSTANTIATE_TEST_SUITE_P(Sinus, SinusRhythm,
                         ::testing::Values(SinusCase{60, 0, 1, false}, SinusCase{75, 0, 1, false},
                                           SinusCase{110, 0, 1, false}, SinusCase{140, 0, 1, false},
                                           SinusCase{60, 1.5, 1, false}, SinusCase{75, 1.5, 2, false},
                                           SinusCase{60, 0, 1, true}, SinusCase{60, 4, 1, true},
                                           SinusCase{75, 4, 2, true}, SinusCase{110, 1.5, 3, false},
                                           SinusCase{90, 4, 4, true}));

} // namespace

namespace {

// Waves 1..n with the given values of one field, all of an eligible length
// (50) and without gaps unless set otherwise.
void waves(std::int32_t TAtrialWave::*field, const std::vector<int>& values) {
  setUpRow(12, 2500);
  for (std::size_t i = 0; i < values.size(); ++i) {
    TAtrialWave& w = AtrialWaves[static_cast<long>(i) + 1];
    w = TAtrialWave{};
    w.Top = 100 * static_cast<int>(i + 1);
    w.Length = 50;
    w.*field = values[i];
  }
}

TEST(FindDominantValue, TakesTheFirstValueWithMostNeighbours) {
  waves(&TAtrialWave::Rise, {40, 41, 42, 60});
  EXPECT_EQ(FindDominantValue(&TAtrialWave::Rise, 9, 5, 5, 30, 90, 4), 1);
  waves(&TAtrialWave::Rise, {60, 40, 41, 42});
  EXPECT_EQ(FindDominantValue(&TAtrialWave::Rise, 9, 5, 5, 30, 90, 4), 2);
  // No value has a neighbour within the largest tolerance.
  waves(&TAtrialWave::Rise, {10, 30, 50});
  EXPECT_EQ(FindDominantValue(&TAtrialWave::Rise, 9, 5, 15, 30, 90, 3), 0);
  // The tolerance widens until one gives a choice: at 21, 30 has two neighbours.
  EXPECT_EQ(FindDominantValue(&TAtrialWave::Rise, 9, 5, 21, 30, 90, 3), 2);
}

TEST(FindDominantValue, TakesOnlyEligibleWaves) {
  // Kind 4: the value itself must lie within lo .. hi.
  waves(&TAtrialWave::Interval, {24, 24, 81, 81, 50});
  EXPECT_EQ(FindDominantValue(&TAtrialWave::Interval, 4, 5, 12, 25, 80, 5), 0);
  waves(&TAtrialWave::Interval, {24, 24, 81, 81, 50, 52});
  EXPECT_EQ(FindDominantValue(&TAtrialWave::Interval, 4, 5, 12, 25, 80, 6), 5);
  // The wave length bounds: at most hi - 1, above lo (above lo - 5 beside a gap).
  waves(&TAtrialWave::Rise, {20, 20, 20});
  AtrialWaves[1].Length = 90;
  AtrialWaves[2].Length = 28;
  EXPECT_EQ(FindDominantValue(&TAtrialWave::Rise, 9, 5, 5, 30, 90, 3), 0);
  AtrialWaves[2].GapBefore = 10;
  EXPECT_EQ(FindDominantValue(&TAtrialWave::Rise, 9, 5, 5, 30, 90, 3), 2);
  // Kind 1: no gap on either side.
  EXPECT_EQ(FindDominantValue(&TAtrialWave::Rise, 1, 5, 5, 30, 90, 3), 0);
}

TEST(AtrialWaves, LeadsAVRAndV3ToV5AreLeftOutOfTwelve) {
  CycleEcgShape shape;
  shape.flutterRate = 300;
  shape.rrSeconds = 0.8;
  shape.noiseRms = 1;
  makeCycleEcg(shape);
  const auto v1 = AnSignal[7];
  for (const int leads : {12, 4}) {
    shape.leads = leads;
    makeCycleEcg(shape);
    // Every lead carries the flutter pattern of V1.
    for (int l = 1; l <= leads; ++l) AnSignal[l] = v1;
    FormCycles();
    for (int l = 1; l <= leads; ++l) {
      const bool analysed = leads < 6 || !(l == 4 || (l >= 9 && l <= 11));
      EXPECT_EQ(AtrialWaveAmp[l] > 0, analysed) << leads << " leads, lead " << l;
    }
  }
}

// One lead (or two) with one complex at 100 .. 130, from a level of 10 down to 0
// at its R start.
void oneBlankedCycle(int leads, long rStart) {
  setUpRow(leads, 2500);
  Cikl[1] = 1;
  for (long i = 100; i <= rStart; ++i) AnSignal[1][i] = static_cast<int>(10 - 10 * (i - 100) / (rStart - 100));
  for (int l = 1; l <= leads; ++l) GroupLeadOrder[1][l] = l;
  X6[1][1] = 100;
  QrsOnset[1][1] = 100;
  RStart[1][1] = static_cast<std::int32_t>(rStart);
  QrsPeak[1][1] = 120;
  QrsTrough[1][1] = 125;
  QrsOffset[1][1] = 130;
  GlobalMeanRR = 200;  // slow: the half-RR check leaves the blanks in place
}

TEST(AtrialWaves, TheBlankingStartsAtTheRStartAfterASlowLongQ) {
  for (const long rStart : {112L, 110L}) {
    oneBlankedCycle(1, rStart);
    AnalyseAtrialWaves(1);
    const long first = rStart == 112 ? 112 : 100;  // 12 samples at 0.83 per sample; 10 samples are not enough
    EXPECT_NE(LeadWorkBuf[first - 1], NoSample) << rStart;
    for (long i = first; i <= 130; ++i) ASSERT_EQ(LeadWorkBuf[i], NoSample) << rStart << " at " << i;
    EXPECT_NE(LeadWorkBuf[131], NoSample) << rStart;
  }
  // A lead without the complex is blanked over that of the first lead that has it.
  oneBlankedCycle(2, 112);
  GroupLeadOrder[1][1] = 2;
  GroupLeadOrder[1][2] = 1;
  AnalyseAtrialWaves(1);  // lead 2 comes last and lacks the cycle
  EXPECT_NE(LeadWorkBuf[99], NoSample);
  for (long i = 100; i <= 130; ++i) ASSERT_EQ(LeadWorkBuf[i], NoSample) << i;
}

} // namespace

namespace {

TEST(AtrialWaves, AComplexWithoutSIsBlankedToItsEnd) {
  // No S bottom, no S' and no R' (points 0): the S rules do not apply.
  oneBlankedCycle(1, 112);
  QrsTrough[1][1] = 0;
  ASSERT_NO_THROW(AnalyseAtrialWaves(1));
  for (long i = 112; i <= 130; ++i) ASSERT_EQ(LeadWorkBuf[i], NoSample) << i;
  EXPECT_NE(LeadWorkBuf[131], NoSample);
  // An R' top on the QRS end: no slope to it.
  oneBlankedCycle(1, 112);
  R2Top[1][1] = 130;
  ASSERT_NO_THROW(AnalyseAtrialWaves(1));
  EXPECT_EQ(LeadWorkBuf[130], NoSample);
}

TEST(AtrialWaves, WithoutAMeanIntervalThereIsNoHalfIntervalCheck) {
  CycleEcgShape shape;
  shape.flutterRate = 300;
  makeCycleEcg(shape);
  FormCycles();
  GlobalMeanRR = 0;
  for (int l = 1; l <= 12; ++l) {
    for (long i = 1; i <= SampleCount; ++i) LeadWorkBuf[i] = AnSignal[l][i];
    ASSERT_NO_THROW(FindAtrialWaves(1, l, 250)) << l;
  }
}

TEST(AtrialPeaks, APeakNearTheRecordStartReadsNoSampleBeforeIt) {
  // A peak at 26 on a ramp that keeps falling towards the start: its left
  // foot is searched down to sample 1.
  setUpRow(1, 2500);
  LeadWorkBuf.fill(0);
  for (long i = 1; i <= 25; ++i) LeadWorkBuf[i] = static_cast<int>(i);
  LeadWorkBuf[26] = 60;
  for (long i = 27; i <= 34; ++i) LeadWorkBuf[i] = 40;
  Cikl[1] = 1;
  ASSERT_NO_THROW(FindAtrialPeaks(1, 1, 1));
  EXPECT_EQ(AtrialWaveAmpSum, 0);
}

} // namespace
