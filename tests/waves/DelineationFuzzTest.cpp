// Perturbed synthetic ECGs through the whole analysis: every analysis ends
// (a watchdog stands guard against a walk that does not), with a result or
// with the range-error refusal, and leaves no value that is not a number in
// the tables of the delineation; a refused one leaves its refusal lines and
// no impossible beat interval.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "engine/interface/CGMProcessor.h"
#include "tests/waves/KnownBeats.h"
#include "tests/waves/Watchdog.h"

namespace {

using namespace wavestest;
using namespace q12e;

// A safety bound on a hang, not a speed measure (a 20-s ECG takes well
// under a second, also in the sanitizer build).
constexpr int kCapSeconds = 120;

struct Perturbed {
  KnownBeatEcg ecg;
  bool paced = false;
};

// The item-th perturbed ECG: random rate, intervals, wave sizes and
// timing, noise and baseline wander, and some of: a flat lead, a clipped
// lead, an inverted lead, a baseline step, pacing-like spikes, isolated
// spikes, a lead of pure noise.
Perturbed makePerturbed(int item) {
  std::mt19937 r(static_cast<unsigned>(1000 + item));
  auto uniform = [&r](double a, double b) { return std::uniform_real_distribution<double>(a, b)(r); };
  auto chance = [&r](double p) { return std::bernoulli_distribution(p)(r); };
  KnownBeatShape s;
  s.seconds = chance(0.3) ? 20 : 10;
  s.rr = uniform(0.35, 1.5);
  s.rrVariation = uniform(0, 0.08);
  s.pq = uniform(0.08, 0.30);
  s.pDuration = uniform(0.05, 0.14);
  s.pScale = uniform(0, 2.5);
  s.st = uniform(0.0, 0.14);
  s.tDuration = uniform(0.10, 0.28);
  s.noiseRms = chance(0.5) ? uniform(0, 12) : 0;
  s.wander = chance(0.4) ? uniform(0, 90) : 0;
  s.amplitudeJitter = uniform(0, 0.6);
  s.intervalJitter = chance(0.3) ? uniform(0, 0.2) : 0;
  s.seed = static_cast<unsigned>(item);
  Perturbed p;
  p.ecg = makeKnownBeatEcg(s);
  p.paced = chance(0.2);
  auto& ch = p.ecg.channels;
  const std::size_t n = ch[0].size();
  auto lead = [&r] { return static_cast<std::size_t>(std::uniform_int_distribution<int>(0, 11)(r)); };
  if (chance(0.15)) {
    auto& c = ch[lead()];
    std::fill(c.begin(), c.end(), 0);
  }
  if (chance(0.15))
    for (int& v : ch[lead()]) v = std::clamp(v, -40, 40);
  if (chance(0.2))
    for (int& v : ch[lead()]) v = -v;
  if (chance(0.2)) {
    auto& c = ch[lead()];
    for (std::size_t i = n / 2; i < n; ++i) c[i] += 150;
  }
  if (chance(0.2) || p.paced) {
    const int height = static_cast<int>(uniform(50, 400));
    for (auto& c : ch)
      for (std::size_t i = 100; i + 2 < n; i += static_cast<std::size_t>(s.rr * 250))
        c[i] += height, c[i + 1] -= height / 2;
  }
  if (chance(0.2)) {
    std::uniform_int_distribution<std::size_t> at(0, n - 1);
    for (int k = 0; k < 20; ++k) ch[lead()][at(r)] += static_cast<int>(uniform(-500, 500));
  }
  if (chance(0.1)) {
    std::normal_distribution<double> g(0, 30);
    for (int& v : ch[lead()]) v = static_cast<int>(std::lround(g(r)));
  }
  return p;
}

// What the delineation leaves: numbers in every parameter and slope, points
// inside the record, and a QRS end after the onset in every delineated lead
// cycle (not in the cycles the driver skips as unusable, CycleMark 3, which
// keep what an earlier pass left).
void expectSoundTables(int item) {
  for (int l = 1; l <= MaxLeads; ++l) {
    for (int c = 0; c <= MaxCycles; ++c) {
      for (int k = 1; k <= 30; ++k)
        ASSERT_TRUE(std::isfinite(WaveParams[l][c][k])) << item << " " << l << " " << c << " " << k;
      ASSERT_TRUE(std::isfinite(TSlope[l][c])) << item;
    }
    for (int c = 1; c <= Cikl[1]; ++c) {
      for (int k = 1; k <= 20; ++k) {
        ASSERT_GE(WavePoints[l][c][k], 0) << item;
        ASSERT_LE(WavePoints[l][c][k], WorkCountMargin) << item;
      }
      if (LeadCycleReject[l][c] == 0 && CycleMark[1][c] != 3 && WavePoints[l][c][6] > 0) {
        EXPECT_GT(WavePoints[l][c][13], WavePoints[l][c][6]) << item << " " << l << " " << c;
      }
    }
  }
}

// What a refusal leaves: the refusal's lines "2" and "Отказ" on lines of
// their own after whatever text the stage wrote, and beat intervals that
// are all positive.
void expectSoundRefusal(int item) {
  TConclLogger::Lines lines;
  ConclLogger::GetStrings(ONEECG, &lines);
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  ASSERT_GE(lines.size(), 2u) << item;
  EXPECT_EQ(lines[lines.size() - 2], "2") << item;
  EXPECT_EQ(lines.back(), "Отказ") << item;
  const std::string rr = TCGMProcessor().RRIntervalsText();
  std::size_t at = 0;
  while (at < rr.size()) {
    const std::size_t end = std::min(rr.find(',', at), rr.size());
    EXPECT_GT(std::stol(rr.substr(at, end - at)), 0) << item << ": " << rr;
    at = end + 1;
  }
}

TEST(DelineationFuzz, EveryPerturbedAnalysisEndsWithAResultOrARangeRefusal) {
  // Q12_FUZZ_ITEMS runs more of them (a longer search for faults).
  const char* more = std::getenv("Q12_FUZZ_ITEMS");
  const int items = more != nullptr ? std::max(60, std::atoi(more)) : 60;
  int analysed = 0, refused = 0, rangeErrors = 0;
  for (int item = 1; item <= items; ++item) {
    const Perturbed p = makePerturbed(item);
    auto record = testsupport::recordOf(p.ecg.channels, 250);
    testsupport::loadCurrent(*record, 12, p.paced);
    Readk();
    ConclLogger::Clear(ONEECG);
    bool rangeError = false;
    {
      const Watchdog guard(kCapSeconds, "the analysis of perturbed ECG " + std::to_string(item));
      try {
        RunAnalysis();
      } catch (const plat::RangeError&) {
        rangeError = true;
      }
    }
    if (rangeError) {
      ++rangeErrors;
      continue;
    }
    ASSERT_TRUE(ErrorFlag == 0 || ErrorFlag == 1) << item;
    if (ErrorFlag != 0) {
      ++refused;
      expectSoundRefusal(item);
      continue;
    }
    ++analysed;
    expectSoundTables(item);
  }
  // Most of them are analysable ECGs.
  EXPECT_GE(analysed, items * 2 / 3) << refused << " refused, " << rangeErrors << " range errors";
  std::printf("%d analysed, %d refused, %d range errors\n", analysed, refused, rangeErrors);
}

} // namespace
