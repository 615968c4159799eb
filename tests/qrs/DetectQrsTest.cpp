// Stage 1 (QRS detection) on synthetic ECGs with known beats, loaded as the
// engine loads a current ECG: the cycles, their marks and rhythm codes, the
// heart rates, the refusal of an ECG with too few complexes, beats that the
// first search misses, and no state carried from one ECG to the next.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

#include "core/ConclLogger.h"
#include "engine/interface/SampleLoader.h"
#include "engine/qrs/DetectQRS.h"
#include "tests/support/StateSnapshot.h"
#include "tools/support/BeatScore.h"
#include "tools/support/EngineRecords.h"
#include "tools/support/QrsFixtures.h"
#include "tools/support/SyntheticEcg.h"

using namespace qrstest;
using testsupport::SyntheticEcg;
using testsupport::SyntheticEcgShape;

namespace {

// The leads (0-based lead codes) of the layout: all 12, or a few in one group.
std::vector<int> allLeads() { return {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}; }

// Loads the leads of a synthetic ECG as the current ECG in the layout mode
// (-1: the driver's choice for the channel count), without resetting the
// engine first (the state of an ECG analysed before stays as the engine
// leaves it), and runs stage 1.
void load(const SyntheticEcg& e, const std::vector<int>& leads, int mode = -1, int perGroup = 0) {
  std::vector<std::vector<int>> channels;
  for (int l : leads) channels.push_back(e.channels[static_cast<std::size_t>(l)]);
  auto rec = testsupport::recordOf(channels, e.rate);
  const int n = static_cast<int>(channels.size());
  if (perGroup > 0) rec->FOO.Strok1 = perGroup;
  AnalysisMode = mode >= 0 ? mode : n == 12 ? 0 : n == 6 ? 1 : 5;
  for (int i = 1; i <= MaxLeads; ++i) LeadOrder[i] = i <= n ? i : 0;
  rec->FInfo.kd1 = 0;
  bool steps = false;
  LoadECGSamples(*rec, false, steps);
}

SyntheticEcg detect(const SyntheticEcgShape& shape, const std::vector<int>& leads = allLeads(), int mode = -1,
                    int perGroup = 0) {
  ResetEngineState();
  Readk();
  ConclLogger::Clear(ONEECG);
  const auto e = testsupport::makeSyntheticEcg(shape);
  load(e, leads, mode, perGroup);
  if (ErrorFlag == 0) DetectQRS();
  return e;
}

// Analysis sample (1-based, 250 per second) of a beat time.
long sampleOf(double seconds) { return std::lround(seconds * 250.0) + 1; }

// The beats of group g matched with the truth (150 ms window, as beatscore).
testsupport::BeatScore score(const SyntheticEcg& e, int g = 1) {
  return testsupport::scoreBeats(e.beats, testsupport::beatSeconds(g, 250), 0.150);
}

SyntheticEcgShape regular(double seconds = 10) {
  SyntheticEcgShape s;
  s.seconds = seconds;
  s.rrVariation = 0;
  return s;
}

std::vector<std::string> channelLines(int ch) {
  TConclLogger::Lines lines;
  ConclLogger::GetStrings(ch, &lines);
  return lines;
}

// Every entry of the analysis state as JSON text.
} // namespace

TEST(DetectQrs, ACleanSinusRhythmOf75PerMinute) {
  // One group of 12 leads, two groups of six and three groups of four.
  struct Layout {
    const char* name;
    int mode, perGroup, groups;
  };
  for (const Layout& layout :
       {Layout{"12 leads", 0, 0, 1}, Layout{"two groups of six", 0, 6, 2}, Layout{"three groups of four", 2, 0, 3}}) {
    for (double seconds : {10.0, 60.0}) {
      const auto e = detect(regular(seconds), allLeads(), layout.mode, layout.perGroup);
      const std::string what = std::string(layout.name) + ", " + std::to_string(static_cast<int>(seconds)) + " s";
      ASSERT_EQ(ErrorFlag, 0) << what;
      ASSERT_EQ(GroupCount, layout.groups) << what;
      for (int g = 1; g <= GroupCount; ++g) {
        ASSERT_EQ(Cikl[g], static_cast<int>(e.beats.size())) << what << " group " << g;
        for (long k = 1; k <= Cikl[g]; ++k) {
          EXPECT_EQ(CycleMark[g][k], 0) << what << " cycle " << k;
          EXPECT_EQ(RhythmCode[g][k], 0) << what << " cycle " << k;
          // The group QRS onset lies a little before the R apex.
          const long apex = sampleOf(e.beats[static_cast<std::size_t>(k - 1)]);
          EXPECT_GE(X6[g][k], apex - 15) << what << " cycle " << k;
          EXPECT_LT(X6[g][k], apex) << what << " cycle " << k;
        }
        EXPECT_NEAR(MeanRR[g], 200, 1) << what;
      }
      EXPECT_NEAR(HeartRate, 75, 1) << what;
      EXPECT_NEAR(InitialHeartRate, 75, 1) << what;
      EXPECT_NEAR(MinHeartRate, 75, 1) << what;
      EXPECT_NEAR(MaxHeartRate, 75, 1) << what;
      EXPECT_NEAR(MeanNormalRR, 200, 1) << what;
      EXPECT_EQ(IrregularRR, 0) << what;
      EXPECT_EQ(MarkedAny, 0) << what;
    }
  }
}

TEST(DetectQrs, APrematureVentricularBeatIsHeldOut) {
  SyntheticEcgShape s = regular();
  s.ventricularBeats = {5};
  s.prematurity = 0.7;
  const auto e = detect(s);
  ASSERT_EQ(ErrorFlag, 0);
  ASSERT_EQ(Cikl[1], static_cast<int>(e.beats.size()));
  EXPECT_EQ(score(e).matched, Cikl[1]);
  for (long k = 1; k <= Cikl[1]; ++k) EXPECT_EQ(CycleMark[1][k], k == 6 ? 4 : 0) << k;
  EXPECT_EQ(MarkedAny, 1);
  // The interval before the premature beat and the compensatory pause after
  // it: neither is a normal interval, so neither sets a rate or a code.
  EXPECT_LT(RR[1][5], 0.8 * 200);
  EXPECT_GT(RR[1][6], 1.2 * 200);
  EXPECT_EQ(RhythmCode[1][6], 0);
  EXPECT_EQ(RhythmCode[1][7], 0);
  EXPECT_NEAR(HeartRate, 75, 1);
  EXPECT_NEAR(MinHeartRate, 75, 1);
  EXPECT_NEAR(MaxHeartRate, 75, 1);
}

TEST(DetectQrs, ABeatTheFirstSearchMissesIsInsertedAgain) {
  // One beat at a quarter of the size in every lead: the R-vertex search
  // leaves it out of its cycles, stage 1 finds it in the pause and inserts
  // it, held out.
  SyntheticEcgShape s = regular();
  s.amplitude = [](int, int beat) { return beat == 6 ? 0.25 : 1.0; };
  ResetEngineState();
  const auto e = testsupport::makeSyntheticEcg(s);
  load(e, allLeads());
  ASSERT_EQ(ErrorFlag, 0);
  ASSERT_EQ(Cikl[1], static_cast<int>(e.beats.size()) - 1);  // the seed of stage 1 misses it
  DetectQRS();
  ASSERT_EQ(ErrorFlag, 0);
  ASSERT_EQ(Cikl[1], static_cast<int>(e.beats.size()));
  EXPECT_EQ(score(e).matched, Cikl[1]);
  EXPECT_EQ(CycleMark[1][7], 4);
  EXPECT_NEAR(X6[1][7], sampleOf(e.beats[6]) - 7, 8);
  // The pause is split at the inserted beat.
  EXPECT_NEAR(RR[1][6], 200, 2);
  EXPECT_NEAR(RR[1][7], 200, 2);
  EXPECT_NEAR(HeartRate, 75, 1);
}

TEST(DetectQrs, ARowOfTwoCyclesIsRefusedWithTheConclusionText) {
  // Two leads: the first shows three complexes, the second two; the row's
  // cycles are those both leads confirm (the third complex of the first lead
  // lies too near the record's end for a long gap after the second cycle).
  // Two cycles end stage 1 with the conclusion text, three pass this test.
  for (const int second : {2, 3}) {
    setUpRow(2, 2500);
    Readk();
    ConclLogger::Clear(ONEECG);
    for (int k = 0; k < 3; ++k) {
      addQrs(AnSignal[1], 400 + 900 * k, 120, 40);
      if (k < second) addQrs(AnSignal[2], 400 + 900 * k, 90, 30);
    }
    DetectQRS();
    if (second == 2) {
      EXPECT_EQ(Cikl[1], 2);
      EXPECT_EQ(ErrorFlag, 1);
      EXPECT_EQ(channelLines(ONEECG),
                (std::vector<std::string>{" Мало нормальных комплексов, ЭКГ не подлежит анализу ", ""}));
    } else {
      EXPECT_EQ(Cikl[1], 3);
      EXPECT_EQ(ErrorFlag, 0);
      EXPECT_TRUE(channelLines(ONEECG).empty());
    }
  }
}

TEST(DetectQrs, EveryBeatOfATwoLeadRowIsFoundWhenOneLeadLosesIt) {
  // Leads II and V5 (as the MIT-BIH recordings): II falls to about 0.1 mV for
  // four beats while V5 stays clear, or V5 shows one beat only faintly, or II.
  // With both, the four weak beats of II lengthen the mean interval of the
  // R-vertex search, so that the gap V5's faint beat leaves is no long gap
  // for its rescue, and the missed-beat insertion takes a beat only where a
  // second lead of the group finds it too: that beat, and it alone, is
  // missing; no beat is made up.
  struct Case {
    const char* name;
    std::function<double(int, int)> amplitude;
    std::vector<long> missed;  // the beats (from 0) stage 1 does not find
  };
  const Case cases[] = {
      {"II small for four beats",
       [](int lead, int beat) { return lead == 1 && beat >= 8 && beat < 12 ? 0.08 : 1.0; },
       {}},
      {"V5 small for one beat", [](int lead, int beat) { return lead == 10 && beat == 17 ? 0.1 : 1.0; }, {}},
      {"II small for one beat", [](int lead, int beat) { return lead == 1 && beat == 17 ? 0.1 : 1.0; }, {}},
      {"both",
       [](int lead, int beat) {
         return (lead == 1 && beat >= 8 && beat < 12) ? 0.08 : (lead == 10 && beat == 17) ? 0.1 : 1.0;
       },
       {17}},
  };
  for (const Case& c : cases) {
    SyntheticEcgShape s;
    s.seconds = 20;
    s.rrVariation = 0.03;
    s.amplitude = c.amplitude;
    const auto e = detect(s, {1, 10});
    ASSERT_EQ(ErrorFlag, 0) << c.name;
    const auto sc = score(e);
    const auto match = testsupport::matchBeats(e.beats, testsupport::beatSeconds(1, 250), 0.150);
    std::vector<long> missed;
    for (std::size_t k = 0; k < match.size(); ++k)
      if (match[k] < 0) missed.push_back(static_cast<long>(k));
    EXPECT_EQ(missed, c.missed) << c.name;
    EXPECT_EQ(sc.detected, sc.matched) << c.name;
    for (long k = 1; k <= Cikl[1]; ++k) EXPECT_GT(X6[1][k], 0) << c.name << " cycle " << k;
    EXPECT_NEAR(HeartRate, 75, 2) << c.name;
  }
}

TEST(DetectQrs, TheSecondOfTwoEcgsGetsTheTablesOfAFreshEngine) {
  SyntheticEcgShape first;
  first.rrSeconds = 0.6;
  first.ventricularBeats = {4, 9};
  first.prematurity = 0.7;
  first.tremorRms = 4;
  SyntheticEcgShape second = regular();
  second.amplitude = [](int, int beat) { return beat == 6 ? 0.25 : 1.0; };
  struct Pair {
    const char* name;
    std::vector<int> firstLeads, secondLeads;
  };
  for (const Pair& p : {Pair{"12 then 12 leads", allLeads(), allLeads()}, Pair{"12 then 2 leads", allLeads(), {1, 10}},
                        Pair{"2 then 12 leads", {1, 10}, allLeads()}}) {
    // The second ECG analysed in a fresh engine.
    detect(second, p.secondLeads);
    ASSERT_EQ(ErrorFlag, 0) << p.name;
    const auto fresh = testsupport::StateSnapshot();
    // The same after the first ECG.
    detect(first, p.firstLeads);
    ASSERT_EQ(ErrorFlag, 0) << p.name;
    ConclLogger::Clear(ONEECG);
    load(testsupport::makeSyntheticEcg(second), p.secondLeads);
    DetectQRS();
    const auto after = testsupport::StateSnapshot();
    for (const auto& [name, text] : fresh) EXPECT_EQ(after.at(name), text) << p.name << ": " << name;
  }
}

TEST(DetectQrs, TheRatesCountTheBeatsInsertedIntoPauses) {
  // Beats the R-vertex search of stage 1 leaves out and the missed-beat
  // search puts back: a beat at a quarter of the size in every lead, and two
  // wide premature ventricular beats in leads II and V5 (the search of stage
  // 1 loses them, the pauses they leave hold them). The first estimate of the
  // interval and the lowest rate must not take such a pause for one interval.
  struct Case {
    const char* name;
    std::vector<int> leads;
    int perGroup;
    double rrSeconds;
    std::vector<int> ventricular;
    int smallBeat;  // -1: none
    int rate;       // beats per minute
  };
  const Case cases[] = {
      {"12 leads, one small beat", allLeads(), 0, 0.8, {}, 5, 75},
      {"two groups of six, one small beat", allLeads(), 6, 0.8, {}, 5, 75},
      {"II and V5, two ventricular beats, 75/min", {1, 10}, 0, 0.8, {3, 7}, -1, 75},
      {"II and V5, two ventricular beats, 60/min", {1, 10}, 0, 1.0, {3, 7}, -1, 60},
  };
  for (const Case& c : cases) {
    SyntheticEcgShape s = regular();
    s.rate = 500;
    s.rrSeconds = c.rrSeconds;
    s.ventricularBeats = c.ventricular;
    s.prematurity = 0.65;
    const int small = c.smallBeat;
    s.amplitude = [small](int, int beat) { return beat == small ? 0.25 : 1.0; };
    const auto e = detect(s, c.leads, c.perGroup > 0 ? 0 : -1, c.perGroup);
    ASSERT_EQ(ErrorFlag, 0) << c.name;
    const long interval = std::lround(c.rrSeconds * 250.0);
    for (int g = 1; g <= GroupCount; ++g) {
      ASSERT_EQ(Cikl[g], static_cast<int>(e.beats.size())) << c.name << " group " << g;
      EXPECT_EQ(score(e, g).matched, Cikl[g]) << c.name << " group " << g;
      EXPECT_NEAR(InitialMeanRR[g], interval, 2) << c.name << " group " << g;
    }
    EXPECT_NEAR(InitialGlobalMeanRR, interval, 2) << c.name;
    EXPECT_NEAR(InitialHeartRate, c.rate, 1) << c.name;
    EXPECT_NEAR(HeartRate, c.rate, 1) << c.name;
    EXPECT_NEAR(MinHeartRate, c.rate, 1) << c.name;
    EXPECT_NEAR(MaxHeartRate, c.rate, 1) << c.name;
  }
}
