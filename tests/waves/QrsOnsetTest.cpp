// DelineateQRS on hand-made leftward polylines: the noise limit, the onset
// test of a complex whose first vertex lies far left of the fiducial, an
// rSR' complex, the end of the scan at the last vertex and a polyline too
// short for the rules.
#include <gtest/gtest.h>

#include "engine/waves/DelineationWorkers.h"
#include "tests/waves/HandCycle.h"

namespace {

using namespace wavestest;

TEST(QrsOnset, NoiseLimitIsTheFilterResidualBoundedToEightAndFifteen) {
  struct Case {
    int residual, limit;
  };
  for (const Case c : {Case{3, 8}, Case{8, 8}, Case{10, 10}, Case{15, 15}, Case{40, 15}}) {
    HandCycle h(100);
    h.Signal({{40, 0}, {95, 0}, {100, 80}, {106, 0}});
    h.Polyline({102, 100, 95, 40}, -1);
    MainsTemplateMax[HandCycle::kLead] = static_cast<std::int16_t>(c.residual);
    I16 counter = 0;
    DelineateQRS(counter, HandCycle::kLead, 1);
    EXPECT_EQ(NoiseLimit, c.limit) << c.residual;
    EXPECT_EQ(AngleLow, 17);
    EXPECT_EQ(AngleMid, 30);
    EXPECT_EQ(AngleHigh, 43);
  }
}

// A low rounded R whose next vertex lies far left of the fiducial: the onset
// test passes (no vertex 31..87 samples further left), the onset goes 4
// samples left of the apex vertex when the segment falls by more than 8
// degrees (a steep onset), else 2, with mark 3 = 1 and point 8 = point 9.
TEST(QrsOnset, FirstVertexFarLeftGoesStraightToTheOnsetTest) {
  struct Case {
    double level;
    int onset, steep;
  };
  for (const Case c : {Case{15, 106, 1}, Case{27, 108, 0}}) {
    HandCycle h(100);
    h.Signal({{20, 0}, {80, c.level}, {110, 30}, {116, 0}});
    h.Polyline({112, 110, 80, 20}, -1);
    I16 counter = 0;
    DelineateQRS(counter, HandCycle::kLead, 1);
    ASSERT_FALSE(HandCycle::Rejected()) << c.level;
    EXPECT_EQ(HandCycle::P()[9], 110);
    EXPECT_EQ(HandCycle::P()[6], c.onset) << c.level;
    EXPECT_EQ(HandCycle::P()[8], HandCycle::P()[9]);
    EXPECT_EQ(HandCycle::Codes()[3], 1);
    EXPECT_EQ(DelinContext.QrsFlag[HandCycle::kLead], c.steep);
    EXPECT_EQ(counter, 2);
  }
}

// r at 95, dip at 99, R' at 104: the first R found becomes R' (point 11),
// the dip point 10, the R to the left of it point 9; mark 3 = 5.
TEST(QrsOnset, RsrPrimeComplex) {
  HandCycle h(99);
  h.Signal({{60, 0}, {90, 0}, {95, 40}, {99, 10}, {104, 80}, {106, 60}, {110, 0}});
  h.Polyline({106, 104, 99, 95, 90, 60}, -1);
  I16 counter = 0;
  DelineateQRS(counter, HandCycle::kLead, 1);
  ASSERT_FALSE(HandCycle::Rejected());
  EXPECT_EQ(HandCycle::P()[11], 104);
  EXPECT_EQ(HandCycle::P()[10], 99);
  EXPECT_EQ(HandCycle::P()[9], 95);
  EXPECT_EQ(HandCycle::P()[7], 0);
  EXPECT_EQ(HandCycle::P()[6], 90);
  EXPECT_EQ(HandCycle::P()[8], 90);
  EXPECT_EQ(HandCycle::Codes()[3], 5);
  EXPECT_EQ(counter, 5);
}

// The scan of the R upstroke reaches the last vertex: a segment there still
// falling leftwards by 17 degrees or more puts the onset on the point next
// to the walk's left end; one rising by 17 or more makes the vertex the Q
// apex (the onset then moves from the walk's end along the flat signal to
// where it falls steeply to the Q); a flatter one places the onset at the
// vertex.
TEST(QrsOnset, ScanReachingTheLastVertex) {
  struct Case {
    int lastAngle, onset, qApex;
  };
  for (const Case c : {Case{-25, 11, 0}, Case{25, 95, 100}, Case{5, 100, 0}}) {
    HandCycle h(105);
    h.Signal({{10, 40}, {95, 40}, {100, 5}, {110, 100}, {114, 60}});
    h.Polyline({112, 110, 100}, -1);
    ApproxAngle[3] = static_cast<std::int16_t>(c.lastAngle);
    ApproxLength[3] = 90;
    I16 counter = 0;
    DelineateQRS(counter, HandCycle::kLead, 1);
    ASSERT_FALSE(HandCycle::Rejected()) << c.lastAngle;
    EXPECT_EQ(HandCycle::Codes()[3], 2) << c.lastAngle;
    EXPECT_EQ(HandCycle::P()[7], c.qApex) << c.lastAngle;
    EXPECT_EQ(HandCycle::P()[6], c.onset) << c.lastAngle;
  }
}

// One vertex: no apex after the start. Three, with a gentle slope left of
// the apex that no onset test takes: the rules need two vertices more.
TEST(QrsOnset, PolylineTooShortForTheRulesRejectsTheCycle) {
  for (const std::vector<long>& vertices : {std::vector<long>{102}, std::vector<long>{102, 100, 90}}) {
    HandCycle h(95);
    h.Signal({{40, 0}, {90, 75}, {100, 80}, {104, 0}});
    h.Polyline(vertices, -1);
    I16 counter = 0;
    DelineateQRS(counter, HandCycle::kLead, 1);
    EXPECT_TRUE(HandCycle::Rejected()) << vertices.size();
  }
}

} // namespace
