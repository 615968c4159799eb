// The R-vertex search of a row (FindRVertices): cycles, confirmation,
// tolerance, rescue, removal and the one-slot-per-cycle result.
#include <gtest/gtest.h>

#include <vector>

#include "engine/qrs/RVertexSearch.h"
#include "tools/support/QrsFixtures.h"

using namespace qrstest;

namespace {

// Complexes every `rr` samples from `first` (up to `last`) in one lead of AnSignal.
void beatsIn(int lead, long first, long rr, long last, double r = 100, double s = 40) {
  for (long p = first; p <= last; p += rr) addQrs(AnSignal[lead], p, r, s);
}

// Every lead of the row has exactly one slot per cycle, in cycle order.
void expectOneSlotPerCycle(int leads) {
  for (int L = 1; L <= leads; ++L) {
    EXPECT_EQ(QrsCount[L], Cikl[1]) << "lead " << L;
    for (long k = 1; k <= Cikl[1]; ++k) EXPECT_EQ(QrsCycle[L][k], k) << "lead " << L << " slot " << k;
  }
}

} // namespace

TEST(RVertexSearch, ARowOfFlatLeadsSetsTheErrorFlag) {
  setUpRow(4, 2500);
  Cikl[1] = 7;
  FindRVertices(false, 1);
  EXPECT_EQ(ErrorFlag, 1);
  EXPECT_EQ(Cikl[1], 7);  // the cycle tables are left as they were
}

TEST(RVertexSearch, RegularBeatsGiveOneCycleEachInEveryLead) {
  setUpRow(5, 2500);
  for (int L = 1; L <= 5; ++L) beatsIn(L, 200, 210, 2300, 30 + 30 * L, 40);
  FindRVertices(false, 1);
  ASSERT_EQ(ErrorFlag, 0);
  ASSERT_EQ(Cikl[1], 11);
  expectOneSlotPerCycle(5);
  for (long k = 1; k <= 11; ++k) {
    EXPECT_EQ(CycleTime[k], 200 + 210 * (k - 1)) << k;
    for (int L = 1; L <= 5; ++L) EXPECT_EQ(QrsPeak[L][k], 200 + 210 * (k - 1)) << L << " " << k;
  }
  EXPECT_EQ(MeanCycleRR, 210);
  // Ranked by amplitude: lead 5 is the strongest.
  for (int r = 1; r <= 5; ++r) EXPECT_EQ(GroupLeadOrder[1][r], 6 - r) << r;
  // The three strongest leads agree on the onsets and ends.
  for (long k = 1; k <= 11; ++k) {
    EXPECT_EQ(CycleOnset[k], QrsOnset[5][k]) << k;
    EXPECT_EQ(CycleOffset[k], QrsOffset[5][k]) << k;
  }
}

TEST(RVertexSearch, FourLeadsOrFewerNeverAgreeOnBounds) {
  // The score of two agreeing leads of the two ranks counted (m6 = 2) is at
  // most 10, which never exceeds 5 x the lead count.
  setUpRow(4, 2500);
  for (int L = 1; L <= 4; ++L) beatsIn(L, 200, 210, 2300, 30 + 30 * L, 40);
  FindRVertices(false, 1);
  ASSERT_EQ(Cikl[1], 11);
  for (long k = 1; k <= 11; ++k) EXPECT_EQ(CycleOnset[k], 0) << k;
}

TEST(RVertexSearch, TwelveLeadsNeedThreeConfirmingLeadsBesidesTheFounder) {
  // Ten beats in all 12 leads and one extra complex midway in some of them.
  for (int withExtra : {3, 4}) {
    setUpRow(12, 2500);
    // The leads with the extra complex are the strongest, so that they found cycles.
    for (int L = 1; L <= 12; ++L) beatsIn(L, 200, 220, 2300, L <= withExtra ? 150 : 100);
    for (int L = 1; L <= withExtra; ++L) addQrs(AnSignal[L], 1190, 150, 40);
    FindRVertices(false, 1);
    ASSERT_EQ(ErrorFlag, 0);
    EXPECT_EQ(Cikl[1], withExtra == 3 ? 10 : 11) << withExtra;
    expectOneSlotPerCycle(12);
  }
}

TEST(RVertexSearch, ThreeGroupsOfFourNeedOneConfirmingLead) {
  for (int withExtra : {1, 2}) {
    ResetEngineState();
    AnalysisMode = 2;
    LeadsPerGroup = 4;
    SetLeadOrder();
    SampleRate = 250;
    SampleCount = 2500;
    ResetAnalysisState();
    ASSERT_EQ(RowLimits[4], 1);
    for (int j = 1; j <= 4; ++j) beatsIn(LeadOrder[4 + j], 200, 220, 2300, j <= withExtra ? 150 : 100);
    for (int j = 1; j <= withExtra; ++j) addQrs(AnSignal[LeadOrder[4 + j]], 1190, 150, 40);
    FindRVertices(false, 2);
    ASSERT_EQ(ErrorFlag, 0);
    EXPECT_EQ(Cikl[2], withExtra == 1 ? 10 : 11) << withExtra;
  }
}

TEST(RVertexSearch, ASingleLeadConfirmsItselfWithoutAgreedBoundsOrRescue) {
  setUpRow(1, 2500);
  beatsIn(1, 200, 220, 2300);
  FindRVertices(false, 1);
  ASSERT_EQ(ErrorFlag, 0);
  EXPECT_EQ(Cikl[1], 10);
  expectOneSlotPerCycle(1);
  for (long k = 1; k <= 10; ++k) {
    EXPECT_EQ(CycleOnset[k], 0);
    EXPECT_EQ(CycleOffset[k], 0);
  }
}

TEST(RVertexSearch, ComplexesOfTheFoundingLeadsWithin40SamplesFormOneCycle) {
  // Lead 2 lags lead 1 by 39 samples: one cycle per beat; by 40: none.
  for (long lag : {39L, 40L}) {
    setUpRow(2, 2500);
    beatsIn(1, 200, 220, 2300);
    beatsIn(2, 200 + lag, 220, 2300 + lag);
    FindRVertices(false, 1);
    ASSERT_EQ(ErrorFlag, 0);
    EXPECT_EQ(Cikl[1], lag == 39 ? 10 : 0) << lag;
  }
}

TEST(RVertexSearch, BeatsOfOneFoundingLeadBeyondTheOthersListAreRescued) {
  // Lead 2 shows only some of the beats: the merge stops with its list (or
  // founds no cycle before its first complex), and the beats lead 1 alone
  // shows there lie in the stretch between the record's edge and the
  // nearest merged cycle, which the rescue takes as a long gap. Lead 2 gets
  // empty slots for them.
  struct Case {
    const char* what;
    long first2, last2;  // the beats of lead 2
  };
  for (const Case c : {Case{"lead 2 ends early", 200, 1100}, Case{"lead 2 begins late", 1300, 2300},
                       Case{"lead 2 only in the middle", 860, 1520}}) {
    SCOPED_TRACE(c.what);
    setUpRow(2, 2500);
    beatsIn(1, 200, 220, 2300);
    beatsIn(2, c.first2, 220, c.last2);
    FindRVertices(false, 1);
    ASSERT_EQ(ErrorFlag, 0);
    ASSERT_EQ(Cikl[1], 10);
    expectOneSlotPerCycle(2);
    for (long k = 1; k <= 10; ++k) {
      const long t = 200 + 220 * (k - 1);
      EXPECT_EQ(CycleTime[k], t) << k;
      EXPECT_EQ(QrsPeak[1][k], t) << k;
      EXPECT_EQ(QrsPeak[2][k], t >= c.first2 && t <= c.last2 ? t : 0) << k;
    }
  }
}

TEST(RVertexSearch, ALoneComplexNearTheRecordEdgeIsNoBeat) {
  // One extra complex of lead 1 a short interval after the last cycle (the
  // record ends soon after it): the stretch to the record's end is no long
  // gap, so it founds no cycle, as an extra complex between two cycles does not.
  setUpRow(2, 1400);
  beatsIn(1, 200, 220, 1100);
  beatsIn(2, 200, 220, 1100);
  addQrs(AnSignal[1], 1200, 100, 40);
  FindRVertices(false, 1);
  ASSERT_EQ(ErrorFlag, 0);
  EXPECT_EQ(Cikl[1], 5);
  expectOneSlotPerCycle(2);
}

TEST(RVertexSearch, AComplexNoCycleClaimsLeavesItsLeadEvenWhenLarge) {
  setUpRow(3, 2500);
  for (int L = 1; L <= 3; ++L) beatsIn(L, 200, 220, 2300);
  addQrs(AnSignal[1], 1190, 400, 200);  // only in lead 1, between two beats
  FindRVertices(false, 1);
  ASSERT_EQ(ErrorFlag, 0);
  EXPECT_EQ(Cikl[1], 10);
  expectOneSlotPerCycle(3);
  for (long k = 1; k <= 10; ++k) EXPECT_NE(QrsPeak[1][k], 1190);
}

TEST(RVertexSearch, AStrongLeadRescuesABeatInALongGap) {
  // Lead 2 misses the beat at 860, so lead 1 alone shows it: the gap of two
  // intervals between the confirmed cycles lets it found a cycle, and lead 2
  // gets an empty slot for it.
  setUpRow(2, 2500);
  for (int L = 1; L <= 2; ++L) beatsIn(L, 200, 220, 2300, 100 + 20 * L);
  // Take the beat at 860 out of lead 2 by drawing its negative over it.
  addQrs(AnSignal[2], 860, -140, -40);
  FindRVertices(false, 1);
  ASSERT_EQ(ErrorFlag, 0);
  EXPECT_EQ(Cikl[1], 10);
  expectOneSlotPerCycle(2);
  EXPECT_EQ(CycleTime[4], 860);
  EXPECT_EQ(QrsPeak[1][4], 860);
  EXPECT_EQ(QrsPeak[2][4], 0);
}

TEST(RVertexSearch, TheLearnedSwingFloorOfASearchOfSeveralLeads) {
  struct Case {
    std::vector<double> heights;
    long floor;
  };
  const Case cases[] = {{{100}, 0}, {{100, 60}, 75}};  // swings 125 and 75
  for (const Case& c : cases) {
    setUpRow(2, 2500);
    long p = 400;
    for (double h : c.heights) {
      for (int L = 1; L <= 2; ++L) addQrs(AnSignal[L], p, h, h / 4);
      p += 400;
    }
    FindRVertices(false, 1);
    EXPECT_EQ(LeadSwingFloor[1], c.floor) << c.heights.size();
  }
}

TEST(RVertexSearch, ASingleLeadWithFewLearnedComplexesLearnsNoTypicalInterval) {
  setUpRow(1, 2500);
  beatsIn(1, 400, 800, 1300);  // two complexes
  FindRVertices(false, 1);
  EXPECT_EQ(TypicalRR, 0);
  setUpRow(1, 2500);
  beatsIn(1, 200, 220, 2300);
  FindRVertices(false, 1);
  EXPECT_EQ(TypicalRR, 220);
}
