// The dominant QRS form of a lead group and the lead reference parameters,
// on group tables filled directly.
#include <gtest/gtest.h>

#include "engine/waves/DominantForm.h"
#include "engine/waves/LeadReferenceParams.h"
#include "tools/support/DelineationFixtures.h"

using namespace wavestest;

namespace {

// One group of `leads` leads, `cycles` normal cycles 200 samples apart
// delineated in every lead with a class-6 complex (onset at the reference
// point, no Q, no R') whose S is `s` mm.
void Group(int leads, int cycles, double seconds = 10, float s = 1.0f) {
  setUpRow(leads, std::lround(seconds * 250));
  Readk();
  ConclLogger::Clear(ONEECG);
  for (int k = 1; k <= leads; ++k) LeadRank[1][k] = static_cast<int>(LeadOrder[k]);
  Cikl[1] = cycles;
  MeanNormalRR = 200;
  for (int c = 0; c <= cycles; ++c) RR[1][c] = 200;
  for (int c = 1; c <= cycles; ++c) {
    CycleRefPoint[1][c] = 100 + 200 * c;
    GroupPoint13[1][c] = CycleRefPoint[1][c] + 24;
    for (int l = 1; l <= leads; ++l) {
      WavePoints[l][c][6] = CycleRefPoint[1][c];
      WavePoints[l][c][9] = CycleRefPoint[1][c] + 10;
      WaveParams[l][c][10] = s;
    }
  }
}

// Lead l in cycle c as a class-7 complex: a Q apex after the reference
// point with Q = q mm.
void Class7(int l, int c, float q) {
  WavePoints[l][c][7] = CycleRefPoint[1][c] + 4;
  WaveParams[l][c][4] = q;
}

TEST(DominantForm, ThreeSimilarCyclesAreEnoughAndTwoOnTheRelaxedAttempt) {
  struct Case {
    int usable;
    bool accepted;
    int attempt;  // FormRelaxed afterwards
  };
  for (const Case t : {Case{3, true, 0}, Case{2, true, 1}, Case{1, false, 1}}) {
    for (const bool paced : {false, true}) {
      Group(2, 6);
      PacemakerMode = paced ? 1 : 0;
      for (int c = t.usable + 1; c <= 6; ++c) CycleMark[1][c] = 4;
      const std::string what = std::to_string(t.usable) + (paced ? " paced" : "");
      // A single cycle can never make a dominant form: the form needs two
      // similar cycles, paced or not.
      EXPECT_EQ(SelectDominantForms(), t.accepted) << what;
      EXPECT_EQ(FormRelaxed, t.attempt) << what;
      EXPECT_EQ(ErrorFlag, t.accepted ? 0 : 1) << what;
      EXPECT_EQ(ChannelZero(), t.accepted ? "" : " Мало нормальных комплексов, ЭКГ не подлежит анализу ") << what;
      if (t.accepted) {
        EXPECT_EQ(DominantLead[1], 1) << what << ": equal leads, the first in LeadOrder";
        EXPECT_EQ(DominantForm[1], 6) << what;
        EXPECT_EQ(DominantCycle[1], 1) << what;
        EXPECT_FLOAT_EQ(LeadFormLevel[1], 1.0f) << what;
        EXPECT_EQ(LeadCycleReject[1][0], 0) << what;
        for (int c = 1; c <= 6; ++c) EXPECT_EQ(CycleFormMatch[1][c], c <= t.usable ? 1 : 0) << what << " cycle " << c;
      }
    }
  }
}

TEST(DominantForm, ACalibrationRecordingWithoutADominantLeadGoesOnWithoutMatches) {
  Group(2, 6);
  CalibrationMode = 1;
  for (int c = 1; c <= 6; ++c) {
    CycleFormMatch[1][c] = 1;
    for (int l = 1; l <= 2; ++l) LeadCycleReject[l][c] = 1;
  }
  DominantPointOffset = 7;
  EXPECT_TRUE(SelectDominantForms());
  EXPECT_EQ(ErrorFlag, 0);
  EXPECT_EQ(ChannelZero(), " Мало нормальных комплексов, ЭКГ не подлежит анализу ");
  EXPECT_EQ(DominantLead[1], 0);
  EXPECT_EQ(LeadCycleReject[1][0], 1) << "no usable cycle";
  for (int c = 1; c <= 6; ++c) EXPECT_EQ(CycleFormMatch[1][c], 0);
  EXPECT_EQ(DominantPointOffset, 7);
  EXPECT_EQ(GroupSpan13[1][3], 24);
}

TEST(DominantForm, TheQWaveClassAndItsSimilarCycles) {
  // Lead 2 has a Q in 7 of 8 cycles, 2 mm but for one of 6 mm; lead 1 stays
  // class 6 with S 1 mm. Lead 2's six similar Q cycles with the mean 2 mm do
  // not beat lead 1's eight cycles with the mean 1 mm.
  Group(2, 8);
  for (int c = 1; c <= 7; ++c) Class7(2, c, c == 5 ? 6.0f : 2.0f);
  ASSERT_TRUE(SelectDominantForms());
  EXPECT_EQ(DominantLead[1], 1) << "the same count and a smaller mean form level";
  // Only lead 2 usable: its Q class is dominant, the deviating cycle is no match.
  for (int c = 1; c <= 8; ++c) LeadCycleReject[1][c] = 1;
  ASSERT_TRUE(SelectDominantForms());
  EXPECT_EQ(DominantLead[1], 2);
  EXPECT_EQ(DominantForm[1], 7);
  EXPECT_FLOAT_EQ(LeadFormLevel[2], 2.0f);
  for (int c = 1; c <= 8; ++c) EXPECT_EQ(CycleFormMatch[1][c], c <= 7 && c != 5 ? 1 : 0) << c;
  EXPECT_EQ(DominantPointOffset, 4) << "wave point 7 of the reference cycle";
}

TEST(DominantForm, FourCyclesPerTenSecondsMakeACandidateBelowHalfTheCycles) {
  // 20 s (F = 2): 8 class-7 cycles of 20 (6 of class 9, 6 of class 6) are
  // enough; 7 are not.
  for (const int q : {8, 7}) {
    Group(1, 20, 20);
    for (int c = 1; c <= q; ++c) Class7(1, c, 2.0f);
    for (int c = q + 1; c <= 20 - 6; ++c) WaveParams[1][c][5] = 1.0f;  // an R after the onset: class 9
    for (int c = 1; c <= 20; ++c) WavePoints[1][c][11] = 0;
    const bool accepted = SelectDominantForms();
    EXPECT_EQ(accepted, q == 8) << q;
    if (accepted) {
      EXPECT_EQ(DominantForm[1], 7);
    }
  }
}

// ---- Lead reference parameters ---------------------------------------------

TEST(LeadReferenceParams, TheMostTypicalCyclesAndTheirMean) {
  Group(1, 5);
  GroupSpan13[1] = {};
  for (int c = 1; c <= 5; ++c) GroupSpan13[1][c] = 24;
  DominantLead[1] = 1;
  // Parameter 7: 4, 5, 5.5, 9, 20 - the medoid 5.5 and the runner-up 5.
  const float r[] = {4, 5, 5.5f, 9, 20};
  for (int c = 1; c <= 5; ++c) WaveParams[1][c][7] = r[c - 1];
  // Parameter 24 (the P width) without any cycle that has one keeps its value.
  WaveParams[1][0][24] = 99;
  ComputeLeadReferenceParams();
  EXPECT_FLOAT_EQ(WaveParams[1][0][7], (5.5f + 5.0f) / 2);
  EXPECT_FLOAT_EQ(WaveParams[1][0][10], 1.0f);
  EXPECT_FLOAT_EQ(WaveParams[1][0][24], 99.0f);

  // A single candidate cycle gives its values unchanged; two equal ones
  // their mean (the later is best, the earlier second).
  for (int c = 2; c <= 5; ++c) CycleMark[1][c] = 4;
  ComputeLeadReferenceParams();
  EXPECT_FLOAT_EQ(WaveParams[1][0][7], 4.0f);
  CycleMark[1][2] = 0;
  ComputeLeadReferenceParams();
  EXPECT_FLOAT_EQ(WaveParams[1][0][7], 4.5f);
}

TEST(LeadReferenceParams, ACalibrationRecordingTakesPlainMeansExceptForParameterSix) {
  Group(1, 3);
  for (int c = 1; c <= 3; ++c) GroupSpan13[1][c] = 24;
  DominantLead[1] = 1;
  CalibrationMode = 1;
  const float v[] = {1, 2, 9};
  for (int c = 1; c <= 3; ++c) {
    WaveParams[1][c][6] = v[c - 1];
    WaveParams[1][c][11] = v[c - 1];
    WaveParams[1][c][13] = v[c - 1];
    WaveParams[1][c][14] = v[c - 1];
  }
  ComputeLeadReferenceParams();
  EXPECT_FLOAT_EQ(WaveParams[1][0][6], 1.5f) << "medoid 2 and runner-up 1";
  EXPECT_FLOAT_EQ(WaveParams[1][0][11], 4.0f);
  EXPECT_FLOAT_EQ(WaveParams[1][0][13], 4.0f);
  EXPECT_FLOAT_EQ(WaveParams[1][0][14], 4.0f);
}

TEST(LeadReferenceParams, NotAnalysedCyclesCountOnlyWithAWideComplexKind) {
  for (const int kind : {0, 2}) {
    Group(1, 3);
    for (int c = 1; c <= 3; ++c) GroupSpan13[1][c] = 24;
    DominantLead[1] = 1;
    CycleKindCode = kind;
    WaveParams[1][1][7] = 4;
    WaveParams[1][2][7] = 8;
    WaveParams[1][3][7] = 8;
    LeadCycleReject[1][2] = 2;
    LeadCycleReject[1][3] = 1;
    ComputeLeadReferenceParams();
    EXPECT_FLOAT_EQ(WaveParams[1][0][7], kind == 0 ? 4.0f : 6.0f) << kind;
  }
}

TEST(LeadReferenceParams, PWavesLeaveOutDeviatingBeatsAndTWavesCyclesBeforeAnEarlyBeat) {
  // The P of a deviating beat (rhythm code 1) is left out.
  Group(1, 2);
  for (int c = 1; c <= 2; ++c) GroupSpan13[1][c] = 24;
  DominantLead[1] = 1;
  WaveParams[1][1][3] = 1;
  WaveParams[1][2][3] = 9;
  RhythmCode[1][2] = 1;
  ComputeLeadReferenceParams();
  EXPECT_FLOAT_EQ(WaveParams[1][0][3], 1.0f);

  // Cycle 2 comes 120 samples before a premature beat: its T is left out
  // when enough cycles have a normal successor (K = 2 > F), else the four
  // cycles tie and the reference is the mean of the last two.
  for (const int normal : {2, 1}) {
    Group(1, 4);
    for (int c = 1; c <= 4; ++c) GroupSpan13[1][c] = 24;
    DominantLead[1] = 1;
    RhythmCode[1][3] = 5;
    RR[1][2] = 120;
    if (normal == 1) RhythmCode[1][4] = 7;  // cycle 3 has no normal successor either
    const float t[] = {3, 9, 9, 3};
    for (int c = 1; c <= 4; ++c) WaveParams[1][c][13] = t[c - 1];
    ComputeLeadReferenceParams();
    EXPECT_FLOAT_EQ(WaveParams[1][0][13], normal == 2 ? 3.0f : 6.0f) << normal;
  }
}

} // namespace
