// The cycle comparison of the ectopic-beat analysis: the T amplitude of a
// lead cycle on the signal, the change grades of a cycle against a
// reference cycle or the lead averages, and the form test against the
// representative cycles.
#include <gtest/gtest.h>

#include "engine/rhythm/CycleComparison.h"
#include "tests/rhythm/RhythmStateFixture.h"

using namespace rhythmtest;

namespace {

// Lead L, cycle c: complex from 100 (onset) to 110 (end, the T search
// starts there), S trough at 105; the T window ends at 105 + QT 100.
void Complex(int L, int c, long onset = 100) {
  QrsOnset[L][c] = onset;
  QrsTrough[L][c] = onset + 5;
  QrsOffset[L][c] = onset + 10;
  QrsPeak[L][c] = onset + 3;
}

void Plateau(int L, long from, long to, int level) {
  for (long i = from; i <= to; ++i) AnSignal[L][i] = level;
}

int TOf(int L = 1, int c = 1) {
  MeasureTAmplitude(1, L, c);
  return TAmplitude;
}

} // namespace

TEST(MeasureTAmplitude, OnePhaseTheLargerPhaseOrTheSwing) {
  struct Case {
    int hi, lo, expected;
  };
  // Monophasic 25 and -40; 30 against -8 (8/30 below 0.3); 30 against -20
  // (both ratios above 0.3: the swing); a flat window gives 1.
  for (const Case k : {Case{25, 0, 25}, Case{0, -40, -40}, Case{30, -8, 30}, Case{30, -20, 50}, Case{0, 0, 1}}) {
    FreshRecord(1);
    Cikl[1] = 1;
    QtNormLimit = 100;
    Complex(1, 1);
    Plateau(1, 130, 150, k.hi);
    Plateau(1, 160, 180, k.lo);
    EXPECT_EQ(TOf(), k.expected) << k.hi << " " << k.lo;
  }
}

TEST(MeasureTAmplitude, NothingWithoutAUsableComplex) {
  FreshRecord(1);
  Cikl[1] = 2;
  QtNormLimit = 100;
  Complex(1, 1);
  Plateau(1, 130, 150, 25);
  QrsDriftMark[1][1] = 4;
  EXPECT_EQ(TOf(), 0);
  QrsDriftMark[1][1] = 0;
  QrsOffset[1][1] = 0;
  EXPECT_EQ(TOf(), 0);
  // The next cycle's complex bounds the window; the last cycle's window ends
  // at the QT.
  Complex(1, 1);
  Complex(1, 2, 125);
  EXPECT_EQ(TOf(), 1);  // the window 110..125 ends before the T: flat
  Cikl[1] = 1;
  EXPECT_EQ(TOf(), 25);
  EXPECT_THROW(MeasureTAmplitude(4, 1, 1), plat::RangeError);
}

TEST(CompareWithReference, AmplitudeGradesAgainstAReferenceCycle) {
  struct Case {
    float reference, measured;
    int grade;
  };
  const Case cases[] = {{10, 14.5f, 1}, {10, 17, 1},    {10, 21, 2}, {10, 23, 3}, {10, 6, 0},
                        {10, 5.5f, -1}, {10, 4.5f, -1}, {10, 3, -2}, {20, 5, -3}};
  for (const Case k : cases) {
    FreshRecord(1);
    Cikl[1] = 2;
    WaveParams[1][2][7] = k.reference;
    WaveParams[1][1][7] = k.measured;
    WaveParams[1][2][10] = k.reference;
    WaveParams[1][1][10] = k.measured;
    I16 sum, big, small;
    CompareWithReference(1, 1, 2, sum, big, small);
    EXPECT_EQ(ChangeR[1], k.grade) << k.reference << " -> " << k.measured;
    EXPECT_EQ(ChangeS[1], k.grade) << k.reference << " -> " << k.measured;
    EXPECT_EQ(ChangeVAT[1], 0);  // graded only against the lead averages
    // No T measured: the lead is graded but not counted.
    EXPECT_EQ(sum + big + small, 0);
  }
}

TEST(CompareWithReference, CountsMarkedAndUnchangedLeads) {
  FreshRecord(3);
  Cikl[1] = 2;
  QtNormLimit = 100;
  for (int L = 1; L <= 3; ++L) {
    Complex(L, 1);
    Plateau(L, 130, 150, 25);
    TReference[L] = 25;  // the reference's T: no T change
    WaveParams[L][2][7] = 10;
    WaveParams[L][2][10] = 10;
    WaveParams[L][1][7] = 10;
    WaveParams[L][1][10] = 10;
  }
  WaveParams[1][1][7] = 14.5f;  // lead I: R +1 only: unchanged
  WaveParams[2][1][7] = 14.5f;  // lead II: R +1, S +1: total 2, neither
  WaveParams[2][1][10] = 14.5f;
  WaveParams[3][1][7] = 21;  // lead III: R +2: marked
  I16 sum, big, small;
  CompareWithReference(1, 1, 2, sum, big, small);
  EXPECT_EQ(sum, 1 + 2 + 2);
  EXPECT_EQ(big, 1);
  EXPECT_EQ(small, 1);
  EXPECT_EQ(TDiff, 0);
  // Against the lead averages the T reference is the lead's T+ - T-.
  for (int L = 1; L <= 3; ++L) {
    tpr.Tc[L][TcR] = 10;
    tpr.Tc[L][TcS] = 10;
    tpr.Tc[L][TcTPlus] = 10;  // 100 units: the measured 25 is smaller by 75
  }
  CompareWithReference(1, 1, 0, sum, big, small);
  EXPECT_EQ(ChangeT[1], -1);
  EXPECT_EQ(TDiff, 75);
  // A reference cycle whose T nobody measured counts nothing.
  TReference[1] = TReference[2] = TReference[3] = 0;
  CompareWithReference(1, 1, 2, sum, big, small);
  EXPECT_EQ(sum + big + small, 0);
  EXPECT_EQ(ChangeR[3], 2);
  // CompareWithCycle measures the reference's T for the comparison and
  // leaves TReference as it was.
  Complex(1, 2, 300);
  Complex(2, 2, 300);
  Complex(3, 2, 300);
  Plateau(1, 330, 350, 25);
  Plateau(2, 330, 350, 25);
  Plateau(3, 330, 350, 25);
  CompareWithCycle(1, 1, 2, sum, big, small);
  EXPECT_EQ(sum, 5);
  EXPECT_EQ(TReference[1], 0);
}

TEST(IsFormUnchanged, SixLeadsNeedSeveralChangedLeads) {
  FreshRecord(6);
  for (int i = 1; i <= 6; ++i) LeadOrder[i] = 6 + i;  // V1..V6
  for (int L = 7; L <= 12; ++L) {
    QrsPeak[L][1] = 50;
    WaveParams[L][0][7] = 10;
    WaveParams[L][0][10] = 5;
    WaveParams[L][1][7] = 10;
    WaveParams[L][1][10] = 5;
  }
  EXPECT_EQ(IsFormUnchanged(1, 1), 1);
  WaveParams[7][1][7] = 30;  // one chest lead changed strongly
  WaveParams[7][1][10] = 15;
  EXPECT_EQ(IsFormUnchanged(1, 1), 1);
  for (int L = 8; L <= 12; ++L) {
    WaveParams[L][1][7] = 30;
    WaveParams[L][1][10] = 15;
  }
  EXPECT_EQ(IsFormUnchanged(1, 1), 0);
}

TEST(IsFormUnchanged, FewLeadsWithALeadThatCannotBeJudged) {
  FreshRecord(3);
  for (int L = 1; L <= 3; ++L) {
    QrsPeak[L][1] = 50;
    WaveParams[L][0][7] = 10;
    WaveParams[L][1][7] = 10;
  }
  EXPECT_EQ(IsFormUnchanged(1, 1), 1);
  WaveParams[1][1][7] = 30;  // changed in one lead,
  QrsPeak[3][1] = 0;         // a lead without a complex
  EXPECT_EQ(IsFormUnchanged(1, 1), 0);
}
