// The QT norms by rate, sex and age, and the medoid QT of the record.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/waves/MedianQt.h"
#include "engine/waves/QtNorms.h"
#include "tools/support/WavesFixtures.h"

using namespace wavestest;

namespace {

struct NormCase {
  const char* name;
  int rate, minRate, age;
  const char* sex;
  int low, high;        // 0 = not checked
  float qtc;
  int limit;
};

TEST(QtNorms, ByRateSexAndAge) {
  const NormCase cases[] = {
      {"man of 40 at 60", 60, 0, 40, "М", 90, 110, 0.37f, 93},
      {"woman of 40 at 60", 60, 0, 40, "Ж", 90, 110, 0.40f, 100},
      {"girl of 14 at 60 counts as the other class", 60, 0, 14, "Ж", 90, 110, 0.37f, 93},
      {"man at 136: table row above 135", 136, 0, 40, "М", 0, 0, 0.25f, 62},
      {"woman at 136", 136, 0, 40, "Ж", 0, 0, 0.27f, 68},
      {"woman of 30 at 200 with a slow beat", 200, 150, 30, "Ж", 0, 0, 0.24f, 60},
      {"man at 200", 200, 0, 30, "М", 0, 0, 0.22f, 55},
      {"child of 1 at 40 is capped", 40, 0, 1, "М", 0, 0, 0.40f, 100},
      {"no sex letter at 15: the woman's column", 60, 0, 15, "", 0, 0, 0.40f, 100},
      {"man of 40 at 60 with a slow beat", 60, 50, 40, "М", 0, 0, 0.38f, 95},
  };
  for (const NormCase& c : cases) {
    setUpRow(12, 2500);
    HeartRate = c.rate;
    MinHeartRate = c.minRate;
    PatientAge = c.age;
    ish.POL.set(c.sex);
    ComputeQtNorms();
    if (c.low != 0) {
      EXPECT_EQ(QtNormLow, c.low) << c.name;
      EXPECT_EQ(QtNormHigh, c.high) << c.name;
    }
    EXPECT_FLOAT_EQ(QtcNorm, c.qtc) << c.name;
    EXPECT_EQ(QtNormLimit, c.limit) << c.name;
  }
}

TEST(QtNorms, AgeCapsByAgeBand) {
  // At 30 beats per minute the Bazett value (round(sqrt 2 x 37) = 52) is
  // above every cap.
  const std::pair<int, float> bands[] = {{0, 0.40f}, {3, 0.43f}, {7, 0.46f}, {15, 0.48f}, {16, 0.50f}};
  for (const auto& [age, qtc] : bands) {
    setUpRow(12, 2500);
    HeartRate = 30;
    PatientAge = age;
    ish.POL.set("М");
    ComputeQtNorms();
    EXPECT_FLOAT_EQ(QtcNorm, qtc) << age;
  }
}

TEST(QtNorms, NoHeartRateGivesNoNorms) {
  setUpRow(12, 2500);
  HeartRate = 0;
  QtcNorm = 1;
  ComputeQtNorms();
  EXPECT_EQ(QtcNorm, 0);
  EXPECT_EQ(QtNormLimit, 0);
  EXPECT_EQ(QtNormLow, 0);
  EXPECT_EQ(QtNormHigh, 0);
}

// Cycles of one group with the given QT (0 = none) from X6 = 100 every 200
// samples, their T ends at X6 + QT, and marks.
void cyclesWithQt(const std::vector<int>& qt, const std::vector<int>& marks = {}) {
  setUpRow(12, 15000);
  Cikl[1] = static_cast<int>(qt.size());
  for (int c = 1; c <= Cikl[1]; ++c) {
    X6[1][c] = 100 + 200 * (c - 1);
    CycleQT[1][c] = qt[c - 1];
    CycleTEnd[1][c] = X6[1][c] + qt[c - 1];
    CycleMark[1][c] = marks.empty() ? 0 : marks[c - 1];
  }
}

TEST(MedianQt, IsTheQtClosestToAllOthers) {
  struct Case {
    std::vector<int> qt, marks;
    int median;
  };
  const Case cases[] = {
      {{80, 90, 85}, {}, 85},
      {{80, 90}, {}, 80},  // a tie: the earlier cycle
      {{100, 100, 100, 130}, {}, 100},
      {{120, 80, 0, 85}, {}, 85},  // a cycle without QT takes no part
      {{120, 80, 90, 85}, {0, 3, 0, 0}, 90},  // nor does a rejected one
      {{}, {}, 0},
  };
  for (const Case& c : cases) {
    cyclesWithQt(c.qt, c.marks);
    FindMedianQt();
    EXPECT_EQ(MedianQT, c.median) << ::testing::PrintToString(c.qt);
  }
}

TEST(MedianQt, PullsOutlyingTEndsWhenAtMostAThirdAreOutliers) {
  cyclesWithQt({100, 100, 100, 130});
  FindMedianQt();
  EXPECT_EQ(CycleTEnd[1][4], X6[1][4] + 100);
  EXPECT_EQ(CycleQT[1][4], 130) << "the QT itself stays";

  cyclesWithQt({100, 100, 130, 130});
  FindMedianQt();
  EXPECT_EQ(CycleTEnd[1][3], X6[1][3] + 130) << "two outliers of four: nothing corrected";
  EXPECT_EQ(CycleTEnd[1][4], X6[1][4] + 130);
}

TEST(MedianQt, TooShortTEndsMoveTowardsTheNextBeat) {
  // Medoid 100: cycle 4 (QT 60) has room up to the next beat, cycle 2 does
  // not (its next beat comes early), the last cycle stops before the record end.
  cyclesWithQt({100, 60, 100, 60, 100, 100, 100, 100, 100, 60});
  X6[1][3] = X6[1][2] + 105;  // X6 + 100 lies within 10 samples of it
  SampleCount = X6[1][10] + 90;
  FindMedianQt();
  EXPECT_EQ(MedianQT, 100);
  EXPECT_EQ(CycleTEnd[1][4], X6[1][4] + 100);
  EXPECT_EQ(CycleTEnd[1][2], X6[1][3] - 5);
  EXPECT_EQ(CycleTEnd[1][10], SampleCount - 3);

  // A T end already later than 5 samples before the next beat stays.
  cyclesWithQt({100, 60, 100, 100, 100, 100});
  X6[1][3] = X6[1][2] + 62;
  FindMedianQt();
  EXPECT_EQ(CycleTEnd[1][2], X6[1][2] + 60);
}

TEST(MedianQt, ManyCyclesOfWidelyDifferentQtGiveNoRangeError) {
  // 3 groups of 300 cycles, QT 50 .. 349: the sums of differences run far
  // beyond 16 bits.
  setUpRow(12, 15000);
  GroupCount = 3;
  LeadsPerGroup = 4;
  for (int g = 1; g <= 3; ++g) {
    Cikl[g] = 300;
    for (int c = 1; c <= 300; ++c) {
      X6[g][c] = 10 * c;
      CycleQT[g][c] = 50 + (c * 7 + g * 13) % 300;
      CycleTEnd[g][c] = X6[g][c] + CycleQT[g][c];
    }
  }
  ASSERT_NO_THROW(FindMedianQt());
  // The QT values are evenly spread: the medoid lies in the middle.
  EXPECT_NEAR(MedianQT, 200, 2);
}

} // namespace
