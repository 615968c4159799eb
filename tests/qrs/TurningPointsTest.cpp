// The tremor measure of a stretch (FindTurningPoints).
#include <gtest/gtest.h>

#include <vector>

#include "engine/qrs/TurningPoints.h"
#include "tools/support/QrsFixtures.h"

using namespace qrstest;

namespace {

constexpr long kFirst = 101;

// Writes the values into AnSignal[1] from sample kFirst on; returns the last sample.
long put(const std::vector<int>& v) {
  for (std::size_t i = 0; i < v.size(); ++i) AnSignal[1][kFirst + static_cast<long>(i)] = v[i];
  return kFirst + static_cast<long>(v.size()) - 1;
}

// A triangle wave of the given height, rising and falling over `half` samples each.
std::vector<int> triangles(int count, int height, int half, int lead = 2) {
  std::vector<int> v(static_cast<std::size_t>(lead), 0);
  for (int c = 0; c < count; ++c) {
    for (int k = 1; k <= half; ++k) v.push_back(height * k / half);
    for (int k = half - 1; k >= 0; --k) v.push_back(height * k / half);
  }
  return v;
}

// Appends a rise of `height` over `rise` samples and a fall back over `fall`
// samples (the fall drops one step at a time, reaching 0 only at its end).
void bump(std::vector<int>& v, int height, int rise, int fall) {
  const int base = v.back();
  for (int k = 1; k <= rise; ++k) v.push_back(base + (height - base) * k / rise);
  for (int k = 1; k <= fall; ++k) v.push_back(height - (height * k) / fall);
}

int measure(long last, bool wide = false) {
  FindTurningPoints(kFirst, static_cast<std::int32_t>(last), 1, wide);
  return MeanSwing;
}

} // namespace

TEST(TurningPoints, AStretchOf29SamplesIsTooShortAnd30IsMeasured) {
  ResetEngineState();
  const long last = put(triangles(8, 6, 3));
  ScratchSwing = 77;
  EXPECT_EQ(measure(kFirst + 29), 0);
  EXPECT_EQ(ScratchSwing, 77);  // left alone by a call that stops early
  EXPECT_EQ(measure(kFirst + 30), 6);
  EXPECT_EQ(ScratchSwing, 6);  // the largest swing, left out of the mean
  EXPECT_EQ(measure(last), 6);
}

TEST(TurningPoints, RisingOrFlatStretchesGiveNoMeasure) {
  ResetEngineState();
  std::vector<int> rising;
  for (int i = 0; i < 60; ++i) rising.push_back(i);
  EXPECT_EQ(measure(put(rising)), 0);
  ResetEngineState();
  EXPECT_EQ(measure(put(std::vector<int>(60, 12))), 0);
}

TEST(TurningPoints, ThreePairsAreTheFewestMeasuredAndTheLargestSwingIsLeftOut) {
  ResetEngineState();
  // Swings 10, 20, 10: the 20 is left out, two pairs of 10 remain.
  std::vector<int> v{0, 0};
  bump(v, 10, 3, 3);
  bump(v, 20, 3, 3);
  bump(v, 10, 3, 3);
  for (int i = 0; i < 12; ++i) v.push_back(0);
  EXPECT_EQ(measure(put(v)), 10);
  EXPECT_EQ(ScratchSwing, 20);

  // Two bumps: one pair survives the removal of the largest, which is too few.
  ResetEngineState();
  std::vector<int> two{0, 0};
  bump(two, 10, 3, 3);
  bump(two, 20, 3, 3);
  for (int i = 0; i < 22; ++i) two.push_back(0);
  EXPECT_EQ(measure(put(two)), 0);
}

TEST(TurningPoints, SlowSwingsAreHalvedOrDroppedByTheirDuration) {
  // A large quick bump (left out), a bump of 16 falling over d samples, two quick bumps of 10:
  // mean = (16 + fall + 40) / 6 with the fall counted in full, halved or dropped.
  struct Case {
    int fallSamples;
    bool wide;
    int expected;
  };
  const Case cases[] = {
      {15, false, 12}, {16, false, 11}, {19, false, 11}, {20, false, 9}, {20, true, 12},
      {30, true, 12},  {31, true, 11},  {39, true, 11},  {40, true, 9},
  };
  for (const Case& c : cases) {
    ResetEngineState();
    std::vector<int> v{0, 0};
    bump(v, 40, 4, 4);
    bump(v, 16, 4, c.fallSamples);
    bump(v, 10, 2, 2);
    bump(v, 10, 2, 2);
    for (int i = 0; i < 8; ++i) v.push_back(0);
    EXPECT_EQ(measure(put(v), c.wide), c.expected) << c.fallSamples << (c.wide ? " wide" : "");
  }
}

TEST(TurningPoints, OfEqualLargestSwingsTheEarliestPairIsLeftOut) {
  ResetEngineState();
  // Two bumps of 20; the second rises over 17 samples, so its rise is halved
  // when it stays: leaving out the first gives (10 + 20 + 40) / 6 = 12,
  // leaving out the second would give 80 / 6 = 13.
  std::vector<int> v{0, 0};
  bump(v, 20, 3, 3);
  bump(v, 20, 17, 3);
  bump(v, 10, 2, 2);
  bump(v, 10, 2, 2);
  for (int i = 0; i < 8; ++i) v.push_back(0);
  EXPECT_EQ(measure(put(v)), 12);
}

TEST(TurningPoints, GapsAreSkippedAtTheStartAndDoNotEndADescent) {
  ResetEngineState();
  std::vector<int> v{0, 0};
  bump(v, 40, 4, 4);
  bump(v, 16, 4, 6);
  bump(v, 10, 2, 2);
  bump(v, 10, 2, 2);
  for (int i = 0; i < 8; ++i) v.push_back(0);
  const int plain = measure(put(v));
  ASSERT_GT(plain, 0);

  // The same after leading gaps.
  ResetEngineState();
  std::vector<int> gapped(6, NoSample);
  gapped.insert(gapped.end(), v.begin(), v.end());
  EXPECT_EQ(measure(put(gapped)), plain);

  // A gap inside the slow descent changes nothing.
  ResetEngineState();
  std::vector<int> descent = v;
  descent[2 + 8 + 4 + 3] = NoSample;  // the third sample of the 16's fall
  EXPECT_EQ(measure(put(descent)), plain);

  // A gap in a climb that has found a higher sample ends the climb there.
  ResetEngineState();
  std::vector<int> climb = v;
  climb[2 + 8 + 2] = NoSample;  // the second sample of the 16's rise
  EXPECT_NE(measure(put(climb)), plain);
}

TEST(TurningPoints, OnlyTheFirstSixtyPairsCount) {
  ResetEngineState();
  std::vector<int> v{0, 0};
  for (int i = 0; i < 64; ++i) bump(v, 10, 2, 2);
  bump(v, 100, 2, 2);  // pair 65: beyond the first 60
  for (int i = 0; i < 8; ++i) v.push_back(0);
  EXPECT_EQ(measure(put(v)), 10);
  EXPECT_EQ(ScratchSwing, 10);
}

TEST(TurningPoints, ASparseStretchFailsTheDensityTest) {
  // Three bumps of 10 and one of 20 spread over 100 samples keep 3 pairs:
  // (3 + 1) / 100 passes; two bumps of 10 and one of 20 over 100 samples keep
  // 2 pairs: (2 + 1) / 100 = 0.03 does not.
  for (int bumps : {3, 2}) {
    ResetEngineState();
    std::vector<int> v{0, 0};
    bump(v, 20, 2, 2);
    for (int b = 0; b < bumps; ++b) {
      for (int i = 0; i < 8; ++i) v.push_back(0);
      bump(v, 10, 2, 2);
    }
    while (v.size() < 101) v.push_back(0);
    put(v);
    FindTurningPoints(kFirst, kFirst + 100, 1, false);
    EXPECT_EQ(MeanSwing, bumps == 3 ? 10 : 0) << bumps;
  }
}
