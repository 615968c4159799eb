// The comparison of a lead cycle's form with the lead's reference values and
// the hold-out of cycles whose form changed.
#include <gtest/gtest.h>

#include "engine/waves/CycleFormComparison.h"
#include "tools/support/WavesFixtures.h"

using namespace wavestest;

namespace {

// Wave sizes of one record of WaveParams: R, S, T+, T-, QRS duration.
struct Sizes {
  float r, s, tPlus, tMinus, qrs;
};

void setSizes(int l, int c, const Sizes& z) {
  WaveParams[l][c][7] = z.r;
  WaveParams[l][c][10] = z.s;
  WaveParams[l][c][13] = z.tPlus;
  WaveParams[l][c][14] = z.tMinus;
  WaveParams[l][c][28] = z.qrs;
}

TEST(CompareCycleForm, ChangeClassesByRatioAndDifference) {
  struct Case {
    const char* name;
    Sizes reference, cycle;
    FormChange expected;
  };
  const Case cases[] = {
      {"identical", {10, 5, 4, 0, 0.08f}, {10, 5, 4, 0, 0.08f}, {0, 0, 0, 0}},
      {"no R + S in the reference", {0, 0, 4, 0, 0.08f}, {10, 5, 8, 0, 0.2f}, {-3, 0, 0, 0}},
      {"R 2 -> 5: up by 1.6 and 2.5 only", {2, 0.5f, 4, 0, 0.08f}, {5, 0.5f, 4, 0, 0.08f}, {0, 1, 0, 0}},
      {"R doubles by more than 7", {10, 0, 4, 0, 0.08f}, {21, 0, 4, 0, 0.08f}, {3, 3, 0, 0}},
      {"R strongly, S a little: S never lowers it", {10, 10, 4, 0, 0.08f}, {21, 13.6f, 4, 0, 0.08f}, {2, 3, 0, 0}},
      {"T halves", {10, 5, 8, 0, 0.08f}, {10, 5, 1.5f, 0, 0.08f}, {0, 0, 3, 0}},
      {"a narrower QRS is no change", {10, 5, 4, 0, 0.12f}, {10, 5, 4, 0, 0.06f}, {0, 0, 0, 0}},
      {"wider than the reference but not than the group template",
       {10, 5, 4, 0, 0.08f},
       {10, 5, 4, 0, 0.12f},
       {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    setUpRow(12, 2500);
    GroupQrsWidthScaled = 0.1f;
    setSizes(3, 0, c.reference);
    setSizes(3, 7, c.cycle);
    FormChange f;
    CompareCycleForm(3, 7, f);
    EXPECT_EQ(f.sum, c.expected.sum) << c.name;
    EXPECT_EQ(f.rs, c.expected.rs) << c.name;
    EXPECT_EQ(f.t, c.expected.t) << c.name;
    EXPECT_EQ(f.qrs, c.expected.qrs) << c.name;
  }
  // QRS widening against both the reference and the group template.
  setUpRow(12, 2500);
  GroupQrsWidthScaled = 0.08f;
  setSizes(3, 0, {10, 5, 4, 0, 0.08f});
  setSizes(3, 7, {10, 5, 4, 0, 0.14f});
  FormChange f;
  CompareCycleForm(3, 7, f);
  EXPECT_EQ(f.qrs, 3);
}

// Group 1 with `leads` leads and 5 cycles 200 samples apart, every lead
// delineated with the reference sizes in every cycle.
void group(int leads) {
  setUpRow(leads, 2500);
  Cikl[1] = 5;
  GlobalMeanRR = 200;
  GroupQrsWidthScaled = 0.08f;
  for (int c = 0; c <= 5; ++c) {
    RR[1][c] = 200;
    for (int l = 1; l <= leads; ++l) {
      setSizes(l, c, {10, 5, 4, 0, 0.08f});
      QrsPeak[l][c] = 100 + 200 * c;
    }
  }
}

TEST(MarkFormChangedCycles, OneStronglyChangedLeadOfOneHoldsTheCycleOut) {
  group(1);
  setSizes(1, 3, {25, 5, 4, 0, 0.08f});
  MarkFormChangedCycles();
  EXPECT_EQ(CycleMark[1][3], 4);
  EXPECT_EQ(MarkedAny, 1);
  EXPECT_EQ(CycleMark[1][2], 0);
}

TEST(MarkFormChangedCycles, OneStrongLeadOfManyMarksTheLeadAndAnEarlyCycle) {
  // A non-premature cycle with one lead of 12 at class 3: the lead cycle is
  // marked; the cycle only when its intervals are short together.
  group(12);
  setSizes(5, 3, {25, 5, 4, 0, 0.08f});
  MarkFormChangedCycles();
  EXPECT_EQ(CycleMark[1][3], 0);
  EXPECT_EQ(QrsDriftMark[5][3], 3);
  EXPECT_EQ(QrsDriftMark[6][3], 0);

  // Intervals around it of 165 and 5 (together 0.85 mean intervals): not
  // premature, but short together.
  group(12);
  setSizes(5, 3, {25, 5, 4, 0, 0.08f});
  RR[1][2] = 165;
  RR[1][3] = 5;
  MarkFormChangedCycles();
  EXPECT_EQ(CycleMark[1][3], 3) << "rejected (4 once a cycle was held out)";
  EXPECT_EQ(QrsDriftMark[5][3], 3);

  group(12);
  setSizes(5, 3, {25, 5, 4, 0, 0.08f});
  RR[1][2] = 165;
  RR[1][3] = 5;
  MarkedAny = 1;
  MarkFormChangedCycles();
  EXPECT_EQ(CycleMark[1][3], 4);

  // Premature (together 1.15 mean intervals): one strongly changed lead
  // holds it out.
  group(12);
  setSizes(5, 3, {25, 5, 4, 0, 0.08f});
  RR[1][2] = 130;
  RR[1][3] = 100;
  MarkFormChangedCycles();
  EXPECT_EQ(CycleMark[1][3], 4);
  EXPECT_EQ(QrsDriftMark[5][3], 0);
}

TEST(MarkFormChangedCycles, ManyChangedLeadsHoldTheCycleOutInGroupOneOnly) {
  group(12);
  for (int l = 1; l <= 4; ++l) setSizes(l, 3, {25, 5, 4, 0, 0.08f});
  LeadCycleReject[2][3] = 1;  // a lead not delineated takes no part
  MarkFormChangedCycles();
  EXPECT_EQ(CycleMark[1][3], 4);
  EXPECT_EQ(CycleMark[1][4], 0);
  // A cycle already marked is not looked at.
  group(12);
  for (int l = 1; l <= 4; ++l) setSizes(l, 3, {25, 5, 4, 0, 0.08f});
  CycleMark[1][3] = 1;
  MarkFormChangedCycles();
  EXPECT_EQ(CycleMark[1][3], 1);
}

} // namespace
