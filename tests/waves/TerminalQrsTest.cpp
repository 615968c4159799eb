// DelineateQRSEnd on hand-made rightward polylines, and the pacing-spike
// analysis of a paced ECG on hand-made QRS points.
#include <gtest/gtest.h>

#include "engine/waves/DelineationWorkers.h"
#include "engine/waves/PacingSpikes.h"
#include "tests/waves/HandCycle.h"

namespace {

using namespace wavestest;

// The QRS points DelineateQRS leaves: onset 90, R apex 100 of height 80.
HandCycle QrsFrom(long fiducial = 95) {
  HandCycle h(fiducial);
  DelinContext.Bound13 = static_cast<std::int32_t>(fiducial + 40);
  HandCycle::P()[6] = 90;
  HandCycle::P()[8] = 90;
  HandCycle::P()[9] = 100;
  HandCycle::Heights()[9] = 80;
  DelineationPass = 1;
  HeartRate = 75;
  return h;
}

TEST(TerminalQrs, PolylineOfFewerThanThreeVerticesRejectsTheCycle) {
  HandCycle h = QrsFrom();
  h.Signal({{90, 0}, {100, 80}, {110, 0}});
  h.Polyline({95, 100}, +1);
  I16 counter = 0;
  DelineateQRSEnd(counter, HandCycle::kLead, 1);
  EXPECT_TRUE(HandCycle::Rejected());
}

// A steep rise (more than 35 degrees) after a short segment makes the vertex
// the S apex, its extreme point when it has one; the QRS ends where the rise
// flattens. A deeper S apex already in point 12 stays.
TEST(TerminalQrs, SteepRiseAfterTheSApex) {
  for (const bool deeperBefore : {false, true}) {
    HandCycle h = QrsFrom();
    h.Signal({{90, 0}, {100, 80}, {103, deeperBefore ? -50 : 20}, {106, -30}, {112, 0}, {300, 0}});
    h.Polyline({98, 100, 106, 112, 150, 300}, +1);
    ApproxExtreme[3] = 107;
    if (deeperBefore) HandCycle::P()[12] = 103;
    I16 counter = 0;
    DelineateQRSEnd(counter, HandCycle::kLead, 1);
    ASSERT_FALSE(HandCycle::Rejected());
    EXPECT_EQ(HandCycle::P()[12], deeperBefore ? 103 : 107);
    EXPECT_EQ(HandCycle::Codes()[4], deeperBefore ? 0 : 3);
    EXPECT_EQ(HandCycle::P()[13], 112);
    EXPECT_EQ(DelinContext.IsoRight, 90);  // the isoline is anchored at the QRS onset
  }
}

// After the S, the QRS would end at the flat vertex 112; a deep dip (a
// vertex 30 below the isoline) within SearchLimit2 + 3 ahead prevents that
// end in pass 2 (mark 6), and the dip's wave becomes an R' with the S after
// it; in pass 1 the QRS ends at 112.
TEST(TerminalQrs, DeepDipAheadPreventsTheEndInPass2) {
  for (const int pass : {1, 2}) {
    HandCycle h = QrsFrom();
    h.Signal({{90, 0}, {100, 80}, {106, -30}, {112, 0}, {120, 0}, {124, -30}, {130, 0}, {300, 0}});
    h.Polyline({98, 100, 106, 112, 120, 124, 130, 250}, +1);
    DelineationPass = static_cast<std::uint8_t>(pass);
    I16 counter = 0;
    DelineateQRSEnd(counter, HandCycle::kLead, 1);
    ASSERT_FALSE(HandCycle::Rejected()) << pass;
    if (pass == 1) {
      EXPECT_EQ(HandCycle::P()[13], 112);
      EXPECT_EQ(HandCycle::Codes()[6], 0);
    } else {
      EXPECT_EQ(HandCycle::P()[13], 130);
      EXPECT_EQ(HandCycle::Codes()[6], 6);
      EXPECT_EQ(HandCycle::Codes()[3], 5);
      EXPECT_EQ(HandCycle::P()[10], 106);  // the S before R'
      EXPECT_EQ(HandCycle::P()[11], 120);
      EXPECT_EQ(HandCycle::P()[12], 124);  // the S after R'
    }
  }
}

// A QRS of at most 20 samples whose top and bottom differ by at most 30 and
// whose onset lies more than 10 samples after the fiducial: the onset moves
// to the point nearest the fiducial, the P points within 10 samples before
// it and the negative P amplitude are dropped, the J point is not refined.
TEST(TerminalQrs, VerySmallNarrowComplexIsReAnchoredAtTheFiducial) {
  HandCycle h(80);
  DelinContext.Bound13 = 120;
  auto& p = HandCycle::P();
  p[1] = 60;
  p[4] = 75;
  p[5] = 85;
  p[6] = 95;
  p[8] = 95;
  p[9] = 100;
  HandCycle::Heights()[9] = 20;
  HandCycle::Params()[2] = 7;
  DelineationPass = 1;
  h.Signal({{60, 0}, {95, 0}, {100, 20}, {104, -5}, {110, 0}, {300, 0}});
  DelinContext.IsoRight = 95;
  h.Polyline({98, 100, 104, 110, 300}, +1);
  I16 counter = 0;
  DelineateQRSEnd(counter, HandCycle::kLead, 1);
  ASSERT_FALSE(HandCycle::Rejected());
  EXPECT_EQ(p[13], 110);
  EXPECT_EQ(p[6], 80);
  EXPECT_EQ(p[8], 0);
  EXPECT_EQ(DelinContext.IsoRight, 80);
  EXPECT_EQ(p[1], 60);
  EXPECT_EQ(p[4], 0);
  EXPECT_EQ(p[5], 0);
  EXPECT_EQ(HandCycle::Params()[2], 0);
}

// ---- pacing spikes --------------------------------------------------------------

struct PacingCase {
  const char* what;
  std::initializer_list<std::pair<long, double>> signal;
  long p7, p9, p13;
  int code;
  int width;
  int firstHeight;
  long p7After, p9After;
};

TEST(PacingSpikes, SpikeLikeWavesAtTheStartOfTheQrs) {
  const PacingCase cases[] = {
      // A Q 40 below the onset is a spike whatever its width.
      {"deep Q", {{90, 0}, {100, 0}, {103, -40}, {108, 0}, {110, 60}, {130, 0}}, 103, 110, 130, 2, 7, -40, 0, 110},
      // A Q 20 below the onset in a QRS of 20 samples (w = 7), the onset
      // level regained 5 samples after the onset, an R 15 above it: a spike;
      // regained 8 samples after the onset: none.
      {"narrow Q", {{90, 0}, {100, 0}, {102, -20}, {105, 0}, {112, 15}, {120, 0}}, 102, 112, 120, 2, 10, -20, 0, 112},
      {"wide Q", {{90, 0}, {100, 0}, {102, -20}, {108, 0}, {112, 15}, {120, 0}}, 102, 112, 120, 0, 0, 0, 102, 112},
      // No R': an R 3 samples after the onset and 30 above it, back at the
      // onset level 5 samples after the onset, the QRS end 40 after it: a
      // spike; point 9 moves to where the signal is back.
      {"R spike", {{90, 0}, {100, 0}, {103, 30}, {105, 0}, {115, -40}, {140, 0}}, 0, 103, 140, 2, 5, 30, 0, 105},
  };
  for (const PacingCase& c : cases) {
    HandCycle h(100);
    h.Signal(c.signal);
    auto& p = HandCycle::P();
    p[6] = 100;
    p[7] = static_cast<std::int32_t>(c.p7);
    p[9] = static_cast<std::int32_t>(c.p9);
    p[13] = static_cast<std::int32_t>(c.p13);
    QrsOnset[HandCycle::kLead][1] = 100;
    PacingOffsets[2] = 99;
    AnalysePacingSpikes(HandCycle::kLead, 1);
    EXPECT_EQ(DelinContext.PaceFlag, c.code) << c.what;
    EXPECT_EQ(PacingOffsets[2], c.width) << c.what;
    EXPECT_EQ(DelinContext.PaceInfo[2][1], c.firstHeight) << c.what;
    EXPECT_EQ(p[7], c.p7After) << c.what;
    EXPECT_EQ(p[9], c.p9After) << c.what;
    EXPECT_EQ(DelinContext.PaceInfo[1][1], 0) << c.what;
  }
}

// The pacing-spike analysis of a cycle with QRS onset p6, R apex p9 and QRS
// end p13 and no Q; the located complex starts at located.
void PaceWithoutSpikeLikeWave(std::int32_t p6, std::int32_t p9, std::int32_t p13, std::int32_t located) {
  auto& p = HandCycle::P();
  p[6] = p6;
  p[9] = p9;
  p[13] = p13;
  QrsOnset[HandCycle::kLead][1] = located;
  AnalysePacingSpikes(HandCycle::kLead, 1);
}

// Without a spike-like wave: the sharpest narrow peak of AnSignal between the
// QRS onset and the located complex's start, taken only when its sharpness
// is above 20, its feet no more than 9 samples apart, and it is more than
// 2.5 times as high as the second sharpest.
TEST(PacingSpikes, SharpestNarrowPeakBeforeTheLocatedComplex) {
  struct Case {
    const char* what;
    std::initializer_list<std::pair<long, double>> signal;
    int code, height;
  };
  const Case cases[] = {
      {"sharp", {{100, 0}, {109, 0}, {110, 60}, {111, 0}}, 2, 60},
      {"blunt", {{100, 0}, {109, 0}, {110, 20}, {111, 0}}, 0, 0},
      {"broad", {{98, 0}, {108, 20}, {110, 60}, {112, 20}, {122, 0}}, 0, 0},
      {"second high", {{100, 0}, {109, 0}, {110, 60}, {111, 0}, {117, 0}, {118, 30}, {119, 0}}, 0, 0},
      {"second low", {{100, 0}, {109, 0}, {110, 60}, {111, 0}, {117, 0}, {118, 22}, {119, 0}}, 2, 60},
  };
  for (const Case& c : cases) {
    HandCycle h(100);
    h.Signal(c.signal);
    PaceWithoutSpikeLikeWave(100, 140, 160, 130);
    EXPECT_EQ(DelinContext.PaceFlag, c.code) << c.what;
    EXPECT_EQ(DelinContext.PaceInfo[2][1], c.height) << c.what;
    if (c.code == 2) {
      EXPECT_EQ(PacingOffsets[2], 100 - 110) << c.what;
    }
  }
}

// The feet of a peak stop at the left end of the cycle's walk: a second
// peak at the top of a rise that starts at the record's first sample is
// measured from the walk's end (60, level -56: height 128, so the first
// peak of 400 is more than 2.5 times as high and taken), not from sample 1.
TEST(PacingSpikes, PeakFeetStopAtTheLeftEndOfTheWalk) {
  HandCycle h(100);
  h.Signal({{1, -200}, {83, 0}, {85, 100}, {87, 0}, {99, 0}, {100, 400}, {101, 0}, {200, 0}});
  DelinContext.PStart = 60;
  PaceWithoutSpikeLikeWave(80, 120, 160, 110);
  EXPECT_EQ(DelinContext.PaceFlag, 2);
  EXPECT_EQ(DelinContext.PaceInfo[2][1], 400);
  EXPECT_EQ(PacingOffsets[2], 80 - 100);
}

} // namespace
