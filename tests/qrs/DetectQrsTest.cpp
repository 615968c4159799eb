// Stage 1 (QRS detection) on synthetic ECGs with known beats.
#include <gtest/gtest.h>

#include <cstdio>

#include "core/ConclLogger.h"
#include "engine/qrs/DetectQRS.h"
#include "tests/qrs/QrsFixtures.h"
#include "tests/support/EngineRecords.h"
#include "tests/support/SyntheticEcg.h"

using namespace qrstest;
using testsupport::SyntheticEcgShape;

namespace {

// Loads the given leads (0-based) of a synthetic ECG as the current ECG of
// one lead group and runs stage 1.
testsupport::SyntheticEcg detect(const SyntheticEcgShape& shape, std::vector<int> leads = {}) {
  const auto e = testsupport::makeSyntheticEcg(shape);
  if (leads.empty())
    for (int l = 0; l < 12; ++l) leads.push_back(l);
  std::vector<std::vector<int>> channels;
  for (int l : leads) channels.push_back(e.channels[static_cast<std::size_t>(l)]);
  auto rec = testsupport::recordOf(channels, e.rate);
  testsupport::loadCurrent(*rec, static_cast<int>(channels.size()));
  Readk();
  ConclLogger::Clear(ONEECG);
  std::printf("after load: Cikl %d\n", (int)Cikl[1]);
  if (ErrorFlag == 0) DetectQRS();
  return e;
}

void dump(const testsupport::SyntheticEcg& e) {
  std::printf("beats %zu Cikl %d err %d HR %d min %d max %d GM %d\n", e.beats.size(), (int)Cikl[1], (int)ErrorFlag,
              (int)HeartRate, (int)MinHeartRate, (int)MaxHeartRate, (int)GlobalMeanRR);
  for (long k = 1; k <= Cikl[1]; ++k)
    std::printf(" %ld:x6=%d m=%d c=%d", k, (int)X6[1][k], (int)CycleMark[1][k], (int)RhythmCode[1][k]);
  std::printf("\n truth:");
  for (double b : e.beats) std::printf(" %.0f", b * 250 + 1);
  std::printf("\n");
}

} // namespace

TEST(DetectQrsExp, Explore) {
  SyntheticEcgShape s;
  s.rrVariation = 0;
  dump(detect(s));
  s.ventricularBeats = {5};
  for (double pm : {0.6, 0.65, 0.7, 0.75}) { s.prematurity = pm; dump(detect(s)); for (long k=0;k<=Cikl[1];++k) std::printf(" %d", (int)RR[1][k]); std::printf("\n"); }
  SyntheticEcgShape two;
  two.rrVariation = 0.03;
  two.seconds = 20;
  two.amplitude = [](int lead, int beat) { return lead == 1 && beat >= 8 && beat < 12 ? 0.08 : (lead == 10 && beat == 17 ? 0.1 : 1.0); };
  dump(detect(two, {1, 10}));
  SyntheticEcgShape one = two;
  one.amplitude = [](int lead, int beat) { return lead == 10 && beat == 17 ? 0.1 : 1.0; };
  dump(detect(one, {1, 10}));
  one.amplitude = [](int lead, int beat) { return lead == 1 && beat == 17 ? 0.1 : 1.0; };
  dump(detect(one, {1, 10}));
  SyntheticEcgShape small;
  small.rrVariation = 0;
  for (double a : {0.4, 0.3, 0.25, 0.2, 0.15}) {
  small.amplitude = [a](int, int beat) { return beat == 6 ? a : 1.0; };
  dump(detect(small)); }
}
