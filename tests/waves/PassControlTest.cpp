// The steps of stage 3 between and after its passes: the learnt offsets, the
// wider isoline limits, the final checks and the window before the fiducial.
#include <gtest/gtest.h>

#include "engine/waves/PassControl.h"
#include "tools/support/DelineationFixtures.h"

using namespace wavestest;

namespace {

// One group of `leads` leads and `seconds` of signal, with `cycles` normal
// cycles 40 samples apart whose T ends lie `qt` after the reference points.
void Group(int leads, double seconds, int cycles, long qt) {
  setUpRow(leads, std::lround(seconds * 250));
  Readk();
  ConclLogger::Clear(ONEECG);
  for (int k = 1; k <= leads; ++k) LeadRank[1][k] = static_cast<int>(LeadOrder[k]);
  Cikl[1] = cycles;
  for (int c = 1; c <= cycles; ++c) {
    CycleRefPoint[1][c] = 40 * c;
    CycleTEnd[1][c] = 40 * c + static_cast<std::int32_t>(qt);
  }
}

TEST(PassControl, TheWindowBeforeTheFiducial) {
  struct Case {
    int offset1, offset18, window;
  };
  for (const Case t : {Case{0, 0, 65}, Case{40, -170, 30}, Case{40, -100, 55}, Case{0, -150, 50}, Case{-3, -136, 64}}) {
    RefOffset1 = t.offset1;
    RefOffset18 = t.offset18;
    SetPreRefWindow();
    EXPECT_EQ(PreRefWindow, t.window) << t.offset1 << ", " << t.offset18;
  }
}

TEST(PassControl, TheMeanTEndDistanceOfManyCyclesIsSummedWide) {
  // 300 cycles, each with its T end 150 after the reference point: the sum
  // 45000 does not fit 16 bits.
  Group(1, 60, 300, 150);
  RefOffset18 = RefOffset20 = 0;
  ASSERT_TRUE(FinalChecks());
  EXPECT_EQ(RefOffset18, -150);
  EXPECT_EQ(ErrorFlag, 0);

  // Only cycles with a wide-complex mark: they give the distance.
  Group(1, 10, 12, 100);
  for (int c = 1; c <= 12; ++c) CycleShapeCode[1][c] = 2;
  ASSERT_TRUE(FinalChecks());
  EXPECT_EQ(RefOffset18, -100);

  // Learnt T offsets are kept.
  Group(1, 10, 12, 100);
  RefOffset18 = 0;
  RefOffset20 = -120;
  ASSERT_TRUE(FinalChecks());
  EXPECT_EQ(RefOffset18, 0);
}

TEST(PassControl, AGroupWithoutNormalCyclesFailsOrInACalibrationRecordingKeepsItsOffset) {
  for (const bool calibration : {false, true}) {
    Group(1, 10, 12, 100);
    for (int c = 1; c <= 12; ++c) CycleMark[1][c] = 4;
    CalibrationMode = calibration ? 1 : 0;
    RefOffset18 = -77;
    RefOffset20 = 0;
    EXPECT_EQ(FinalChecks(), calibration);
    EXPECT_EQ(ChannelZero(), " Мало нормальных комплексов, ЭКГ не подлежит анализу ");
    EXPECT_EQ(ErrorFlag, calibration ? 0 : 1);
    EXPECT_EQ(RefOffset18, -77) << "no mean of nothing";
  }
}

TEST(PassControl, CycleCountsScaleWithTheRecordLength) {
  // 10 s: 5 delineated cycles keep the isoline limits, 4 double them; the
  // lead check of lead II passes 2 and fails 1. 20 s: 10 and 9, 4 and 3.
  struct Case {
    double seconds;
    int kept;
    int factor;
    bool leadFails;
  };
  for (const Case t : {Case{10, 5, 1, false}, Case{10, 4, 2, false}, Case{10, 2, 2, false}, Case{10, 1, 2, true},
                       Case{20, 10, 1, false}, Case{20, 9, 2, false}, Case{20, 4, 2, false}, Case{20, 3, 2, true}}) {
    Group(2, t.seconds, 20, 100);
    for (int c = t.kept + 1; c <= 20; ++c) LeadCycleReject[2][c] = 1;
    ApproxFactor[1] = ApproxFactor[2] = 1;
    RelaxSparseLeads();
    const std::string what = std::to_string(static_cast<int>(t.seconds)) + " s, " + std::to_string(t.kept) + " kept";
    EXPECT_EQ(ApproxFactor[2], t.factor) << what;
    EXPECT_EQ(ApproxFactor[1], 1) << what;
    EXPECT_EQ(FinalChecks(), !t.leadFails) << what;
    EXPECT_EQ(ChannelZero(), t.leadFails ? " Мало нормальных комплексов в отведении II" : "") << what;
  }
}

TEST(PassControl, OnlyLeadsTwoAndEightToTwelveAreReported) {
  for (int lead = 1; lead <= 12; ++lead) {
    setUpRow(12, 2500);
    Readk();
    ConclLogger::Clear(ONEECG);
    for (int k = 1; k <= 12; ++k) LeadRank[1][k] = k;
    Cikl[1] = 10;
    for (int c = 1; c <= 10; ++c) {
      CycleRefPoint[1][c] = 200 * c;
      CycleTEnd[1][c] = 200 * c + 90;
      LeadCycleReject[lead][c] = 1;
    }
    const bool reported = lead == 2 || lead >= 8;
    EXPECT_EQ(FinalChecks(), !reported) << lead;
    EXPECT_EQ(ErrorFlag, reported ? 1 : 0) << lead;
  }
}

TEST(PassControl, OffsetsFromTheRepresentativeCycleAndTheTEndBeforeTheFirstCycle) {
  Group(1, 10, 8, 100);
  for (int c = 1; c <= 8; ++c) {
    GroupPoint1[1][c] = CycleRefPoint[1][c] - 40;
    GroupPoint13[1][c] = CycleRefPoint[1][c] + 24;
    GroupPoint18[1][c] = CycleRefPoint[1][c] + 100;
  }
  X6[1][1] = 100;
  RefOffset1 = RefOffset13 = RefOffset15 = RefOffset18 = RefOffset20 = 0;
  RefOffset15 = 9;  // no representative cycle for point 15: kept
  CycleRefPoint[1][1] = 0;
  LearnOffsets();
  EXPECT_EQ(RefOffset1, 40);
  EXPECT_EQ(RefOffset13, -24);
  EXPECT_EQ(RefOffset15, 9);
  EXPECT_EQ(RefOffset18, -100);
  EXPECT_EQ(RefOffset20, 0);
  EXPECT_EQ(CycleTEnd[1][0], 100 - 40 - 10);
  EXPECT_EQ(CycleRefPoint[1][1], 100);
}

} // namespace
