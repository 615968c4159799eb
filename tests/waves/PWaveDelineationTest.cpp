// DelineatePWave on hand-made leftward polylines: a positive P after a flat
// PQ segment, a P end on the last vertex in the first cycle and in a later
// flagged one, a candidate that belongs to the QRS, the form mark of a small
// P; and random polylines through all four workers, each of which ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>

#include "engine/waves/DelineationWorkers.h"
#include "tests/waves/HandCycle.h"
#include "tests/waves/Watchdog.h"

namespace {

using namespace wavestest;

// QRS onset at 195 (the vertex DelineateQRS left, vertex 3), R apex at 210.
HandCycle PAfterFlatPq(double amplitude) {
  HandCycle h(198);
  h.Signal({{10, 0}, {135, 0}, {150, amplitude}, {165, 0}, {195, 0}, {210, 100}, {214, 60}});
  h.Polyline({212, 210, 195, 180, 165, 150, 135, 80, 20}, -1);
  auto& p = HandCycle::P();
  p[6] = 195;
  p[8] = 195;
  p[9] = 210;
  HandCycle::Heights()[9] = 100;
  return h;
}

// The skip phase passes the flat PQ segment and stops at the first vertex
// whose segment is steeper than 6 degrees: point 5 is its bend point; the
// apex phase climbs until the segment turns down (point 4); the onset phase
// finds the onset where the signal is flat again. The onset is refined on
// the samples (the kink at 135); the end is the last sample, walking from
// the bend towards the apex, less than 2 units above the level at the bend
// (164).
TEST(PWaveDelineation, PositivePAfterAFlatPqSegment) {
  PAfterFlatPq(20);
  I16 counter = 3;
  DelineatePWave(1, HandCycle::kLead, 1, counter);
  ASSERT_FALSE(HandCycle::Rejected());
  auto& p = HandCycle::P();
  EXPECT_EQ(p[1], 135);
  EXPECT_EQ(p[4], 150);
  EXPECT_EQ(p[5], 165);
  EXPECT_EQ(WaveSign, 1);
  EXPECT_EQ(HandCycle::Codes()[1], 2);
  EXPECT_FLOAT_EQ(HandCycle::Params()[1], 20);
  EXPECT_FLOAT_EQ(HandCycle::Params()[3], 20);
  EXPECT_FLOAT_EQ(HandCycle::Params()[25], 60);  // QRS onset - P onset
  EXPECT_FLOAT_EQ(HandCycle::Params()[24], 29);  // 164 - 135
  EXPECT_GT(HandCycle::Params()[17], 0);         // the sharpness at the apex
  EXPECT_EQ(DelinContext.IsoLeft, 135);          // the onset 60 samples before the QRS is the walk's new left end
}

// A P of more than 4 units is positive (form 2); one of 4 stays form 1, and
// one of 3 has no duration (P below 4).
TEST(PWaveDelineation, FormOfASmallPositiveP) {
  struct Case {
    double amplitude;
    int form;
    bool duration;
  };
  for (const Case c : {Case{5, 2, true}, Case{4, 1, true}, Case{3, 1, false}}) {
    PAfterFlatPq(c.amplitude);
    I16 counter = 3;
    DelineatePWave(1, HandCycle::kLead, 1, counter);
    ASSERT_FALSE(HandCycle::Rejected()) << c.amplitude;
    EXPECT_EQ(HandCycle::Codes()[1], c.form) << c.amplitude;
    EXPECT_EQ(HandCycle::Params()[24] > 0, c.duration) << c.amplitude;
  }
}

// The P end on the last vertex of the polyline: in a later cycle that the
// group's P review flagged, whose previous cycle ended its waves less than
// 30 samples before, the P apex is put half-way to the group's P onset; the
// first cycle has no previous cycle, so no apex is estimated (and the table
// of cycle 0, which does not exist, is not read).
TEST(PWaveDelineation, PEndOnTheLastVertex) {
  for (const int cycle : {1, 2}) {
    HandCycle h(198);
    h.Signal({{10, 0}, {165, 0}, {195, 0}, {210, 100}, {214, 60}});
    h.Polyline({212, 210, 195, 180, 165}, -1);
    ApproxAngle[5] = 20;
    ApproxLength[5] = 60;
    Cikl[1] = 2;
    auto& p = HandCycle::P();
    p[6] = 195;
    p[8] = 195;
    p[9] = 210;
    HandCycle::Heights()[9] = 100;
    DelinContext.Bound1 = 100;
    GroupPFlag1[1][cycle] = 1;
    WavePoints[HandCycle::kLead][1][20] = 150;
    I16 counter = 3;
    ASSERT_NO_THROW(DelineatePWave(1, HandCycle::kLead, cycle, counter)) << cycle;
    EXPECT_FALSE(LeadCycleReject[HandCycle::kLead][cycle] != 0) << cycle;
    if (cycle == 1) {
      EXPECT_EQ(p[4], 0);
    } else {
      EXPECT_GT(p[4], 0);
    }
  }
}

// A candidate apex less than 20 samples before the QRS onset and more than
// 10 units off its level belongs to the QRS: the onset moves to it, the old
// onset becomes the Q apex, and the search starts again from there (the
// review then moves the onset on along the fall to the Q, to the last point
// at the level of the P onset).
TEST(PWaveDelineation, CandidateCloseToTheQrsOnsetIsTakenIntoTheQrs) {
  HandCycle h(198);
  h.Signal({{10, 0}, {170, 15}, {188, 15}, {195, 0}, {210, 100}, {214, 60}});
  h.Polyline({212, 210, 195, 188, 170, 100, 20}, -1);
  auto& p = HandCycle::P();
  p[6] = 195;
  p[8] = 195;
  p[9] = 210;
  HandCycle::Heights()[9] = 100;
  I16 counter = 3;
  DelineatePWave(1, HandCycle::kLead, 1, counter);
  EXPECT_GE(p[6], 188);
  EXPECT_LT(p[6], 195);
  EXPECT_EQ(p[7], 195);
  EXPECT_EQ(p[4], 170);
}

// Random signals and polylines through DelineateQRS, DelineatePWave,
// DelineateQRSEnd and DelineateWaveEnds: every call ends (the walks move on
// or give up), with points inside the record or the range error.
TEST(PWaveDelineation, RandomPolylinesEndInEveryWorker) {
  std::mt19937 random(7);
  auto uniform = [&random](int a, int b) { return std::uniform_int_distribution<int>(a, b)(random); };
  int rangeErrors = 0, delineated = 0;
  const Watchdog guard(300, "the random polylines");
  for (int round = 0; round < 4000; ++round) {
    HandCycle h(300, 800);
    for (long i = 1; i <= 800; ++i) {
      const int v = uniform(-80, 80);
      SparseSignal[HandCycle::kLead][i] = static_cast<std::int16_t>(v);
      AnSignal[HandCycle::kLead][i] = static_cast<std::int16_t>(v + uniform(-3, 3));
    }
    Cikl[1] = 3;
    CycleTEnd[1][1] = 150;
    DelinContext.IsoLeft = uniform(5, 150);
    DelinContext.IsoRightEnd = uniform(420, 700);
    DelinContext.Bound1 = uniform(0, 1) * uniform(100, 280);
    DelinContext.Bound13 = 340;
    DelinContext.Bound18 = uniform(0, 1) * uniform(340, 600);
    GroupPFlag1[1][2] = static_cast<std::uint8_t>(uniform(0, 1));
    DelineationPass = static_cast<std::uint8_t>(uniform(1, 2));
    PacemakerMode = static_cast<std::uint8_t>(uniform(0, 1));
    std::vector<long> left{uniform(302, 310)};
    for (int k = uniform(1, 49); k > 0 && left.back() > DelinContext.IsoLeft + 2; --k)
      left.push_back(std::max(1L, left.back() - uniform(1, 20)));
    std::vector<long> right{uniform(290, 298)};
    for (int k = uniform(1, 49); k > 0 && right.back() < DelinContext.IsoRightEnd - 2; --k)
      right.push_back(std::min(799L, right.back() + uniform(1, 25)));
    try {
      HandCycle::Polyline(left, -1);
      I16 counter = 0;
      DelineateQRS(counter, HandCycle::kLead, 2);
      if (LeadCycleReject[HandCycle::kLead][2] == 0) DelineatePWave(1, HandCycle::kLead, 2, counter);
      if (LeadCycleReject[HandCycle::kLead][2] == 0) {
        HandCycle::Polyline(right, +1);
        DelineateQRSEnd(counter, HandCycle::kLead, 2);
      }
      if (LeadCycleReject[HandCycle::kLead][2] == 0) {
        DelineateWaveEnds(counter, 1, HandCycle::kLead, 2);
        ++delineated;
      }
    } catch (const plat::RangeError&) {
      ++rangeErrors;
      continue;
    }
    for (int k = 1; k <= 20; ++k) {
      ASSERT_GE(HandCycle::P()[k], 0) << round << " " << k;
      ASSERT_LE(HandCycle::P()[k], 800) << round << " " << k;
    }
    for (int k = 1; k <= 30; ++k) ASSERT_TRUE(std::isfinite(HandCycle::Params()[k])) << round << " " << k;
    ASSERT_TRUE(std::isfinite(DelinContext.IsoSlope)) << round;
    ASSERT_TRUE(std::isfinite(TSlope[HandCycle::kLead][2])) << round;
  }
  std::printf("%d delineated, %d range errors\n", delineated, rangeErrors);
  EXPECT_GT(delineated, 100);
}

} // namespace
