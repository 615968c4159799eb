// The stage-2 driver: the reduced point signal, the baseline stretches and
// the waviness of each lead.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/waves/FormCycles.h"
#include "tools/support/WavesFixtures.h"

using namespace wavestest;

namespace {

TEST(FormCycles, TheGridHoldsFiveSampleMeansAndAnIncompleteBlockOfThreeOrFour) {
  for (const long n : {5003L, 5004L, 5001L, 5002L, 5000L}) {
    setUpRow(2, n);
    for (long i = 1; i <= n; ++i) AnSignal[1][i] = static_cast<int>(i % 7);
    FormCycles();
    const auto& s = SparseSignal[1];
    EXPECT_EQ(s[3], 3) << n;  // (1 + 2 + 3 + 4 + 5) / 5
    EXPECT_EQ(s[4998], q12e::round((4996 % 7 + 4997 % 7 + 4998 % 7 + 4999 % 7 + 5000 % 7) / 5.0)) << n;
    EXPECT_EQ(s[4999], NoSample) << n;
    const bool copy = n % 5 == 3 || n % 5 == 4;
    EXPECT_EQ(s[5003], copy ? s[4998].v : NoSample) << n;
    for (long i = 5004; i <= n + 200; ++i) ASSERT_EQ(s[i], NoSample) << n << " at " << i;
  }
}

// One cycle in lead 1 of a one-lead record: zero baseline and the given
// samples of the complex from its onset on.
void oneComplex(long onset, const std::vector<int>& complex, long rStart, long rVertex, long sBottom) {
  setUpRow(1, 2500);
  for (std::size_t i = 0; i < complex.size(); ++i) AnSignal[1][onset + static_cast<long>(i)] = complex[i];
  const long end = onset + static_cast<long>(complex.size()) - 1;
  Cikl[1] = 1;
  QrsOnset[1][1] = onset;
  RStart[1][1] = rStart;
  QrsPeak[1][1] = rVertex;
  QrsTrough[1][1] = sBottom;
  QrsOffset[1][1] = end;
  X6[1][1] = onset;
  CycleQrsEnd[1][1] = end;
  LeadRank[1][1] = 1;
  GroupLeadOrder[1][1] = 1;
  IsolineSlope[1][0] = IsolineSlope[1][1] = -100;
  HeartRate = 60;
  MeanRR[1] = GlobalMeanRR = 250;
}

TEST(FormCycles, TheComplexIsCopiedWithPlateausThinnedAndGapsAtItsEdges) {
  // Steps 10, 1, 10 from the onset 499: the sample of value 10 (at 500)
  // loses its point.
  const std::vector<int> complex = {0, 10, 11, 21, 31, 41, 51, 41, 31, 21, 11, 0};
  oneComplex(499, complex, 499, 505, 510);
  FormCycles();
  const auto& s = SparseSignal[1];
  EXPECT_EQ(s[500], NoSample);
  EXPECT_EQ(s[501], 11);
  for (long i = 502; i <= 510; ++i) EXPECT_EQ(s[i], complex[static_cast<std::size_t>(i - 499)]) << i;
  EXPECT_EQ(s[499], 0);
  // The grid point before the first onset became a gap; the five samples
  // before the onset make one point 3 samples before it.
  EXPECT_EQ(s[498], NoSample);
  EXPECT_EQ(s[496], 0);
  EXPECT_EQ(s[511], NoSample);
  EXPECT_EQ(s[513], 0) << "the grid goes on after the complex";
  // A single cycle: no baseline stretch, no waviness, no T end before it.
  EXPECT_EQ(BaselineSwing[1], 0);
  EXPECT_EQ(CycleTEnd[1][0], 0);

  // When the sample of value 10 is the R start, its neighbour goes instead.
  oneComplex(499, complex, 500, 505, 510);
  FormCycles();
  EXPECT_EQ(s[500], 10);
  EXPECT_EQ(s[501], NoSample);
}

TEST(FormCycles, ABeatWithoutOnsetLosesItsRVertexAndACycleWithoutX6IsRejected) {
  CycleEcgShape shape;
  makeCycleEcg(shape);
  QrsOnset[3][4] = 0;
  for (int l = 1; l <= 12; ++l) QrsPeak[l][6] = 0;  // no lead has beat 6: X6 stays 0 ...
  X6[1][6] = 0;                                    // ... after the onset refinement
  FormCycles();
  EXPECT_EQ(QrsPeak[3][4], 0);
  EXPECT_EQ(CycleMark[1][6], 3);
  EXPECT_EQ(CycleTEnd[1][6], 0);
}

TEST(FormCycles, TheBaselineStretchStartsAfterTheQrsAtFastRatesElseAtTheTEnd) {
  for (const int meanRR : {149, 150}) {
    CycleEcgShape shape;
    const CycleEcg e = makeCycleEcg(shape);
    MeanRR[1] = meanRR;
    FormCycles();
    const long last = QrsOnset[2][3] - 10;
    const long first = meanRR < 150 ? e.qrsEnd[1] + 50 : CycleTEnd[1][2];
    EXPECT_EQ(TPLength[2][3], last - first) << meanRR;
  }
}

TEST(FormCycles, AWavyBaselineIsMeasuredAndSmoothed) {
  // Tremor-like noise of rms 4 between clean complexes: the lead's baseline
  // swing is well above 2, and the grid between the complexes is smoothed.
  CycleEcgShape shape;
  shape.noiseRms = 4;
  makeCycleEcg(shape);
  // The grid values before smoothing, for lead 2 between beats 3 and 4.
  const long from = QrsOffset[2][3] + 20, to = QrsOnset[2][4] - 20;
  std::vector<double> raw;
  for (long h = 3; h <= SampleCount; h += 5)
    if (h >= from && h <= to) {
      double sum = 0;
      for (long i = h - 2; i <= h + 2; ++i) sum += AnSignal[2][i];
      raw.push_back(sum / 5);
    }
  FormCycles();
  EXPECT_GE(BaselineSwing[2], 3);
  double rawSteps = 0, steps = 0;
  long previous = NoSample;
  std::size_t k = 0;
  for (long h = 3; h <= SampleCount; h += 5)
    if (h >= from && h <= to) {
      if (k > 0) {
        rawSteps += std::fabs(raw[k] - raw[k - 1]);
        steps += std::fabs(static_cast<double>(SparseSignal[2][h] - previous));
      }
      previous = SparseSignal[2][h];
      ++k;
    }
  EXPECT_LT(steps, 0.8 * rawSteps) << "smoothing calms the grid";
}

} // namespace
