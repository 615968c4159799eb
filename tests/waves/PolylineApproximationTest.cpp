// The polyline approximation of one side of a lead cycle.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

#include "engine/waves/PolylineApproximation.h"
#include "tools/support/WavesFixtures.h"

using namespace wavestest;

namespace {

// Lead 1, cycle 1 with the QRS points given and no point anywhere else;
// the walk window IsoLeft .. IsoRightEnd on a flat isoline at level 0.
void window(long left, long right, long onset, long rStart, long rVertex, long sBottom, long end) {
  setUpRow(1, 2500);
  SparseSignal[1].fill(NoSample);
  QrsOnset[1][1] = onset;
  RStart[1][1] = rStart;
  QrsPeak[1][1] = rVertex;
  QrsTrough[1][1] = sBottom;
  QrsOffset[1][1] = end;
  TDelinContext& ctx = DelinContext;
  ctx = TDelinContext{};
  ctx.IsoLeft = left;
  ctx.IsoRightEnd = right;
  ctx.IsoRight = rVertex;
  ctx.IsoRightLevel = 0;
  ctx.IsoSlope = 0;
  ctx.IsoAngle = 0;
}

double degrees(double rise, double run) { return std::atan(rise / run) * 180 / std::numbers::pi; }

TEST(CheckLeadQuality, AStraightRampIsOneSegment) {
  // Rightward: from the R start through the R vertex to the window end.
  window(50, 300, 100, 110, 120, 0, 130);
  for (long p = 100; p <= 300; ++p) SparseSignal[1][p] = static_cast<int>(p - 100);
  CheckLeadQuality(1, 1, 1);
  EXPECT_EQ(LeadCycleReject[1][1], 0);
  EXPECT_EQ(ApproxCount, 1);
  EXPECT_EQ(ApproxVertex[1], 110);
  EXPECT_EQ(ApproxLength[1], 190);
  EXPECT_EQ(ApproxAngle[1], q12e::round(degrees(1, 2)));
  EXPECT_EQ(ApproxHeight[1], 10);

  // Leftward with an isoline angle: from the S bottom through R to IsoLeft;
  // the signal falls towards earlier samples, the angle is negative.
  window(20, 300, 100, 110, 120, 125, 130);
  DelinContext.IsoAngle = 5;
  for (long p = 20; p <= 125; ++p) SparseSignal[1][p] = static_cast<int>(2 * (p - 20));
  CheckLeadQuality(1, 1, -1);
  EXPECT_EQ(ApproxCount, 1);
  EXPECT_EQ(ApproxVertex[1], 125);
  EXPECT_EQ(ApproxLength[1], 105);
  EXPECT_EQ(ApproxAngle[1], q12e::round(-45.0 - 5));
}

TEST(CheckLeadQuality, ACornerMakesASecondVertex) {
  // Up at 1 per sample to 200, flat from there.
  window(50, 400, 100, 110, 120, 0, 130);
  for (long p = 100; p <= 400; ++p) SparseSignal[1][p] = static_cast<int>(std::min(p, 200L) - 100);
  CheckLeadQuality(1, 1, 1);
  EXPECT_EQ(LeadCycleReject[1][1], 0);
  ASSERT_EQ(ApproxCount, 2);
  EXPECT_NEAR(ApproxVertex[2], 200, 3);
  EXPECT_NEAR(ApproxAngle[1], degrees(1, 2), 2);
  EXPECT_NEAR(ApproxAngle[2], 0, 1);
  EXPECT_NEAR(ApproxLength[2], 200, 3);
  EXPECT_NEAR(ApproxFlat[2], 200, 3) << "the bend runs into the isoline";
}

TEST(CheckLeadQuality, AJaggedSignalStopsAtFiftyVerticesWithoutRejection) {
  window(50, 800, 100, 110, 120, 0, 130);
  for (long p = 100; p <= 800; ++p) SparseSignal[1][p] = (p / 3) % 2 == 0 ? 40 : -40;
  for (long p = 100; p <= 120; ++p) SparseSignal[1][p] = static_cast<int>(2 * (p - 100));
  CheckLeadQuality(1, 1, 1);
  EXPECT_EQ(ApproxCount, 50);
  EXPECT_EQ(LeadCycleReject[1][1], 0);
}

TEST(CheckLeadQuality, AStartThatIsNoPointRejectsTheLeadCycle) {
  window(50, 300, 100, 110, 120, 0, 130);
  SparseSignal[1][120] = 50;  // the R vertex alone
  ApproxVertex[3] = 7;
  ApproxAngle[2] = 9;
  ApproxLength[1] = 4;
  CheckLeadQuality(1, 1, -1);  // the S bottom is 0: the search for a start runs off to the right
  EXPECT_EQ(LeadCycleReject[1][1], 1);
  EXPECT_EQ(ApproxCount, 1);
  for (long k = 1; k <= 50; ++k) {
    EXPECT_EQ(ApproxVertex[k], 0);
    EXPECT_EQ(ApproxAngle[k], 0);
    EXPECT_EQ(ApproxLength[k], 0);
  }
}

TEST(CheckLeadQuality, EndsOnAnySignal) {
  // Noise, steps and gaps of every kind: the walk always ends, within 50 vertices.
  std::mt19937 random(7);
  std::uniform_int_distribution<int> value(-300, 300), gap(0, 5), span(30, 400);
  for (int trial = 0; trial < 300; ++trial) {
    const long left = 200 - span(random) / 2, right = 220 + span(random);
    window(left, right, 195, 200, 205, 212, 215);
    for (long p = 1; p <= 1200; ++p)
      SparseSignal[1][p] = gap(random) == 0 ? NoSample : value(random) / (trial % 3 == 0 ? 1 : 10);
    SparseSignal[1][205] = 100;
    const int direction = trial % 2 == 0 ? 1 : -1;
    ASSERT_NO_THROW(CheckLeadQuality(1, 1, direction)) << trial;
    EXPECT_GE(ApproxCount, 1);
    EXPECT_LE(ApproxCount, 50);
  }
}

TEST(SignOf, IsTheSignAndMinusOneForNaN) {
  EXPECT_EQ(SignOf(2.5f), 1);
  EXPECT_EQ(SignOf(0.0f), 0);
  EXPECT_EQ(SignOf(-0.0f), 0);
  EXPECT_EQ(SignOf(-1e-9f), -1);
  EXPECT_EQ(SignOf(std::nanf("")), -1);
}

} // namespace
