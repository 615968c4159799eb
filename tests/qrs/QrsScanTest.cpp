// The QRS complex scan of one lead (ScanLead), on signals drawn into the
// one-lead work buffer.
#include <gtest/gtest.h>

#include "engine/qrs/RVertexSearch.h"
#include "tests/qrs/QrsFixtures.h"

using namespace qrstest;

namespace {

// A row of `leads` leads of n samples; lead 1 is scanned from LeadWorkBuf.
void setUpScan(int leads, long n = 2500) {
  setUpRow(leads, n);
  ScanEnd = static_cast<std::int32_t>(SampleCount - 4);
  TypicalRR = 0;
}

long scan(ScanMode mode, long start = 0, long previous = 0, long slot = 0, long cycle = 0) {
  TQrsSearch s;
  s.Lead = 1;
  s.TargetSlot = slot;
  s.TargetCycle = cycle;
  ScanLead(s, mode, start, previous);
  return s.BeatCount;
}

} // namespace

TEST(QrsScan, AFlatLeadStoresNothing) {
  for (ScanMode mode : {ScanMode::Full, ScanMode::Learning}) {
    setUpScan(1);
    EXPECT_EQ(scan(mode), 0);
  }
  setUpScan(1);
  CycleTime[3] = 1000;
  EXPECT_EQ(scan(ScanMode::ReSearch, 960, 2, 3, 3), 2);  // n keeps its start value
}

TEST(QrsScan, AJumpOfMoreThan650IsSkippedNotTakenForAComplex) {
  // A narrow negative pulse, in a search of two leads: 600 deep it is a
  // complex, 800 deep it is skipped as too steep.
  struct Case {
    int depth;
    long complexes;
  };
  for (const Case& c : {Case{800, 0}, Case{600, 1}}) {
    setUpScan(2);
    line(LeadWorkBuf, 1000, -c.depth, 1003, -c.depth);
    EXPECT_EQ(scan(ScanMode::Full), c.complexes) << c.depth;
  }
}

TEST(QrsScan, TheFallThatStartsACandidateDependsOnTheSearch) {
  // A small complex falling 10 over 5 samples: below the 12 of a search of
  // several leads, above the 4 of a single-lead search.
  for (int leads : {2, 1}) {
    setUpScan(leads);
    addQrs(LeadWorkBuf, 1000, 8, 4);
    EXPECT_EQ(scan(ScanMode::Full), leads == 1 ? 1 : 0) << leads;
  }
}

TEST(QrsScan, TheReSearchTakesSmallFallsOnlyNearTheCycleTime) {
  // A fall of 5 over 5 samples starts a re-search candidate within 20 samples
  // of the cycle's time, not farther away; a fall of 7 or more anywhere.
  struct Case {
    long cycleTime;
    double r, s;
    long stored;  // the slot number, or the start count when nothing is stored
  };
  const Case cases[] = {{1005, 4, 2, 5}, {1040, 4, 2, 4}, {1040, 6, 4, 5}};
  for (const Case& c : cases) {
    setUpScan(2);
    addQrs(LeadWorkBuf, 1000, c.r, c.s);
    CycleTime[5] = static_cast<std::int32_t>(c.cycleTime);
    ScanEnd = 1100;
    EXPECT_EQ(scan(ScanMode::ReSearch, 960, 4, 5, 5), c.stored) << c.cycleTime << " " << c.r;
    if (c.stored == 5) {
      EXPECT_EQ(QrsPeak[1][5], 1000);
    }
  }
}

TEST(QrsScan, TheLearningScanStopsAfter15AndLeavesTheLast100SamplesOut) {
  setUpScan(2);
  for (int k = 0; k < 20; ++k) addQrs(LeadWorkBuf, 100 + 100 * k, 100, 40);
  EXPECT_EQ(scan(ScanMode::Learning), 15);
  EXPECT_EQ(QrsPeak[1][15], 1500);
  EXPECT_EQ(QrsPeak[1][16], 0);
  EXPECT_EQ(scan(ScanMode::Full), 20);

  // Complexes only within the last 100 samples before ScanEnd.
  setUpScan(2);
  addQrs(LeadWorkBuf, 2430, 100, 40);
  EXPECT_EQ(scan(ScanMode::Learning), 0);
  EXPECT_EQ(scan(ScanMode::Full), 1);
}

TEST(QrsScan, AComplexRunningIntoTheEndOfTheWindowIsRejected) {
  // A sharp spike whose trough lies within 25 samples of ScanEnd and within
  // 5 samples of its peak; the same spike farther from the end is stored.
  for (long peak : {2470L, 2440L}) {
    setUpScan(2);
    addPolyline(LeadWorkBuf, {{peak - 3, 0}, {peak, 60}, {peak + 3, -60}, {peak + 6, 0}});
    EXPECT_EQ(scan(ScanMode::Full), peak == 2470 ? 0 : 1) << peak;
  }
}

TEST(QrsScan, InASingleLeadSearchALargerComplexJustAfterThePreviousOneReplacesIt) {
  struct Case {
    double first, second;
    long keptPeak;
  };
  for (const Case& c : {Case{50, 80, 1020}, Case{80, 50, 1000}}) {
    setUpScan(1);
    addQrs(LeadWorkBuf, 1000, c.first, c.first / 2);
    addQrs(LeadWorkBuf, 1020, c.second, c.second / 2);
    const long onsetFirst = 996;
    ASSERT_EQ(scan(ScanMode::Full), 1) << c.first;
    EXPECT_EQ(QrsPeak[1][1], c.keptPeak) << c.first;
    EXPECT_EQ(QrsOnset[1][1], onsetFirst) << c.first;  // the replacing complex inherits the onset
  }
}

TEST(QrsScan, HeightsAndDepthsAreNeverNegative) {
  setUpScan(2);
  // Upright complexes whose trough stays above the onset level, and one mainly negative.
  addPolyline(LeadWorkBuf, {{496, 0}, {500, 120}, {504, 30}, {510, 30}, {520, 0}});
  addPolyline(LeadWorkBuf, {{996, 0}, {1000, 120}, {1004, 30}, {1010, 30}, {1020, 0}});
  addPolyline(LeadWorkBuf, {{1496, 0}, {1498, 10}, {1502, -150}, {1510, 0}});
  const long n = scan(ScanMode::Full);
  ASSERT_EQ(n, 3);
  for (long k = 1; k <= n; ++k) {
    EXPECT_GE(QrsRHeight[1][k], 0) << k;
    EXPECT_GE(QrsSDepth[1][k], 0) << k;
    EXPECT_EQ(QrsSwing[1][k], LeadWorkBuf[QrsPeak[1][k]] - LeadWorkBuf[QrsTrough[1][k]]) << k;
  }
  EXPECT_EQ(QrsSDepth[1][1], 0);  // the trough does not go below the onset level
  EXPECT_GT(QrsSDepth[1][3], QrsRHeight[1][3]);
  EXPECT_GT(QrsRWidth[1][1], 0);
  EXPECT_EQ(QrsSWidth[1][1], 0);
}

TEST(QrsScan, ABaselineStepAcrossAComplexIsMarked) {
  setUpScan(2);
  addQrs(LeadWorkBuf, 300, 150, 60);
  // A complex that ends 150 below its start: a step of the baseline (5).
  addPolyline(LeadWorkBuf, {{596, 0}, {600, 100}, {606, -250}, {612, -150}, {700, -150}, {800, 0}});
  // A small stepped complex on a drift: 40 samples before its onset the
  // signal stands more than twice its swing above the level 40 samples
  // after its offset (4).
  addPolyline(LeadWorkBuf, {{1010, 0}, {1060, 110}, {1110, 0}, {1114, 12}, {1118, -55}, {1120, -50}, {1300, -50}, {1400, 0}});
  ASSERT_EQ(scan(ScanMode::Full), 3);
  EXPECT_EQ(QrsPeak[1][3], 1114);
  EXPECT_EQ(QrsDriftMark[1][1], 0);
  EXPECT_EQ(QrsDriftMark[1][2], 5);
  EXPECT_EQ(QrsDriftMark[1][3], 4);
}

TEST(QrsScan, AReSearchWindowWithoutAComplexLeavesTheSlotAsPrepared) {
  setUpScan(2);
  addQrs(LeadWorkBuf, 500, 100, 40);
  QrsCycle[1][2] = 2;
  CycleTime[2] = 1000;
  ScanEnd = 1060;
  EXPECT_EQ(scan(ScanMode::ReSearch, 975, 1, 2, 2), 1);
  EXPECT_EQ(QrsPeak[1][2], 0);
  EXPECT_EQ(QrsOnset[1][2], 0);
  EXPECT_EQ(QrsCycle[1][2], 2);
}
