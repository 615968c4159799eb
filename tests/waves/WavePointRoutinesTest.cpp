// The wave point routines of the delineation workers and the P-onset test.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "engine/waves/POnsetVertex.h"
#include "engine/waves/WavePointRoutines.h"
#include "tools/support/WavesFixtures.h"

using namespace wavestest;

namespace {

double degrees(double rise, double run) { return std::atan(rise / run) * 180 / std::numbers::pi; }

// Lead 1 with SparseSignal and AnSignal holding f(p) on 1..1000, and an
// empty delineation context on a flat isoline at level 0.
template <class F>
void leadOf(F f) {
  setUpRow(1, 2500);
  for (long p = 1; p <= 1000; ++p) SparseSignal[1][p] = AnSignal[1][p] = static_cast<int>(f(p));
  DelinContext = TDelinContext{};
}

TEST(WavePointRoutines, PointsFromThePolyline) {
  leadOf([](long) { return 0; });
  ApproxVertex[4] = 300;
  ApproxExtreme[4] = 0;
  ApproxFlat[4] = 296;
  POnsetCandidate = 250;
  POnsetCandidateTurn = 12;
  PointFromExtreme(5, 4);
  EXPECT_EQ(DelinContext.Points[5], 300);
  EXPECT_EQ(POnsetCandidate, 250) << "only a P apex clears the fallback onset";
  ApproxExtreme[4] = 305;
  PointFromExtreme(4, 4);
  EXPECT_EQ(DelinContext.Points[4], 305);
  EXPECT_EQ(POnsetCandidate, 0);
  EXPECT_EQ(POnsetCandidateTurn, 0);
  PointFromFlat(7, 4);
  EXPECT_EQ(DelinContext.Points[7], 296);
  ApproxFlat[4] = 0;
  PointFromFlat(7, 4);
  EXPECT_EQ(DelinContext.Points[7], 300);
}

TEST(WavePointRoutines, IsolineCrossing) {
  leadOf([](long p) { return p - 110; });
  auto& ctx = DelinContext;
  auto set = [&](long pa, int ha, long pb, int hb) {
    ctx.Points[1] = static_cast<std::int32_t>(pa);
    ctx.Heights[1] = ha;
    ctx.Points[2] = static_cast<std::int32_t>(pb);
    ctx.Heights[2] = hb;
  };
  set(100, -10, 120, 10);
  EXPECT_EQ(IsolineCrossing(1, 1, 2), 110) << "the last point at or below the isoline";
  SparseSignal[1][110] = NoSample;
  EXPECT_EQ(IsolineCrossing(1, 2, 1), 109) << "the first point walked is above: the line's zero, on a point";
  SparseSignal[1][110] = 0;
  set(100, 5, 120, 5);
  EXPECT_EQ(IsolineCrossing(1, 1, 2), 100) << "equal heights";
  set(0, -10, 120, 10);
  EXPECT_EQ(IsolineCrossing(1, 1, 2), 120);
  set(100, -10, 0, 10);
  EXPECT_EQ(IsolineCrossing(1, 1, 2), 100);
  // A gap just before the first point above: the line's zero, on a point.
  set(100, -10, 120, 10);
  SparseSignal[1][110] = NoSample;
  EXPECT_EQ(IsolineCrossing(1, 1, 2), 109);
  // Adjacent points: no scan, the line's zero.
  set(108, -2, 109, 6);
  EXPECT_EQ(IsolineCrossing(1, 1, 2), 108);
}

TEST(WavePointRoutines, TurnAtAPeak) {
  // Up 2 per sample to 110, down 2 per sample after it.
  leadOf([](long p) { return 200 - 2 * std::labs(p - 110); });
  auto& P = DelinContext.Points;
  P[1] = 100;
  P[2] = 110;
  P[3] = 120;
  MeasureTurnAtPoint(1, 1, 2, 3);
  EXPECT_NEAR(DelinContext.Params[21], -90, 1e-3);
  // Far points move 5 samples towards the peak first.
  P[1] = 80;
  P[3] = 140;
  MeasureTurnAtPoint(1, 1, 2, 3);
  EXPECT_NEAR(DelinContext.Params[21], -90, 1e-3);
  // Points out of order change nothing.
  DelinContext.Params[21] = 7;
  P[1] = 115;
  MeasureTurnAtPoint(1, 1, 2, 3);
  EXPECT_EQ(DelinContext.Params[21], 7);
}

TEST(WavePointRoutines, PeakWidthAtFortyPercent) {
  leadOf([](long p) { return std::max(0L, 100 - 10 * std::labs(p - 110)); });
  auto& P = DelinContext.Points;
  P[6] = 95;
  P[8] = 100;
  P[13] = 125;
  DelinContext.Params[23] = 5;
  MeasurePeakWidth(1);
  EXPECT_EQ(DelinContext.Params[23], 0) << "without wave point 9 or 11";
  P[9] = 110;
  MeasurePeakWidth(1);
  EXPECT_EQ(DelinContext.Params[23], 13);  // samples 104 .. 116 are at least 40
  P[11] = 109;
  MeasurePeakWidth(1);
  EXPECT_EQ(DelinContext.Params[23], 13) << "the taller of points 9 and 11";
}

TEST(WavePointRoutines, LocalExtremes) {
  leadOf([](long p) { return p >= 200 && p <= 210 ? 50 : 0; });
  EXPECT_EQ(LocalMaxPos(1, 201), 200) << "a flat top: its first position";
  EXPECT_EQ(LocalMinPos(1, 201), 198);
  for (long p = 300; p <= 310; ++p) AnSignal[1][p] = -1000;
  EXPECT_EQ(LocalMaxPos(1, 305), 305) << "nothing above -1000";
  for (long p = 400; p <= 410; ++p) AnSignal[1][p] = 1000;
  EXPECT_EQ(LocalMinPos(1, 405), 405) << "nothing below 1000";
}

TEST(WavePointRoutines, PeakBendAngleOfASharpPeak) {
  leadOf([](long p) { return 500 - 10 * std::labs(p - 200); });
  EXPECT_NEAR(PeakBendAngle(1, 200), 2 * degrees(50, 6), 1e-3) << "twice the flank angle";
  EXPECT_NEAR(PeakBendAngle(1, 199), 2 * degrees(50, 6), 1e-3) << "the extreme near p";
  EXPECT_EQ(PeakBendAngle(1, 0), 0);
  EXPECT_EQ(PeakBendAngle(1, 4), 0) << "no flank before the record start";
  EXPECT_EQ(PeakBendAngle(1, 7), 0);
  SampleCount = 203;
  EXPECT_EQ(PeakBendAngle(1, 200), 0) << "no flank after the record end";
}

// A leftward polyline whose vertex k is the one tested, on a flat signal.
void pOnset(int count, long qrsOnset) {
  leadOf([](long) { return 0; });
  ApproxCount = count;
  for (int k = 1; k <= 50; ++k) {
    ApproxVertex[k] = k <= count ? static_cast<std::int32_t>(qrsOnset - 20 * k) : 0;
    ApproxAngle[k] = ApproxLength[k] = ApproxHeight[k] = 0;
  }
  DelinContext.Points[6] = static_cast<std::int32_t>(qrsOnset);
  DelinContext.IsoLeft = 100;
  DelinContext.IsoRight = static_cast<std::int32_t>(qrsOnset - 1);
  PBaselineOk = 1;
  POnsetCandidate = 0;
  POnsetCandidateTurn = 0;
}

TEST(CheckPOnsetVertex, TheLastVertexNeedsDistanceFromTheQrs) {
  for (const long v : {460L, 452L, 450L}) {
    pOnset(3, 500);
    DelinContext.IsoLeft = 480;  // the QRS onset lies only 20 after IsoLeft
    ApproxVertex[3] = static_cast<std::int32_t>(v);
    ApproxAngle[3] = 3;
    ApproxLength[3] = 10;
    ApproxAngle[2] = 20;
    CheckPOnsetVertex(3, 1);
    EXPECT_EQ(DelinContext.Points[1], v < 453 ? v : 0) << v;
  }
  // Far from IsoLeft it is accepted close to the QRS.
  pOnset(3, 500);
  ApproxVertex[3] = 460;
  ApproxAngle[3] = 3;
  ApproxLength[3] = 10;
  CheckPOnsetVertex(3, 1);
  EXPECT_EQ(DelinContext.Points[1], 460);
}

TEST(CheckPOnsetVertex, ANarrowedToleranceIsWidenedFarFromTheQrs) {
  for (const int angle : {5, 6}) {
    pOnset(3, 500);
    ApproxVertex[2] = 400;
    ApproxVertex[3] = 380;
    DelinContext.Bound1 = 385;  // narrows the tolerance to 3 ...
    ApproxAngle[2] = static_cast<std::int16_t>(angle);
    ApproxLength[2] = 11;
    CheckPOnsetVertex(2, 1);  // ... which 100 and 120 samples from the QRS widen to 5
    EXPECT_EQ(DelinContext.Points[1], angle == 5 ? 400 : 0) << angle;
  }
}

TEST(CheckPOnsetVertex, AStrongTurnIsKeptAsFallbackUnlessNotStronger) {
  pOnset(4, 500);
  DelinContext.Points[4] = 470;
  ApproxAngle[1] = 30;
  ApproxAngle[2] = 14;  // steep after a steeper segment: a jump of 16
  ApproxLength[2] = 20;
  CheckPOnsetVertex(2, 1);
  EXPECT_EQ(DelinContext.Points[1], 0);
  EXPECT_EQ(POnsetCandidate, ApproxVertex[2]);
  EXPECT_EQ(POnsetCandidateTurn, 16);
  // The same jump at the next vertex does not replace it.
  ApproxAngle[3] = -2;
  ApproxLength[3] = 8;
  ApproxAngle[4] = 30;
  CheckPOnsetVertex(3, 1);
  EXPECT_EQ(POnsetCandidate, ApproxVertex[2]);
}

TEST(CheckPOnsetVertex, AnOnsetHigherThanItsVertexKeepsTheIsoline) {
  pOnset(3, 500);
  DelinContext.IsoLeftLevel = 0;
  DelinContext.IsoRightLevel = 20;
  DelinContext.IsoLeft = 399;  // slope 20 / 100
  DelinContext.IsoRight = 499;
  ApproxVertex[3] = 440;
  SparseSignal[1][440] = 10;  // 10 above the level 0 of the QRS onset
  ApproxAngle[3] = 2;
  ApproxLength[3] = 30;
  ApproxHeight[3] = 3;
  CheckPOnsetVertex(3, 1);
  EXPECT_EQ(DelinContext.Points[1], 440);
  EXPECT_NEAR(DelinContext.IsoAngle, -degrees(0.2, 2), 1e-4) << "the angle is set all the same";
  EXPECT_EQ(DelinContext.IsoRight, 499);
  EXPECT_EQ(DelinContext.IsoSlope, 0);
}

} // namespace
