// The QRS onset and end the engine finds in every lead of the shared
// recordings, against an independent measurement (tools/support/
// AveragedBeat.h: beats of the summed slope, the averaged beat of every
// lead, onset and end from its steepest slope, read with EDFlib), and the
// record's QRS duration against the per-lead durations it is made of.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/rhythm/MeasurementFixtures.h"
#include "tests/support/EdflibReader.h"
#include "tools/support/AveragedBeat.h"
#include "tools/support/EngineRecords.h"

using namespace measuretest;

namespace {

// Per lead, in ms from the averaged beat's fiducial (the independent beat
// time): the independent onset and end, and the engine's medians over its
// normal delineated cycles of the QRS onset (wave point 6), the R foot (8)
// and the QRS end (13); the engine's QRS duration of the lead (Tc, ms).
struct LeadBounds {
  std::string label;
  double onset = 0, end = 0;
  double stOffset = 0;  // the level after the complex less the isoline before it, uV
  double engineOnset = 0, engineRFoot = 0, engineEnd = 0, engineQrs = 0;
  int cycles = 0;
};

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t m = v.size() / 2;
  return v.size() % 2 == 1 ? v[m] : (v[m - 1] + v[m]) / 2;
}

struct Check {
  std::vector<LeadBounds> leads;
  double recordQrs = 0;  // Tc[0][TcQRS], ms
};

// The file analysed by the engine, then measured independently over the
// span the engine analyses.
Check CheckRecording(const std::string& file) {
  Check out;
  const SharedRecording recording = AnalysedShared(file);
  if (recording.channels.empty()) return out;
  const int rate = recording.rate;
  const testsupport::Channels& channels = recording.channels;
  const std::vector<long> beats = testsupport::detectBeats(channels, rate);
  const long before = rate * 3 / 10, after = rate * 4 / 10;
  const auto ms = [rate](double samples) { return 1000.0 * samples / rate; };
  for (std::size_t i = 0; i < channels.size(); ++i) {
    LeadBounds b;
    const int lead = LeadOrder[static_cast<int>(i) + 1];
    b.label = recording.labels[i].substr(4, recording.labels[i].find('-') - 4);
    const auto beat = testsupport::averagedBeat(channels[i], beats, before, after);
    const auto q = testsupport::steepestSlopeBounds(beat, rate, before, 10.0);
    b.onset = ms(static_cast<double>(q.onset - before));
    b.end = ms(static_cast<double>(q.end - before));
    b.stOffset = q.after - q.before;
    std::vector<double> on, foot, end;
    for (long c = 1; c <= Cikl[1]; ++c) {
      if (CycleMark[1][c] != 0 || LeadCycleReject[lead][c] != 0 || WavePoints[lead][c][6] <= 0) continue;
      const double at = testsupport::analysisSampleSeconds(WavePoints[lead][c][6], rate) * rate;
      long nearest = -1;
      for (const long t : beats)
        if (nearest < 0 || std::fabs(static_cast<double>(t) - at) < std::fabs(static_cast<double>(nearest) - at))
          nearest = t;
      if (nearest < 0 || std::fabs(static_cast<double>(nearest) - at) > 0.15 * rate) continue;
      auto rel = [&](int k) {
        return ms(testsupport::analysisSampleSeconds(WavePoints[lead][c][k], rate) * rate -
                  static_cast<double>(nearest));
      };
      on.push_back(rel(6));
      if (WavePoints[lead][c][8] > 0) foot.push_back(rel(8));
      if (WavePoints[lead][c][13] > 0) end.push_back(rel(13));
    }
    b.cycles = static_cast<int>(on.size());
    b.engineOnset = median(on);
    b.engineRFoot = median(foot);
    b.engineEnd = median(end);
    b.engineQrs = 1000.0 * tpr.Tc[lead][TcQRS];
    out.leads.push_back(b);
  }
  out.recordQrs = 1000.0 * tpr.Tc[0][TcQRS];
  std::printf("%s: %zu beats; record QRS %.0f ms\n", file.c_str(), beats.size(), out.recordQrs);
  std::printf(
      "lead  independent: onset  end  QRS  ST-PR | engine: onset  R foot  end  end-onset  QRS of the lead "
      "(cycles)\n");
  for (const auto& b : out.leads)
    std::printf("%-4s %19.0f %4.0f %4.0f %6.0f | %14.0f %7.0f %4.0f %10.0f %8.0f (%d)\n", b.label.c_str(), b.onset,
                b.end, b.end - b.onset, b.stOffset, b.engineOnset, b.engineRFoot, b.engineEnd,
                b.engineEnd - b.engineOnset, b.engineQrs, b.cycles);
  return out;
}

} // namespace

// Leads whose QRS end the engine is known to put early, held where it puts
// it (engine end less independent end, ms), so that any change of it shows:
// aVF of the PTB recording ends in a notch after its S (a fragmented QRS of
// the inferior infarction); the engine ends the complex at the notch's first
// peak, 30 to 40 ms before the signal is back on the ST.
struct KnownEarlyEnd {
  const char* file;
  const char* lead;
  double from, to;
};
constexpr KnownEarlyEnd kKnownEarlyEnds[] = {
    {"edf/ptb_s0010_500hz_10s.edf", "aVF", -35, -24},
    {"edf/ptb_s0010_1000hz_38s.edf", "aVF", -45, -33},
};

// On PTB (500 and 1000 per second) and the three windows of record 100:
// every lead's QRS onset lies within 8 ms of the averaged beat's and its end
// within 12 ms (infarct leads and leads with their ST off the isoline
// included), but for the early ends listed above; the record's QRS duration
// lies between the median of the independent per-lead durations less 10 ms
// and the independent whole-record span (earliest onset to latest end) plus
// 10 ms.
TEST(QrsBoundsCheck, TheLeadsOfTheSharedRecordingsAgreeWithTheirAveragedBeats) {
  Q12_REQUIRE_SHARED_DATA();
  for (const char* f : {"edf/ptb_s0010_500hz_10s.edf", "edf/ptb_s0010_1000hz_38s.edf", "edf/mitdb100_500hz_60s_w0.edf",
                        "edf/mitdb100_500hz_60s_w1.edf", "edf/mitdb100_500hz_60s_w2.edf"}) {
    SCOPED_TRACE(f);
    const Check c = CheckRecording(f);
    ASSERT_FALSE(c.leads.empty());
    std::vector<double> durations;
    double first = 0, last = 0;
    for (const auto& b : c.leads) {
      ASSERT_GT(b.cycles, 5) << b.label;
      EXPECT_NEAR(b.engineOnset, b.onset, 8) << b.label;
      const KnownEarlyEnd* early = nullptr;
      for (const KnownEarlyEnd& k : kKnownEarlyEnds)
        if (k.file == std::string(f) && k.lead == b.label) early = &k;
      if (early != nullptr) {
        EXPECT_GE(b.engineEnd - b.end, early->from) << b.label;
        EXPECT_LE(b.engineEnd - b.end, early->to) << b.label;
      } else {
        EXPECT_NEAR(b.engineEnd, b.end, 12) << b.label;
      }
      durations.push_back(b.end - b.onset);
      first = std::min(first, b.onset);
      last = std::max(last, b.end);
    }
    EXPECT_GE(c.recordQrs, median(durations) - 10);
    EXPECT_LE(c.recordQrs, last - first + 10);
  }
}
