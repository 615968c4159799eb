// The QRS-width split of the cycles (SplitCyclesByQRSWidth, CycleFormChanged),
// the averaged complex per lead (BuildAveragedComplex) and the P-wave form
// class (ClassifyPWave), on tables set up by hand.
#include <gtest/gtest.h>

#include "engine/interface/SampleLoader.h"
#include "engine/waves/DelineationWorkers.h"
#include "engine/waves/PWaveFormClass.h"
#include "engine/waves/QrsWidthSplit.h"
#include "tests/waves/Watchdog.h"
#include "tools/support/EngineRecords.h"
#include "tools/support/QrsFixtures.h"

namespace {

using namespace q12e;

// ---- QRS-width split ----------------------------------------------------------

// A 12-lead record of `cycles` cycles (10 s): every cycle normal, found in
// every lead, its QRS duration from `width`, a fiducial, the RR 200 samples,
// the stage-1 measures equal to the leads' references (no form change).
void SplitRecord(int cycles, const std::function<long(int)>& width) {
  qrstest::setUpRow(12, 2500);
  qrstest::setCycles(qrstest::everyBeat(cycles, 100, 200));
  MeanRR[1] = 200;
  for (int c = 1; c <= cycles; ++c) {
    GroupSpan13[1][c] = static_cast<std::int16_t>(width(c));
    GroupPoint6[1][c] = static_cast<std::int32_t>(90 + 200 * (c - 1));
    CycleRefPoint[1][c] = GroupPoint6[1][c];
    RR[1][c] = 200;
  }
  RR[1][0] = 200;
  for (int l = 1; l <= 12; ++l) {
    LeadSwing2[l] = 100;
    LeadRHeight3[l] = 80;
    LeadSDepth3[l] = 20;
    for (int c = 1; c <= cycles; ++c) WavePoints[l][c][6] = GroupPoint6[1][c];
  }
  DelineationPass = 2;
}

// The wide cycles (those of odd number) with the second-R sign in V1 and V2:
// a split R (mark 6 = 6) and an S below half the R.
void RightBundleSigns(int cycles) {
  for (int c = 1; c <= cycles; c += 2)
    for (int l : {7, 8}) {
      WaveCodes[l][c][6] = 6;
      WaveParams[l][c][7] = 10;
      WaveParams[l][c][9] = 2;
    }
}

// Changed stage-1 measures: the swing doubled in every lead.
void ChangedForm(int c) {
  for (int l = 1; l <= 12; ++l) QrsSwing[l][c] = 250;
}

// 20 cycles, the odd ones `wide` samples wide with the second-R sign in V1
// and V2 and a changed form, the even ones `narrow`.
void RightBundleRecord(long wide, long narrow) {
  SplitRecord(20, [=](int c) { return c % 2 == 1 ? wide : narrow; });
  RightBundleSigns(20);
  for (int c = 1; c <= 20; c += 2) ChangedForm(c);
}

TEST(QrsWidthSplit, WidestQrsOf27SamplesOrLessLeavesTheGroupAlone) {
  RightBundleRecord(27, 20);
  CycleShapeCode[1][5] = 9;  // what an earlier run left: cleared
  SplitCyclesByQRSWidth();
  EXPECT_EQ(CycleKindCode, 0);
  for (int c = 1; c <= 20; ++c) EXPECT_EQ(CycleShapeCode[1][c], 0) << c;
}

TEST(QrsWidthSplit, NoNarrowCycleAbove12SamplesEndsTheGroup) {
  RightBundleRecord(40, 12);
  SplitCyclesByQRSWidth();
  EXPECT_EQ(CycleKindCode, 0);
}

// Wide cycles of 40 samples with a split R in V1 and V2 and a changed form,
// narrow ones of 22: the right kind (2) and its cycles are marked; the
// narrow cycles whose onsets agree are accepted for the P analysis.
TEST(QrsWidthSplit, WideCyclesWithASecondRInV1AndV2AreOfTheRightKind) {
  RightBundleRecord(40, 22);
  SplitCyclesByQRSWidth();
  EXPECT_EQ(CycleKindCode, 2);
  for (int c = 1; c <= 20; ++c) {
    EXPECT_EQ(CycleShapeCode[1][c], c % 2 == 1 ? 2 : 0) << c;
    EXPECT_EQ(CycleFormMatch[1][c], c % 2 == 1 ? 0 : 1) << c;
  }
}

// minV = 36, maxV = 60 passes the pair test without asking CycleFormChanged
// (36 <= 0.72 x 60); minV = 40, maxV = 52 only when the narrowest cycle's
// form changed.
TEST(QrsWidthSplit, PairTestOfTheNarrowestAndTheWidestCycle) {
  struct Case {
    long narrow, wide;
    bool narrowChanged;
    int kind;
  };
  for (const Case c : {Case{36, 60, false, 2}, Case{40, 52, false, 0}, Case{40, 52, true, 2}}) {
    RightBundleRecord(c.wide, c.narrow);
    if (c.narrowChanged)
      for (int k = 2; k <= 20; k += 2) ChangedForm(k);
    SplitCyclesByQRSWidth();
    // The populations then differ by the duration test or by their forms.
    EXPECT_EQ(CycleKindCode != 0, c.kind != 0) << c.narrow << " " << c.wide << " " << c.narrowChanged;
  }
}

// A class-4 cycle after an interval of 180 and before one of 200 samples
// (ratio 0.9 > 0.75) counts as normal once a kind is found, in pass 2 only.
TEST(QrsWidthSplit, LateClass4CycleBecomesNormalInPass2) {
  for (const int pass : {1, 2}) {
    RightBundleRecord(40, 22);
    CycleMark[1][6] = 4;
    RR[1][5] = 180;  // CycleRR(1, 6)
    DelineationPass = static_cast<std::uint8_t>(pass);
    SplitCyclesByQRSWidth();
    ASSERT_EQ(CycleKindCode, 2);
    EXPECT_EQ(CycleMark[1][6], pass == 2 ? 0 : 4) << pass;
  }
}

// A lead left without any usable normal cycle gets back those rejected for a
// disturbed complex, and pass 2 runs again.
TEST(QrsWidthSplit, RejectedCyclesAreGivenBackToALeadWithoutAnyLeft) {
  RightBundleRecord(40, 22);
  for (int c = 2; c <= 20; c += 2) {
    LeadCycleReject[3][c] = 1;
    QrsDriftMark[3][c] = 4;
  }
  SplitCyclesByQRSWidth();
  ASSERT_EQ(CycleKindCode, 2);
  for (int c = 2; c <= 20; c += 2) {
    EXPECT_EQ(LeadCycleReject[3][c], 0) << c;
    EXPECT_EQ(QrsDriftMark[3][c], 0) << c;
  }
  EXPECT_EQ(DelineationPass, 1);
}

// CycleFormChanged counts the leads with a notched QRS and a PQ below
// 0.15 s, V1, V2 and leads with flutter waves aside.
TEST(QrsWidthSplit, ShortPqLeadsOfACycle) {
  SplitRecord(4, [](int) { return 22; });
  for (int l = 1; l <= 12; ++l) {
    WaveCodes[l][2][2] = 2;
    WaveParams[l][2][25] = l <= 4 ? 0.12f : 0.16f;
  }
  WaveCodes[7][2][2] = 2;
  WaveParams[7][2][25] = 0.10f;
  AtrialWaveAmp[4] = 6;
  ShortPQLeads[2] = 99;
  EXPECT_FALSE(CycleFormChanged(1, 2));
  EXPECT_EQ(ShortPQLeads[2], 3);  // leads 1, 2, 3
}

// The wide-complex kind and cycles and the short-PQ counts of one ECG are
// gone when the sample loader loads the next one.
TEST(QrsWidthSplit, KindCyclesAndShortPqCountsDoNotCarryOverToTheNextEcg) {
  RightBundleRecord(40, 22);
  for (int l = 1; l <= 12; ++l) {
    WaveCodes[l][4][2] = 2;
    WaveParams[l][4][25] = 0.1f;
  }
  SplitCyclesByQRSWidth();
  ASSERT_EQ(CycleKindCode, 2);
  ASSERT_GT(ShortPQLeads[4], 0);
  auto record = testsupport::recordOf(std::vector<std::vector<int>>(12, std::vector<int>(2500, 0)), 250);
  AnalysisMode = 0;
  bool steps = false;
  LoadECGSamples(*record, false, steps);
  EXPECT_EQ(CycleKindCode, 0);
  EXPECT_EQ(ShortPQLeads[4], 0);
  for (int c = 1; c <= 20; ++c) EXPECT_EQ(CycleShapeCode[1][c], 0) << c;
}

// ---- averaged complex ---------------------------------------------------------

// One 12-lead group of `cycles` cycles 200 samples apart in a record of n
// samples; lead 1 of the group is the dominant lead, aligned on point 6 at
// 100 + 200 (c - 1); lead l's signal is the level l x 10 + the cycle number.
void AverageRecord(int cycles, long n = 2500) {
  qrstest::setUpRow(12, n);
  Cikl[1] = static_cast<std::int16_t>(cycles);
  DominantLead[1] = 1;
  DominantForm[1] = 6;
  DominantPointOffset = 0;
  PreRefWindow = 65;
  CycleKindCode = 0;
  for (int c = 1; c <= cycles; ++c) {
    const long f = 100 + 200 * (c - 1);
    for (int l = 1; l <= 12; ++l) {
      WavePoints[l][c][6] = static_cast<std::int32_t>(f);
      WavePoints[l][c][13] = static_cast<std::int32_t>(f + 20);
      for (long p = f - 65; p < f + 135 && p <= n; ++p)
        if (p >= 1) AnSignal[l][p] = static_cast<std::int16_t>(l * 10 + c);
    }
    GroupPoint13[1][c] = static_cast<std::int32_t>(f + 20);
  }
}

double MeanOf(std::initializer_list<int> cycles, int lead) {
  double s = 0;
  for (int c : cycles) s += lead * 10 + c;
  return s / static_cast<double>(cycles.size());
}

// 2 cycles accepted for the P analysis, 6 usable: the second choice takes
// the 6 (3 per 10 s are wanted).
TEST(AveragedComplex, TooFewAcceptedCyclesTakeAllUsableOnes) {
  AverageRecord(8);
  CycleFormMatch[1][3] = CycleFormMatch[1][4] = 1;
  for (int l = 1; l <= 12; ++l) LeadCycleReject[l][1] = LeadCycleReject[l][8] = 1;
  BuildAveragedComplex();
  for (int c = 1; c <= 8; ++c) EXPECT_EQ(AverageExcluded[2][c], c == 1 || c == 8 ? 1 : 0) << c;
  EXPECT_EQ(AveragedComplex[2][100], q12e::round(MeanOf({2, 3, 4, 5, 6, 7}, 2)));
  EXPECT_EQ(LeadCycleReject[2][0], 0);
}

// The trimming drops the cycle whose R amplitude strays furthest from the
// representative record when it strays by more than 5 times the threshold
// of the round (1 mm first) or by more than 2/3 of the lead's form level
// (20 here): 6 mm does, 4 mm does not.
TEST(AveragedComplex, TrimmingDropsTheCycleFarthestFromTheRepresentativeRecord) {
  for (const float stray : {16.0f, 14.0f}) {
    AverageRecord(8);
    for (int c = 1; c <= 8; ++c) CycleFormMatch[1][c] = 1;
    for (int c = 0; c <= 8; ++c) WaveParams[3][c][5] = 10;
    WaveParams[3][5][5] = stray;
    LeadFormLevel[3] = 20;
    BuildAveragedComplex();
    for (int c = 1; c <= 8; ++c)
      EXPECT_EQ(AverageExcluded[3][c], c == 5 && stray == 16.0f ? 1 : 0) << c << " " << stray;
    for (int c = 1; c <= 8; ++c) EXPECT_EQ(AverageExcluded[4][c], 0) << c;
  }
}

// A window starting at sample 0 or ending behind the record is not averaged;
// with none left the lead's row is 0 and its averaged complex rejected.
TEST(AveragedComplex, WindowsOutsideTheRecordAreNotAveraged) {
  AverageRecord(4, 700);
  for (int c = 1; c <= 4; ++c) CycleFormMatch[1][c] = 1;
  PreRefWindow = 100;  // cycle 1 starts at 100 - 100 = 0; cycle 4 ends at 700 - 100 + 200 = 800
  BuildAveragedComplex();
  EXPECT_EQ(AveragedComplex[5][150], q12e::round(MeanOf({2, 3}, 5)));
  AverageRecord(1, 150);
  CycleFormMatch[1][1] = 1;
  BuildAveragedComplex();
  for (int t = 1; t <= 200; ++t) ASSERT_EQ(AveragedComplex[6][t], 0) << t;
  EXPECT_EQ(LeadCycleReject[6][0], 1);
}

// With a wide-complex kind found and fewer than 3 cycles chosen, the rounds
// of the trimming could never keep 3: they end once a round keeps every
// chosen cycle.
TEST(AveragedComplex, TrimmingOfFewerThanThreeCyclesEnds) {
  AverageRecord(2);
  CycleKindCode = 2;
  WaveParams[1][1][4] = 1;
  WaveParams[1][2][4] = 3;
  {
    const wavestest::Watchdog guard(60, "the averaged complexes of two cycles");
    BuildAveragedComplex();
  }
  EXPECT_EQ(AverageExcluded[1][1] + AverageExcluded[1][2], 0);
}

// ---- P-wave form class --------------------------------------------------------

TEST(PWaveFormClass, WorkedValues) {
  struct Case {
    float plus, minus, ap1, ap2;
    float p;
    int form;
  };
  const Case cases[] = {
      {0.35f, 0.1f, 0, 0, 0.35f, 2},  {0.1f, 0.35f, 0, 0, 0.35f, 3},       {0.3f, 0.3f, 0, 0, 0.3f, 4},
      {0.9f, 0.2f, 0, 0, 0.9f, 2},    {1.2f, 0.25f, 0, 0, 1.2f, 2},        {0, 0, 0, 0, 0, 1},
      {0.5f, 0.5f, 0, 0, 0.5f, 4},    {0.6f, 0.1f, 0.45f, 0.45f, 0.6f, 4}, {0.26f, 0.26f, 0, 0, 0.26f, 4},
      {0.25f, 0.25f, 0, 0, 0.25f, 1},
  };
  for (const Case& c : cases) {
    ResetEngineState();
    tpr.Tc[4][TcPPlus] = c.plus;
    tpr.Tc[4][TcPMinus] = c.minus;
    Ap1[4] = c.ap1;
    Ap2[4] = c.ap2;
    ClassifyPWave(4);
    EXPECT_FLOAT_EQ(tpr.Tc[4][TcP], c.p) << c.plus << " " << c.minus;
    EXPECT_EQ(tpr.Tp[4][TpP], c.form) << c.plus << " " << c.minus;
  }
}

TEST(PWaveFormClass, SharpnessOfTheRepresentativeCycleAndItsClass) {
  struct Case {
    float lead, cycle0, after;
    int cls;
  };
  for (const Case c : {Case{95, 80, 95, 1}, Case{40, 120, 120, 1}, Case{40, 60, 60, 2}}) {
    ResetEngineState();
    tpr.Tc[7][TcOsP] = c.lead;
    WaveParams[7][0][17] = c.cycle0;
    ClassifyPWave(7);
    EXPECT_FLOAT_EQ(tpr.Tc[7][TcOsP], c.after);
    EXPECT_EQ(tpr.Tp[7][TpOsP], c.cls);
    // A second call keeps the column and the codes as the first left them.
    ClassifyPWave(7);
    EXPECT_FLOAT_EQ(tpr.Tc[7][TcOsP], c.after);
  }
}

} // namespace
