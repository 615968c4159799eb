// The 500-Hz filter (FilterLead500).
#include <gtest/gtest.h>

#include <vector>

#include "engine/qrs/Preparation.h"
#include "platform/Round.h"
#include "tools/support/QrsFixtures.h"

using namespace qrstest;

namespace {

constexpr long kN = 5000;  // 10 s at 500 per second

// One mains period at 500 per second, summing to 0 (its ten-sample mean is 0).
constexpr int kMains[10] = {5, 3, 0, -3, -5, -5, -3, 0, 3, 5};

void setUp500(bool paced = false) {
  setUpRow(1, 2500, paced);
  SampleRate = 500;
  TotalSamples = kN;
  TotalSamples500 = kN;
}

// Complexes at 250-Hz peaks; at 500 Hz each is a spike between 2 x onset
// and 2 x offset. Returns the clean 500-Hz signal.
std::vector<int> complexes(const std::vector<long>& peaks) {
  std::vector<int> clean(kN + 1, 0);
  Cikl[1] = static_cast<int>(peaks.size());
  for (std::size_t n = 1; n <= peaks.size(); ++n) {
    const long p = peaks[n - 1];
    QrsPeak[1][static_cast<long>(n)] = p;
    QrsOnset[1][static_cast<long>(n)] = p - 6;
    QrsOffset[1][static_cast<long>(n)] = p + 10;
    addPolyline(clean, {{2 * p - 8, 0}, {2 * p, 150}, {2 * p + 8, -60}, {2 * p + 16, 0}});
  }
  return clean;
}

void loadRaw(const std::vector<int>& clean, bool mains) {
  for (long i = 1; i <= kN; ++i) PrepBuf500[1][i] = clean[static_cast<std::size_t>(i)] + (mains ? kMains[i % 10] : 0);
}

// The ten-sample mean of the raw signal, with its end rule.
int mean10(long i) {
  const long c = std::clamp(i, 5L, kN - 5);
  long sum = 0;
  for (long k = c - 4; k <= c + 5; ++k) sum += PrepBuf500[1][k];
  return plat::roundHalfEven(0.1 * static_cast<double>(sum));
}

const std::vector<long> kPeaks{300, 550, 800, 1050, 1300, 1550, 1800, 2050, 2300};

} // namespace

TEST(Filter500, OutsideTheComplexesTheTenSampleMeanInsideTheRawSignalLessTheMains) {
  setUp500();
  const auto clean = complexes(kPeaks);
  loadRaw(clean, true);
  FilterLead500(1);
  for (long i = 1; i <= kN; ++i) {
    bool inside = false;
    for (long p : kPeaks) inside = inside || (i >= 2 * (p - 6) - 3 && i <= 2 * (p + 10));
    if (inside) ASSERT_EQ(PrepBufFiltered[1][i], clean[static_cast<std::size_t>(i)]) << i;
    else ASSERT_EQ(PrepBufFiltered[1][i], mean10(i)) << i;
  }
  EXPECT_EQ(MainsTemplateMax[1], 5);
  // The complex tables are left at 250 Hz as they were.
  for (std::size_t n = 1; n <= kPeaks.size(); ++n) {
    EXPECT_EQ(QrsOnset[1][static_cast<long>(n)], kPeaks[n - 1] - 6);
    EXPECT_EQ(QrsOffset[1][static_cast<long>(n)], kPeaks[n - 1] + 10);
  }
}

TEST(Filter500, TheOnsetIsAlignedToTheAgreedOnsetAndTheBoundsComeBack) {
  // The second complex starts 20 samples after the first ends; its peak lies
  // 3 samples after its onset. An agreed onset 5 samples later is ignored;
  // 12 samples later it is taken, and the peak, now before the onset, is given up.
  for (long shift : {5L, 12L}) {
    setUp500();
    const auto clean = complexes({300, 336});
    QrsPeak[1][2] = 333;
    loadRaw(clean, true);
    CycleOnset[2] = static_cast<std::int32_t>(QrsOnset[1][2] + shift);
    FilterLead500(1);
    EXPECT_EQ(QrsPeak[1][2], shift == 12 ? 0 : 333) << shift;
    EXPECT_EQ(QrsOnset[1][2], 330) << shift;
    EXPECT_EQ(QrsOffset[1][2], 346) << shift;
  }
}

TEST(Filter500, ARippledLeadIsSmoothedTwice) {
  for (bool rippled : {false, true}) {
    setUp500();
    for (long i = 1; i <= kN; ++i) PrepBuf500[1][i] = i >= 1000 ? 100 : 0;
    RippleScore[1] = rippled ? 100000 : 0;
    FilterLead500(1);
    // Ten-sample mean at 995: one sample of 100 -> 10; its nine-sample mean: 150 / 9 -> 17.
    EXPECT_EQ(PrepBufFiltered[1][995], rippled ? 17 : 10) << rippled;
  }
}

TEST(Filter500, APacedLeadGetsARunningTemplateEverywhere) {
  setUp500(true);
  const auto clean = complexes(kPeaks);
  loadRaw(clean, true);
  FilterLead500(1);
  for (long i = 3; i <= kN - 3; ++i) ASSERT_EQ(PrepBufFiltered[1][i], clean[static_cast<std::size_t>(i)]) << i;
  for (long i : {1L, 2L, kN - 2, kN - 1, kN}) EXPECT_EQ(PrepBufFiltered[1][i], mean10(i)) << i;
}

TEST(Filter500, APacedLeadKeepsItsStimuliSharp) {
  // A stimulus of 2 samples at 250 Hz before a complex: bridged in the
  // smoothed signal, so the mains template stays clean, and kept in the output.
  setUp500(true);
  auto clean = complexes(kPeaks);
  for (long p : kPeaks) {
    clean[static_cast<std::size_t>(2 * (p - 12))] += 400;
    clean[static_cast<std::size_t>(2 * (p - 12) + 1)] += 400;
  }
  loadRaw(clean, true);
  StimulusCount[1] = static_cast<int>(kPeaks.size());
  for (std::size_t k = 1; k <= kPeaks.size(); ++k) {
    StimulusStart[1][static_cast<long>(k)] = static_cast<int>(kPeaks[k - 1] - 13);
    StimulusEnd[1][static_cast<long>(k)] = static_cast<int>(kPeaks[k - 1] - 11);
  }
  FilterLead500(1);
  for (long p : kPeaks) {
    EXPECT_EQ(PrepBufFiltered[1][2 * (p - 12)], 400) << p;
    EXPECT_EQ(PrepBufFiltered[1][2 * (p - 12) + 1], 400) << p;
    EXPECT_EQ(PrepBufFiltered[1][2 * p], 150) << p;
  }
  for (long i = 1000; i <= 1200; ++i)
    if (clean[static_cast<std::size_t>(i)] == 0) {
      EXPECT_EQ(PrepBufFiltered[1][i], 0) << i;
    }
}

TEST(Filter500, TheRippleLimitIsTheRecordLengthTimes1000WithoutRoundingTheProduct) {
  // 2505 samples at 250 Hz: 1000 times the record length in units of 10 s
  // (1.00199997 in single precision) lies just below a score of 1002; at
  // 2510 samples it lies above it.
  struct Case {
    long samples;
    bool rippled;
  };
  for (const Case& c : {Case{2505, true}, Case{2510, false}}) {
    setUpRow(1, c.samples);
    SampleRate = 500;
    TotalSamples = static_cast<std::int32_t>(2 * c.samples);
    TotalSamples500 = TotalSamples;
    for (long i = 1; i <= 2 * c.samples; ++i) PrepBuf500[1][i] = i >= 1000 ? 100 : 0;
    RippleScore[1] = 1002;
    FilterLead500(1);
    EXPECT_EQ(PrepBufFiltered[1][995], c.rippled ? 17 : 10) << c.samples;
  }
}

TEST(Filter500, AStimulusIsBridgedOnTheLineOfItsSinglePrecisionSlope) {
  // A stimulus from 2 to 5 at 250 Hz spans samples 4..10 at 500 Hz, where the
  // lead falls from 0 to -127. On the slope -127/6 in single precision
  // (-21.16666603) sample 7 lies at -63.4999981 and is bridged to -63; the
  // ten-sample mean of samples 1..10 (-1 + 0 - 21 - 42 - 63 - 85 - 106 - 127
  // = -445, that is -44.5) is -44, and the first two filtered samples repeat it.
  setUp500(true);
  for (long i = 10; i <= kN; ++i) PrepBuf500[1][i] = -127;
  PrepBuf500[1][1] = -1;
  PrepBuf500[1][5] = 300;  // the stimulus itself
  PrepBuf500[1][6] = 200;
  StimulusCount[1] = 1;
  StimulusStart[1][1] = 2;
  StimulusEnd[1][1] = 5;
  FilterLead500(1);
  EXPECT_EQ(PrepBufFiltered[1][1], -44);
  EXPECT_EQ(PrepBufFiltered[1][2], -44);
}
