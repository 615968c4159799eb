// Whether the cycles of a lead group are heart beats or peaks of noise, on
// hand-made signals: complexes on a quiet or a noisy baseline, of one form
// or of two, a continuous wave, and noise.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>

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
