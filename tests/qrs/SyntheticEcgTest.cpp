// Synthetic ECGs with known beats through the sample loader and its
// preparation passes: every beat is found, and the R vertices of the
// upright leads land within 2 samples of the truth.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tools/support/EngineRecords.h"
#include "tools/support/QrsFixtures.h"
#include "tools/support/SyntheticEcg.h"

using namespace qrstest;
using testsupport::SyntheticEcgShape;

namespace {

struct Case {
  std::string name;
  SyntheticEcgShape shape;
  // Handed to the loader on its own: the shape only draws the stimuli, so a paced case has to set
  // both.
  bool paced = false;
};

SyntheticEcgShape shape(int rate, double seconds = 10) {
  SyntheticEcgShape s;
  s.rate = rate;
  s.seconds = seconds;
  return s;
}

std::vector<Case> cases() {
  std::vector<Case> all;
  // Five cases per rate, ten in all; the 60 s record below makes eleven.
  for (int rate : {250, 500}) {
    const std::string r = " at " + std::to_string(rate);
    all.push_back({"clean" + r, shape(rate)});
    Case mains{"50-Hz mains of 0.4 mV" + r, shape(rate)};
    mains.shape.mainsAmplitude = 20;
    all.push_back(mains);
    Case tremor{"muscle tremor of 0.08 mV rms" + r, shape(rate)};
    // Signal heights are in hundredths of a millivolt: 8 here is 0.08 mV, and the 300 of the
    // stimuli is 3 mV.
    tremor.shape.tremorRms = 8;
    all.push_back(tremor);
    Case wander{"baseline wander of 0.5 mV and mains" + r, shape(rate)};
    wander.shape.wanderAmplitude = 50;
    wander.shape.mainsAmplitude = 10;
    all.push_back(wander);
    Case paced{"pacemaker stimuli of 3 mV" + r, shape(rate), true};
    paced.shape.pacingAmplitude = 300;
    paced.shape.pacingWidth = 0.004;
    all.push_back(paced);
  }
  Case longer{"60 s with mains and tremor", shape(250, 60)};
  longer.shape.mainsAmplitude = 15;
  longer.shape.tremorRms = 5;
  // 60 s at 0.7 s per beat gives roughly 85 beats, far more than the 10 s cases hold.
  longer.shape.rrSeconds = 0.7;
  all.push_back(longer);
  return all;
}

} // namespace

TEST(SyntheticEcg, EveryBeatIsFoundAndItsRVerticesWithin2Samples) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    const auto e = testsupport::makeSyntheticEcg(c.shape);
    auto rec = testsupport::recordOf(e.channels, e.rate);
    testsupport::loadCurrent(*rec, 12, c.paced);
    ASSERT_EQ(ErrorFlag, 0);
    // Must stop the test on a mismatch: the loop pairs cycle k with beat k - 1, so a missed or
    // extra beat would shift the later pairs and could index past the end of the beats.
    ASSERT_EQ(Cikl[1], static_cast<long>(e.beats.size()));
    if (c.paced && c.shape.rate == 250) {
      EXPECT_EQ(StimulusCount[1], static_cast<long>(e.beats.size()));
    }
    for (long k = 1; k <= Cikl[1]; ++k) {
      const double b = e.beats[static_cast<std::size_t>(k - 1)];
      // The cycle's time: its founding complex's peak or trough, within 40 ms of the beat.
      EXPECT_LE(std::abs(testsupport::analysisSampleSeconds(CycleTime[k], e.rate) - b), 0.040) << "cycle " << k;
      for (int l = 0; l < 12; ++l) {
        if (!e.upright[static_cast<std::size_t>(l)]) continue;
        // The truth is asked for at 250 samples per second even for the 500 records, since QrsPeak
        // counts analysis samples; the tolerance of 2 is therefore 8 ms at both rates.
        const long truth = testsupport::cleanPeakSample(e, l, b, 250);
        EXPECT_LE(std::labs(static_cast<long>(QrsPeak[l + 1][k]) - truth), 2) << "lead " << l + 1 << " cycle " << k;
      }
    }
  }
}
