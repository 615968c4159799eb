// The sample loader on real recordings: the same ECG recorded (or converted)
// at different rates reaches the analysis rate as nearly the same signal.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/PacientInfoEngine.h"
#include "engine/interface/SampleLoader.h"
#include "engine/state/AnalysisState.h"
#include "platform/Round.h"
#include "tests/support/TestSupport.h"
#include "tools/support/EngineRecords.h"
#include "tools/support/MitRecord.h"

using namespace q12e;

namespace {

using testsupport::recordOf;

// The samples of an EDF file in 0.01 mV, by the engine's EDF reader.
std::vector<std::vector<int>> edfSamples(const std::string& file, int& rate) {
  auto table = testsupport::edfSamples(file);
  rate = table.rate;
  return std::move(table.channels);
}

// The first `seconds` of MIT-BIH record 100 in 0.01 mV.
std::vector<std::vector<int>> mitdb100(int seconds) {
  return testsupport::mitdb100(testsupport::sharedFile("wfdb/100.dat").string(), 0, seconds).channels;
}

std::vector<int> analysisLead(int lead, long count) {
  std::vector<int> v;
  for (long p = 1; p <= count; ++p) v.push_back(InSignal[lead][p]);
  return v;
}

void loadAs(TPacientInfo& rec, int channels) {
  ResetEngineState();
  AnalysisMode = channels == 12 ? 0 : 5;
  for (int i = 1; i <= 12; ++i) LeadOrder[i] = i <= channels ? i : 0;
  bool steps = false;
  LoadECGSamples(rec, false, steps);
}

// RMS of a - b and of a (around its mean) over positions [from, to).
void compare(const std::vector<int>& a, const std::vector<int>& b, long from, long to, double& diff, double& level) {
  double mean = 0;
  for (long i = from; i < to; ++i) mean += a[i];
  mean /= static_cast<double>(to - from);
  double d = 0, s = 0;
  for (long i = from; i < to; ++i) {
    d += (a[i] - b[i]) * double(a[i] - b[i]);
    s += (a[i] - mean) * (a[i] - mean);
  }
  diff = std::sqrt(d / static_cast<double>(to - from));
  level = std::sqrt(s / static_cast<double>(to - from));
}

} // namespace

TEST(RealRecords, MitBih100At360HzMatchesItsConversionTo500Hz) {
  Q12_REQUIRE_SHARED_DATA();
  auto native = recordOf(mitdb100(60), 360);
  loadAs(*native, 2);
  EXPECT_EQ(SampleRate, 250);
  EXPECT_EQ(SampleCount, 15000);
  const std::vector<int> from360 = analysisLead(1, 15000);

  int rate = 0;
  const auto samples500 = edfSamples(testsupport::sharedFile("edf/mitdb100_500hz_60s_w0.edf").string(), rate);
  auto converted = recordOf(samples500, rate);
  ASSERT_EQ(rate, 500);
  loadAs(*converted, 2);
  EXPECT_EQ(SampleCount, 15000);
  const std::vector<int> from500 = analysisLead(1, 15000);

  // A pair mean of 500-Hz samples 2p-1, 2p stands a quarter of an analysis
  // sample later than the resampled sample p: compare at the same time.
  std::vector<int> from500AtSameTime(from500.size());
  for (std::size_t i = 1; i < from500.size(); ++i)
    from500AtSameTime[i] = static_cast<int>(std::lround(0.75 * from500[i] + 0.25 * from500[i - 1]));
  double diff = 0, level = 0;
  compare(from360, from500AtSameTime, 100, 14900, diff, level);
  EXPECT_GT(level, 10.0);  // a real ECG lead (in 0.01 mV)
  EXPECT_LT(diff, 0.08 * level) << "rms difference " << diff << " of " << level;

  // Taken as if it were at 250 per second, the 360-Hz record does not match.
  const auto raw = mitdb100(60);
  std::vector<int> asIf250(raw[0].begin(), raw[0].begin() + 15000);
  double wrong = 0;
  compare(asIf250, from500, 100, 14900, wrong, level);
  EXPECT_GT(wrong, 0.5 * level);
}

TEST(RealRecords, Ptb1000HzAnd500HzGiveTheSameAnalysisSignal) {
  Q12_REQUIRE_SHARED_DATA();
  int rate1000 = 0, rate500 = 0;
  const auto s1000 = edfSamples(testsupport::sharedFile("edf/ptb_s0010_1000hz_38s.edf").string(), rate1000);
  const auto s500 = edfSamples(testsupport::sharedFile("edf/ptb_s0010_500hz_10s.edf").string(), rate500);
  auto r1000 = recordOf(s1000, rate1000);
  auto r500 = recordOf(s500, rate500);
  ASSERT_EQ(rate1000, 1000);
  ASSERT_EQ(rate500, 500);

  loadAs(*r1000, 12);
  EXPECT_EQ(SampleRate, 500);  // halved
  EXPECT_EQ(SampleCount, 9500);
  std::vector<std::vector<int>> a;
  for (int lead = 1; lead <= 12; ++lead) a.push_back(analysisLead(lead, 2500));

  loadAs(*r500, 12);
  EXPECT_EQ(SampleCount, 2500);
  for (int lead = 1; lead <= 12; ++lead) {
    double diff = 0, level = 0;
    compare(a[lead - 1], analysisLead(lead, 2500), 50, 2450, diff, level);
    EXPECT_LT(diff, 0.05 * level + 1.0) << "lead " << lead << ": rms difference " << diff << " of " << level;
  }
}
