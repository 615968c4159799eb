// Whether the cycles of a lead group are heart beats or peaks of noise, on
// hand-made signals: complexes on a quiet or a noisy baseline, of one form
// or of two, a continuous wave, wide complexes in close succession, and
// noise.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include "engine/qrs/BeatsOrNoise.h"
#include "tools/support/QrsFixtures.h"

using namespace qrstest;

namespace {

// One lead of 10 s at 250 per second: the signal f(i) (sample i from 1) and
// `cycles` cycles with their reference positions every 200 samples from 60.
void oneLead(const std::function<double(long)>& f, int cycles = 12, bool calibration = false) {
  setUpRow(1, 2500);
  CalibrationMode = calibration ? 1 : 0;
  for (long i = 1; i <= SampleCount; ++i) AnSignal[1][i] = static_cast<std::int16_t>(std::lround(f(i)));
  Cikl[1] = cycles;
  for (int k = 1; k <= cycles; ++k) X6[1][k] = 60 + 200 * (k - 1);
}

// A narrow complex 8 samples after each reference position: up by `height`
// in 4 samples, down to -height / 3 in 4, back in 4.
double complexAt(long i, double height) {
  const long d = (i - 60) % 200 - 8;
  if (i < 60 || d < 0 || d >= 12) return 0;
  if (d < 4) return height * static_cast<double>(d) / 4;
  if (d < 8) return height - (height + height / 3) * static_cast<double>(d - 4) / 4;
  return -height / 3 + height / 3 * static_cast<double>(d - 8) / 4;
}

} // namespace

TEST(BeatsOrNoise, ComplexesStandOutOfTheirSignalNoiseDoesNot) {
  std::mt19937 random(5);
  std::uniform_real_distribution<double> noise(-1, 1);
  struct Case {
    const char* name;
    std::function<double(long)> signal;
    bool beats;
  };
  const Case cases[] = {
      {"complexes of 1 mV on a flat line", [](long i) { return complexAt(i, 100); }, true},
      {"complexes of 1 mV in white noise of +-0.1 mV", [&](long i) { return complexAt(i, 100) + 10 * noise(random); },
       true},
      // Every second one upside down, as in a bigeminy.
      {"complexes of two forms",
       [](long i) { return ((i - 60) / 200) % 2 == 0 ? complexAt(i, 100) : -complexAt(i, 100); }, true},
      {"complexes of 0.3 mV on a flat line", [](long i) { return complexAt(i, 30); }, true},
      {"white noise of +-0.3 mV", [&](long) { return 30 * noise(random); }, false},
      {"white noise of +-3 mV", [&](long) { return 300 * noise(random); }, false},
      {"a sine of 10 Hz", [](long i) { return 50 * std::sin(2 * M_PI * 10 * static_cast<double>(i) / 250); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    oneLead(c.signal);
    EXPECT_EQ(StandOutOfLead(1, 1) >= kStandOut, c.beats) << StandOutOfLead(1, 1);
    EXPECT_EQ(ComplexesAreBeats(1), c.beats);
  }
}

TEST(BeatsOrNoise, WhatIsNotJudged) {
  std::mt19937 random(7);
  std::uniform_real_distribution<double> noise(-30, 30);
  // Noise in a calibration recording, and two cycles of noise, are not judged.
  oneLead([&](long) { return noise(random); }, 12, true);
  EXPECT_TRUE(ComplexesAreBeats(1));
  oneLead([&](long) { return noise(random); }, 2);
  EXPECT_TRUE(ComplexesAreBeats(1));
  EXPECT_EQ(StandOutOfLead(1, 1), 0);
  // A cycle whose stretch leaves the record is not judged: with the last of
  // three cycles at the record's end, two are left.
  oneLead([&](long) { return noise(random); }, 3);
  X6[1][3] = SampleCount - 10;
  EXPECT_TRUE(ComplexesAreBeats(1));
  X6[1][3] = SampleCount - 40;
  EXPECT_FALSE(ComplexesAreBeats(1));
}

// One lead of a group whose complexes stand out is enough.
TEST(BeatsOrNoise, OneLeadOfTheGroupIsEnough) {
  std::mt19937 random(9);
  std::uniform_real_distribution<double> noise(-30, 30);
  setUpRow(3, 2500);
  for (long i = 1; i <= SampleCount; ++i) {
    AnSignal[1][i] = static_cast<std::int16_t>(std::lround(noise(random)));
    AnSignal[2][i] = static_cast<std::int16_t>(std::lround(noise(random)));
    AnSignal[3][i] = static_cast<std::int16_t>(std::lround(complexAt(i, 100)));
  }
  Cikl[1] = 12;
  for (int k = 1; k <= 12; ++k) X6[1][k] = 60 + 200 * (k - 1);
  EXPECT_TRUE(ComplexesAreBeats(1));
  for (long i = 1; i <= SampleCount; ++i) AnSignal[3][i] = static_cast<std::int16_t>(std::lround(noise(random)));
  EXPECT_FALSE(ComplexesAreBeats(1));
}

namespace {

// A ventricular tachycardia of 200 per minute, as stage 1 leaves it: wide
// complexes every 75 samples (a deflection to -1.2 mV in 24 ms and back
// over 120 ms, a discordant T wave) on a baseline that may drift, the
// reference position of each cycle up to 32 ms off the complex's apex
// (stage 1 puts it on different points of a wide complex).
void tachycardia(double wander) {
  setUpRow(1, 2500);
  constexpr long kCycle = 75;
  constexpr long kOff[] = {0, 8, -6, 3, -8, 5, -2, 6};
  for (long i = 1; i <= SampleCount; ++i) {
    const long d = (i - 60) % kCycle;
    double v = 0;
    if (i >= 60 && d < 36) v = -120.0 * (d < 6 ? static_cast<double>(d) / 6 : static_cast<double>(36 - d) / 30);
    if (i >= 60 && d >= 44 && d < 70) v = 45.0 * std::sin(M_PI * static_cast<double>(d - 44) / 26);
    v += wander * std::sin(2 * M_PI * 0.3 * static_cast<double>(i) / 250);
    AnSignal[1][i] = static_cast<std::int16_t>(std::lround(v));
  }
  Cikl[1] = 32;
  for (int k = 1; k <= 32; ++k) X6[1][k] = static_cast<std::int32_t>(66 + kCycle * (k - 1) + kOff[k % 8]);
}

// Noise of 1 to 5 Hz (40 sines of random frequencies and phases, 0.5 mV at
// its peak) with a cycle on the highest sample of every 100, as the R-vertex
// search picks peaks out of noise.
void slowNoise(unsigned seed) {
  setUpRow(1, 2500);
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> frequency(1, 5), phase(0, 2 * M_PI);
  std::vector<double> x(2501, 0.0);
  for (int k = 0; k < 40; ++k) {
    const double f = frequency(random), p = phase(random);
    for (long i = 1; i <= 2500; ++i) x[i] += std::sin(2 * M_PI * f * static_cast<double>(i) / 250 + p);
  }
  double peak = 0;
  for (const double v : x) peak = std::max(peak, std::fabs(v));
  for (long i = 1; i <= 2500; ++i) AnSignal[1][i] = static_cast<std::int16_t>(std::lround(50 * x[i] / peak));
  Cikl[1] = 0;
  for (long from = 1; from + 99 <= 2500; from += 100) {
    long top = from;
    for (long i = from; i < from + 100; ++i)
      if (AnSignal[1][i] > AnSignal[1][top]) top = i;
    X6[1][++Cikl[1]] = static_cast<std::int32_t>(top);
  }
}

} // namespace

// Wide complexes in close succession stand out little of their own signal,
// but their signal repeats cycle after cycle, on a drifting baseline too:
// they are beats. Peaks picked out of slow noise stand out no more, and the
// noise does not repeat.
TEST(BeatsOrNoise, ARecurringTachycardiaIsBeatsSlowNoiseIsNot) {
  for (const double wander : {0.0, 100.0}) {
    SCOPED_TRACE("baseline wander " + std::to_string(wander));
    tachycardia(wander);
    EXPECT_LT(StandOutOfLead(1, 1), kStandOut);
    EXPECT_GE(StandOutOfLead(1, 1), kRecurringStandOut);
    EXPECT_GE(RecurrenceOfLead(1, 1), kRecurrence);
    EXPECT_TRUE(ComplexesAreBeats(1));
  }
  for (unsigned seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE("slow noise " + std::to_string(seed));
    slowNoise(seed);
    EXPECT_LT(StandOutOfLead(1, 1), kStandOut);
    EXPECT_LT(RecurrenceOfLead(1, 1), kRecurrence);
    EXPECT_FALSE(ComplexesAreBeats(1));
  }
}

// The recurrence needs six cycles.
TEST(BeatsOrNoise, RecurrenceOfTooFewCyclesIsNotMeasured) {
  tachycardia(0);
  Cikl[1] = 6;
  EXPECT_GT(RecurrenceOfLead(1, 1), kRecurrence);
  Cikl[1] = 5;
  EXPECT_EQ(RecurrenceOfLead(1, 1), 0);
}
