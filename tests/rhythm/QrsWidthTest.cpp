// The record's QRS duration against what the ECG holds: made-up 12-lead
// ECGs of a known QRS width (tools/support/SyntheticEcg.h: slurred onsets,
// small terminal S waves, at 500 and 1000 per second) and the shared
// recordings, each also measured independently (tools/support/
// AveragedBeat.h: the spatial velocity of the median beats).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "tests/rhythm/MeasurementFixtures.h"
#include "tests/support/EdflibReader.h"
#include "tools/support/AveragedBeat.h"
#include "tools/support/EngineRecords.h"

using namespace measuretest;

namespace {

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t m = v.size() / 2;
  return v.size() % 2 == 1 ? v[m] : (v[m - 1] + v[m]) / 2;
}

// The independent QRS width (ms) of channels at `rate`: the leads I, II and
// V1..V6 of a 12-lead ECG (the other limb leads are sums of I and II), all
// leads of another.
double IndependentQrs(const testsupport::Channels& all, int rate) {
  testsupport::Channels channels;
  if (all.size() == 12) {
    for (int l : {0, 1, 6, 7, 8, 9, 10, 11}) channels.push_back(all[static_cast<std::size_t>(l)]);
  } else {
    channels = all;
  }
  const std::vector<long> beats = testsupport::detectBeats(all, rate);
  const long before = rate * 3 / 10, after = rate * 4 / 10;
  std::vector<std::vector<double>> beat;
  for (const auto& c : channels) beat.push_back(testsupport::medianBeat(c, beats, before, after));
  const auto q = testsupport::spatialVelocityQrs(beat, rate, before);
  return 1000.0 * static_cast<double>(q.end - q.onset) / rate;
}

// What the engine measured (ms): the record's QRS duration (result.json
// "qrs"), the median over the normal cycles of the span from the earliest
// QRS onset (wave point 6) to the latest QRS end (13) over the leads, and,
// averaged over the leads, how the lead's QRS duration falls short of its
// own span: the R foot (point 8) after the onset and the flat tail cut off
// the end.
struct EngineQrs {
  double record = 0, span = 0;
  double rFoot = 0, tailCut = 0;
  // Averaged over the leads: the onset after, and the end before, the known
  // ones (made-up ECGs only).
  double lateOnset = 0, earlyEnd = 0;
};

// `onsets`: the known QRS onsets (seconds) and `width` the known width, or
// empty for a recording.
EngineQrs EngineMeasures(int rate, const std::vector<double>& onsets = {}, double width = 0) {
  EngineQrs out;
  out.record = 1000.0 * tpr.Tc[0][TcQRS];
  std::vector<double> spans;
  const auto ms = [rate](long p) { return 1000.0 * testsupport::analysisSampleSeconds(p, rate); };
  for (long c = 1; c <= Cikl[1]; ++c) {
    if (CycleMark[1][c] != 0) continue;
    long first = 0, last = 0;
    for (int i = 1; i <= LeadCount; ++i) {
      const int l = LeadOrder[i];
      if (LeadCycleReject[l][c] != 0 || WavePoints[l][c][6] <= 0 || WavePoints[l][c][13] <= 0) continue;
      if (first == 0 || WavePoints[l][c][6] < first) first = WavePoints[l][c][6];
      last = std::max<long>(last, WavePoints[l][c][13]);
    }
    if (first > 0) spans.push_back(ms(last) - ms(first));
  }
  out.span = median(spans);
  int leads = 0;
  for (int i = 1; i <= LeadCount; ++i) {
    const int l = LeadOrder[i];
    std::vector<double> foot, own, late, early;
    for (long c = 1; c <= Cikl[1]; ++c) {
      const auto& p = WavePoints[l][c];
      if (CycleMark[1][c] != 0 || LeadCycleReject[l][c] != 0 || p[6] <= 0 || p[8] <= 0 || p[13] <= 0) continue;
      foot.push_back(ms(p[8]) - ms(p[6]));
      own.push_back(ms(p[13]) - ms(p[8]));
      if (onsets.empty()) continue;
      double known = onsets.front();
      for (const double o : onsets)
        if (std::fabs(o - ms(p[6]) / 1000) < std::fabs(known - ms(p[6]) / 1000)) known = o;
      late.push_back(ms(p[6]) - 1000 * known);
      early.push_back(1000 * (known + width) - ms(p[13]));
    }
    if (own.empty()) continue;
    ++leads;
    out.rFoot += median(foot);
    out.tailCut += median(own) - 1000.0 * tpr.Tc[l][TcQRS];
    out.lateOnset += median(late);
    out.earlyEnd += median(early);
  }
  if (leads > 0) {
    out.rFoot /= leads;
    out.tailCut /= leads;
    out.lateOnset /= leads;
    out.earlyEnd /= leads;
  }
  return out;
}

struct Case {
  const char* name;
  int rate;
  double width;  // s
  bool slur, terminalS;
  double record;  // the record's QRS the engine gives (s), held
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class MadeUpEcgs : public ::testing::TestWithParam<Case> {};

} // namespace

// The made-up ECGs: the independent measure reads the known width (within
// 4 ms); the engine's span of the complex lies within 12 ms below and 20 ms
// above it (the earliest onset and the latest end over twelve leads take
// the extremes of the leads' placements: an onset before the septal q of
// V5, an end after the terminal S of V6); and the record's QRS is what the
// rules of the lead durations and of the record's choice give, shorter the
// wider the complex (held to its 10-ms step): the onset after a small q or a
// slow first rise, the QRS end at the bottom of a small terminal S whose
// return to the isoline is slow, the flat tail cut off the end, and of the
// leads' durations the mean of the longer ones without the longest.
TEST_P(MadeUpEcgs, TheRecordsQrsIsWhatTheDurationRulesGive) {
  const Case k = GetParam();
  testsupport::QrsWidthEcgShape shape;
  shape.rate = k.rate;
  shape.qrs = k.width;
  shape.qt = 0.36 + k.width;
  shape.slur = k.slur;
  shape.terminalS = k.terminalS;
  const auto channels = makeQrsWidthEcg(shape);
  ASSERT_EQ(Analyse(EdfOf(channels, k.rate)), 0) << ChannelZero();
  const double known = 1000 * k.width, independent = IndependentQrs(channels, k.rate);
  const EngineQrs e = EngineMeasures(k.rate, testsupport::qrsWidthOnsets(shape), k.width);
  std::printf(
      "%-18s known %4.0f independent %5.1f | record %4.0f (%+4.0f) span %4.0f | per lead: onset late %5.1f, "
      "end early %5.1f, R foot %4.1f, tail cut %5.1f\n",
      k.name, known, independent, e.record, e.record - known, e.span, e.lateOnset, e.earlyEnd, e.rFoot, e.tailCut);
  EXPECT_NEAR(independent, known, 4);
  EXPECT_GE(e.span, known - 12);
  EXPECT_LE(e.span, known + 20);
  EXPECT_NEAR(e.record, 1000 * k.record, 5);
}

INSTANTIATE_TEST_SUITE_P(
    Widths, MadeUpEcgs,
    ::testing::Values(Case{"500Hz60", 500, 0.06, true, true, 0.06}, Case{"500Hz80", 500, 0.08, true, true, 0.07},
                      Case{"500Hz100", 500, 0.10, true, true, 0.09}, Case{"500Hz120", 500, 0.12, true, true, 0.09},
                      Case{"500Hz140", 500, 0.14, true, true, 0.10}, Case{"500Hz160", 500, 0.16, true, true, 0.11},
                      Case{"1000Hz60", 1000, 0.06, true, true, 0.06}, Case{"1000Hz80", 1000, 0.08, true, true, 0.08},
                      Case{"1000Hz100", 1000, 0.10, true, true, 0.08}, Case{"1000Hz120", 1000, 0.12, true, true, 0.09},
                      Case{"1000Hz140", 1000, 0.14, true, true, 0.11}, Case{"1000Hz160", 1000, 0.16, true, true, 0.11},
                      Case{"500Hz100SteepOnset", 500, 0.10, false, true, 0.09},
                      Case{"500Hz140SteepOnset", 500, 0.14, false, true, 0.12},
                      Case{"500Hz100NoS", 500, 0.10, true, false, 0.10},
                      Case{"500Hz140NoS", 500, 0.14, true, false, 0.12}),
    [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

// The shared recordings against the independent measure over the span the
// engine analyses: the record's QRS within 10 ms below to 15 ms above it
// (PTB 140 ms against 126 and 130 at 500 and 1000 per second, record 100
// 80 ms against 72 to 78).
TEST(QrsWidth, TheSharedRecordingsAgreeWithTheIndependentMeasure) {
  Q12_REQUIRE_SHARED_DATA();
  for (const char* f : {"edf/ptb_s0010_500hz_10s.edf", "edf/ptb_s0010_1000hz_38s.edf", "edf/mitdb100_500hz_60s_w0.edf",
                        "edf/mitdb100_500hz_60s_w1.edf", "edf/mitdb100_500hz_60s_w2.edf"}) {
    SCOPED_TRACE(f);
    const SharedRecording recording = AnalysedShared(f);
    ASSERT_FALSE(recording.channels.empty());
    const int rate = recording.rate;
    const double independent = IndependentQrs(recording.channels, rate);
    const EngineQrs e = EngineMeasures(rate);
    std::printf("%-32s independent %5.1f | record %4.0f (%+4.0f) span %4.0f | per lead: R foot %4.1f, tail cut %5.1f\n",
                f, independent, e.record, e.record - independent, e.span, e.rFoot, e.tailCut);
    EXPECT_GE(e.record, independent - 10);
    EXPECT_LE(e.record, independent + 15);
  }
}
