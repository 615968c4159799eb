// The QRS and ST sections of DelineateWaveEnds on hand-made wave points:
// small R waves, R' waves folded in or kept, a notched R against an R-S-R'
// complex, the Q amplitude, the flat tail of the QRS; the flat ST, the J
// notch, a bent ST and the second S dropped.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/waves/DelineationWorkers.h"
#include "engine/waves/WaveEndSections.h"
#include "tests/waves/HandCycle.h"

namespace {

using namespace wavestest;

// Points (position, height) on the flat isoline at level 0; the signal is
// drawn through them.
struct Point {
  int k;
  long at;
  long height;
};

HandCycle Cycle(std::initializer_list<Point> points, std::initializer_list<std::pair<long, double>> signal) {
  HandCycle h(100);
  h.Signal(signal);
  DelinContext.IsoRight = 90;
  for (const Point& p : points) {
    HandCycle::P()[p.k] = static_cast<std::int32_t>(p.at);
    HandCycle::Heights()[p.k] = static_cast<std::int16_t>(p.height);
  }
  return h;
}

// An R of height 1 without an R' is removed: without a Q the onset and the
// R foot move to the old R apex; with a Q deeper than 4 the Q goes too and
// the R foot moves to the onset.
TEST(QrsWaves, SmallRWithoutAnRPrimeIsRemoved) {
  for (const bool q : {false, true}) {
    Cycle({{6, 100, 0}, {7, q ? 102 : 0, q ? -6 : 0}, {8, 100, 0}, {9, 105, 1}, {12, 110, -40}, {13, 130, 0}},
          {{90, 0}, {100, 0}, {102, q ? -6 : 0}, {105, 1}, {110, -40}, {130, 0}, {200, 0}});
    MeasureQrsWaves(HandCycle::kLead, 1);
    auto& p = HandCycle::P();
    EXPECT_EQ(p[9], 0) << q;
    EXPECT_EQ(p[7], 0) << q;
    EXPECT_EQ(p[6], q ? 100 : 105) << q;
    EXPECT_EQ(p[8], q ? 100 : 105) << q;
    EXPECT_EQ(HandCycle::Params()[7], 0) << q;
    EXPECT_FLOAT_EQ(HandCycle::Params()[10], 40) << q;
  }
}

// An R of height 1 followed by an R' of 20 above a dip at -3: the R' becomes
// the R, the dip the Q (it is deeper than the old one), the onset the old R.
TEST(QrsWaves, SmallRBeforeAnRPrimeGivesWayToIt) {
  Cycle({{6, 100, 0}, {8, 100, 0}, {9, 103, 1}, {10, 106, -3}, {11, 110, 20}, {13, 125, 0}},
        {{90, 0}, {100, 0}, {103, 1}, {106, -3}, {110, 20}, {125, 0}, {200, 0}});
  MeasureQrsWaves(HandCycle::kLead, 1);
  auto& p = HandCycle::P();
  EXPECT_EQ(p[9], 110);
  EXPECT_EQ(HandCycle::Heights()[9], 20);
  EXPECT_EQ(p[7], 106);
  EXPECT_EQ(p[6], 103);
  EXPECT_EQ(p[10], 0);
  EXPECT_EQ(p[11], 0);
  EXPECT_FLOAT_EQ(HandCycle::Params()[7], 20);
  EXPECT_FLOAT_EQ(HandCycle::Params()[4], 3);
}

// A terminal R' 8 above the QRS end and 6 samples long after a dip below the
// isoline: folded into the QRS end in V4 (its S becomes the dip, mark 14 =
// 2); in V1 it stays (d is not below 6), as the R' of an R-S-R' complex.
TEST(QrsWaves, SmallTerminalRPrimeIsFoldedInV4AndKeptInV1) {
  for (const int lead : {10, 7}) {
    HandCycle h(100);
    const std::initializer_list<std::pair<long, double>> signal{{90, 0},   {100, 0},  {105, 60}, {112, -10},
                                                                {118, 18}, {124, 10}, {200, 0}};
    h.Signal(signal);
    for (long i = 80; i <= 200; ++i) {
      SparseSignal[lead][i] = SparseSignal[HandCycle::kLead][i];
      AnSignal[lead][i] = AnSignal[HandCycle::kLead][i];
    }
    DelinContext.IsoRight = 90;
    auto& p = HandCycle::P();
    auto& hg = HandCycle::Heights();
    p[6] = 100, p[8] = 100, p[9] = 105, p[10] = 112, p[11] = 118, p[13] = 124;
    hg[9] = 60, hg[10] = -10, hg[11] = 18, hg[13] = 10;
    MeasureQrsWaves(lead, 1);
    if (lead == 10) {
      EXPECT_EQ(p[11], 0);
      EXPECT_EQ(p[12], 112);
      EXPECT_EQ(HandCycle::Codes()[14], 2);
      EXPECT_FLOAT_EQ(HandCycle::Params()[6], 0);
    } else {
      EXPECT_EQ(p[11], 118);
      EXPECT_EQ(HandCycle::Codes()[14], 0);
      EXPECT_FLOAT_EQ(HandCycle::Params()[6], 18);
      EXPECT_EQ(HandCycle::Codes()[6], 5);  // a marked R'
    }
    EXPECT_FLOAT_EQ(HandCycle::Params()[7], 60) << lead;
  }
}

// R 30, dip 25, R' 28: one notched R (R = 30, mark 6 = 6). R 30, dip -10,
// R' 25 before an S of -20: an R-S-R' complex (mark 3 = 2, mark 6 = 5).
TEST(QrsWaves, NotchedRAgainstRsrPrime) {
  {
    Cycle({{6, 100, 0}, {8, 100, 0}, {9, 105, 30}, {10, 110, 25}, {11, 115, 28}, {13, 125, 0}},
          {{90, 0}, {100, 0}, {105, 30}, {110, 25}, {115, 28}, {125, 0}, {200, 0}});
    MeasureQrsWaves(HandCycle::kLead, 1);
    EXPECT_EQ(HandCycle::P()[10], 0);
    EXPECT_EQ(HandCycle::P()[11], 0);
    EXPECT_FLOAT_EQ(HandCycle::Params()[7], 30);
    EXPECT_EQ(HandCycle::Codes()[6], 6);
    EXPECT_EQ(HandCycle::Codes()[4], 3);
  }
  {
    Cycle({{6, 100, 0}, {8, 100, 0}, {9, 105, 30}, {10, 110, -10}, {11, 115, 25}, {12, 120, -20}, {13, 126, 0}},
          {{90, 0}, {100, 0}, {105, 30}, {110, -10}, {115, 25}, {120, -20}, {126, 0}, {200, 0}});
    MeasureQrsWaves(HandCycle::kLead, 1);
    EXPECT_EQ(HandCycle::P()[11], 115);
    EXPECT_EQ(HandCycle::Codes()[3], 2);
    EXPECT_EQ(HandCycle::Codes()[6], 5);
    EXPECT_FLOAT_EQ(HandCycle::Params()[5], 30);
    EXPECT_FLOAT_EQ(HandCycle::Params()[6], 25);
    EXPECT_FLOAT_EQ(HandCycle::Params()[8], 10);
    EXPECT_FLOAT_EQ(HandCycle::Params()[9], 20);
    EXPECT_FLOAT_EQ(HandCycle::Params()[10], 20);
  }
}

// A Q of -2 is no Q (below 3), and has no Q duration; one of -8 has both.
TEST(QrsWaves, QAmplitudeBelowThreeIsNone) {
  for (const long depth : {2L, 8L}) {
    Cycle({{6, 100, 0}, {7, 103, -depth}, {8, 103, -depth}, {9, 110, 60}, {13, 125, 0}},
          {{90, 0}, {100, 0}, {103, static_cast<double>(-depth)}, {106, 0}, {110, 60}, {125, 0}, {200, 0}});
    MeasureQrsWaves(HandCycle::kLead, 1);
    EXPECT_FLOAT_EQ(HandCycle::Params()[4], depth == 2 ? 0.0f : 8.0f);
    if (depth == 2) {
      EXPECT_FLOAT_EQ(HandCycle::Params()[26], 0);
    } else {
      EXPECT_GT(HandCycle::Params()[26], 0);
    }
  }
}

// A QRS whose last wave point lies 14 samples before its end, the last 10
// samples flat: the duration is cut by those 10 (0.7 x 14); a tail falling
// by 4 per sample is not cut.
TEST(QrsWaves, FlatTailOfTheQrsIsCut) {
  for (const double tail : {0.0, 40.0}) {
    Cycle({{6, 100, 0}, {8, 100, 0}, {9, 110, 60}, {13, 124, 0}},
          {{90, 0}, {100, 0}, {110, 60}, {114, tail}, {124, 0}, {200, 0}});
    MeasureQrsWaves(HandCycle::kLead, 1);
    EXPECT_FLOAT_EQ(HandCycle::Params()[28], tail == 0 ? 14.0f : 24.0f) << tail;
  }
}

// ---- T ---------------------------------------------------------------------------

// A monophasic positive T (apex 40 at 170, a straight fall to the isoline at
// 195) after a flat ST: point 16 is its apex, point 15 the start of its
// rise, point 18 the vertex where the fall ends; the QT ends where the
// tangent at the steepest fall meets the isoline (the last sample before
// 195: QTc 0.376 with a beat interval of 1 s, so it is taken). rightEnd: the
// right end of the walk.
void DelineateMonophasicT(long rightEnd) {
  HandCycle h(100, 600);
  h.Signal({{90, 0}, {100, 0}, {105, 60}, {110, 0}, {140, 0}, {170, 40}, {195, 0}, {300, 0}});
  auto& p = HandCycle::P();
  p[6] = 100, p[8] = 100, p[9] = 105, p[13] = 110;
  HandCycle::Heights()[9] = 60;
  DelinContext.IsoRight = 100;
  DelinContext.IsoRightEnd = static_cast<std::int32_t>(rightEnd);
  GlobalMeanRR = 250;
  TMeasureRef = 1000;
  Cikl[1] = 1;
  h.Polyline({98, 110, 140, 170, 195, 260}, +1);
  I16 counter = 2;
  DelineateWaveEnds(counter, 1, HandCycle::kLead, 1);
}

TEST(TWave, MonophasicPositiveTEndsWhereTheTangentMeetsTheIsoline) {
  DelineateMonophasicT(260);
  auto& p = HandCycle::P();
  ASSERT_FALSE(HandCycle::Rejected());
  EXPECT_EQ(WaveSign, 1);
  EXPECT_EQ(p[16], 170);
  EXPECT_EQ(p[18], 195);
  EXPECT_EQ(p[20], 195);
  EXPECT_EQ(p[17], 0);
  EXPECT_FLOAT_EQ(HandCycle::Params()[13], 40);
  EXPECT_FLOAT_EQ(HandCycle::Params()[14], 0);
  EXPECT_FLOAT_EQ(HandCycle::Params()[29], 94);
  EXPECT_FLOAT_EQ(TSlope[HandCycle::kLead][1], 1.6f);
}

// A walk whose right end lies on the isoline point itself (an isoline of no
// length) takes the isoline as level instead of dividing by zero: no NaN or
// infinity reaches the isoline, the parameters or the T slope.
TEST(TWave, AnIsolineOfNoLengthIsTakenAsLevel) {
  ASSERT_NO_THROW(DelineateMonophasicT(100));
  EXPECT_TRUE(std::isfinite(DelinContext.IsoSlope));
  EXPECT_TRUE(std::isfinite(DelinContext.IsoAngle));
  for (int k = 1; k <= 30; ++k) EXPECT_TRUE(std::isfinite(HandCycle::Params()[k])) << k;
  EXPECT_TRUE(std::isfinite(TSlope[HandCycle::kLead][1]));
}

// ---- ST ------------------------------------------------------------------------

// The ST section on a positive T: the points 13 to 16 given, their heights
// those of the signal drawn (the isoline is level 0).
void MeasureSt(std::initializer_list<Point> points, std::initializer_list<std::pair<long, double>> signal) {
  Cycle(points, signal);
  for (int k = 13; k <= 16; ++k)
    HandCycle::Heights()[k] = HandCycle::P()[k] > 0
                                  ? static_cast<std::int16_t>(SparseSignal[HandCycle::kLead][HandCycle::P()[k]])
                                  : std::int16_t{0};
  WaveSign = 1;
  MeasureStSegment(HandCycle::kLead, 1);
}

// A flat ST of three coarse points 5 samples apart starting 10 samples after
// the J point: the ST level is their mean height, no ST convexity.
TEST(StSegment, FlatStGivesTheMeanLevel) {
  MeasureSt({{13, 100, 0}, {16, 160, 0}}, {{90, 0}, {100, 20}, {110, 5}, {130, 5}, {160, 40}, {200, 0}});
  EXPECT_FLOAT_EQ(HandCycle::Params()[12], 5);
  EXPECT_FLOAT_EQ(HandCycle::Params()[20], 0);
  EXPECT_FLOAT_EQ(HandCycle::Params()[19], 0);
  EXPECT_EQ(HandCycle::Codes()[12], 1);
}

// A J point 8 high with the signal 3 lower at the next coarse point, before
// a T 30 high: mark 14 = 2 and the J height becomes 5.
TEST(StSegment, JNotch) {
  MeasureSt({{13, 100, 0}, {16, 150, 0}}, {{90, 0}, {100, 8}, {103, 5}, {120, 5}, {150, 30}, {200, 0}});
  EXPECT_EQ(HandCycle::Codes()[14], 2);
  EXPECT_EQ(HandCycle::Heights()[13], 5);
}

// An ST bending up and then down by more than 6 degrees each way: mark 12 =
// 4; down and then up: 5.
TEST(StSegment, BentSt) {
  for (const double bend : {10.0, -10.0}) {
    MeasureSt({{13, 100, 0}, {14, 115, 0}, {15, 130, 0}, {16, 160, 0}},
              {{90, 0}, {100, 0}, {115, bend}, {130, 0}, {160, 40}, {200, 0}});
    EXPECT_EQ(HandCycle::Codes()[12], bend > 0 ? 4 : 5) << bend;
  }
}

// A second S of 3 with an ST level of 1: the second S is dropped (S := the
// first S) unless mark 14 is 2.
TEST(StSegment, SmallSecondSIsDropped) {
  for (const int mark14 : {0, 2}) {
    Cycle({{13, 100, 1}}, {{90, 0}, {100, 1}, {200, 1}});
    HandCycle::Params()[8] = 5;
    HandCycle::Params()[9] = 3;
    HandCycle::Params()[10] = 9;
    HandCycle::Codes()[14] = static_cast<std::int16_t>(mark14);
    MeasureStSegment(HandCycle::kLead, 1);
    EXPECT_FLOAT_EQ(HandCycle::Params()[12], 1);
    EXPECT_FLOAT_EQ(HandCycle::Params()[9], mark14 == 2 ? 3.0f : 0.0f);
    EXPECT_FLOAT_EQ(HandCycle::Params()[10], mark14 == 2 ? 9.0f : 5.0f);
  }
}

} // namespace
