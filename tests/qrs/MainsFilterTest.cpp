// The mains and tremor filter at 250 per second (FilterLead).
#include <gtest/gtest.h>

#include <vector>

#include "engine/qrs/Preparation.h"
#include "platform/Checked.h"
#include "tools/support/QrsFixtures.h"

using namespace qrstest;

namespace {

// One mains period (5 samples at 250 per second) by the phase i mod 5.
using Pattern = std::vector<int>;
int mains(const Pattern& m, long i) { return m[static_cast<std::size_t>(i % 5)]; }

// A record of one lead: `clean` is the true signal; InSignal carries it
// plus the mains pattern, AnSignal the smoothed signal the preparation left
// (the clean signal outside the complexes, flattened to 0 inside them), and
// PrepBufFiltered a copy of AnSignal.
struct Record {
  std::vector<int> clean = std::vector<int>(2601, 0);
  std::vector<long> peaks;
};

void beat(Record& r, long peak) {
  r.peaks.push_back(peak);
  addPolyline(r.clean, {{peak - 4, 0}, {peak, 120}, {peak + 4, -50}, {peak + 8, 0}});
}

void load(const Record& r, const Pattern& m) {
  for (long i = 1; i <= 2500; ++i) {
    InSignal[1][i] = r.clean[static_cast<std::size_t>(i)] + mains(m, i);
    AnSignal[1][i] = r.clean[static_cast<std::size_t>(i)];
  }
  Cikl[1] = static_cast<int>(r.peaks.size());
  for (std::size_t n = 1; n <= r.peaks.size(); ++n) {
    const long p = r.peaks[n - 1];
    QrsPeak[1][static_cast<long>(n)] = p;
    QrsOnset[1][static_cast<long>(n)] = p - 6;
    QrsOffset[1][static_cast<long>(n)] = p + 10;
    for (long i = p - 6; i <= p + 10; ++i) AnSignal[1][i] = 0;
  }
  for (long i = 1; i <= 2500; ++i) PrepBufFiltered[1][i] = AnSignal[1][i];
}

Record regular(long first = 300) {
  Record r;
  for (long p = first; p < 2400; p += 250) beat(r, p);
  return r;
}

const Pattern kSmall{10, 3, -8, -10, 5};   // 20 from peak to trough
const Pattern kLarge{20, 6, -20, -12, 6};  // 40

// A lead of 10 s carrying triangles of the tremor's height, period 6, all
// along it (the same in InSignal and AnSignal), and a beat every 250 samples
// (onset 10 before, offset 20 after the peak).
void tremorRecord(int tremor) {
  setUpRow(1, 2500);
  for (long i = 1; i <= 2500; ++i) {
    const long k = i % 6;
    const int v = static_cast<int>(tremor * (k <= 3 ? k : 6 - k) / 3);
    InSignal[1][i] = v;
    AnSignal[1][i] = v;
  }
  Cikl[1] = 10;
  for (long n = 1; n <= 10; ++n) {
    QrsOnset[1][n] = static_cast<std::int32_t>(250 * n - 10);
    QrsPeak[1][n] = static_cast<std::int32_t>(250 * n);
    QrsOffset[1][n] = static_cast<std::int32_t>(250 * n + 20);
  }
}

} // namespace

TEST(MainsFilter, AComplexIsRestoredFromTheRawSignalLessTheMainsInterference) {
  setUpRow(1, 2500);
  const Record r = regular();
  load(r, kSmall);
  FilterLead(1);
  for (long i = 1; i <= 2500; ++i) ASSERT_EQ(AnSignal[1][i], r.clean[static_cast<std::size_t>(i)]) << i;
  for (long p : r.peaks)
    for (long i = p - 6; i <= p + 10; ++i) ASSERT_EQ(PrepBufFiltered[1][i], r.clean[static_cast<std::size_t>(i)]) << i;
  EXPECT_EQ(MainsTemplateMax[1], 10);
  EXPECT_EQ(QrsOnset[1][1], r.peaks[0] - 6);  // level 0: the bounds stay
  EXPECT_EQ(BaselineSwing[1], 0);             // a clean baseline has no tremor
}

TEST(MainsFilter, WithoutRoomBeforeOrAfterTheOtherTemplateStandsIn) {
  // First onset at 20 and last complex within 25 samples of the end: the
  // samples before the first and after the last complex are no mains
  // pattern, and the template of the other side is used.
  setUpRow(1, 2500);
  Record r;
  beat(r, 26);
  beat(r, 276);
  beat(r, 2470);
  load(r, kSmall);
  for (long i = 1; i <= 19; ++i) InSignal[1][i] = 40 * (i % 2);
  for (long i = 2481; i <= 2500; ++i) InSignal[1][i] = 40 * (i % 2);
  for (long i = 1; i <= 19; ++i) AnSignal[1][i] = 0;
  for (long i = 2481; i <= 2500; ++i) AnSignal[1][i] = 0;
  FilterLead(1);
  for (long p : r.peaks)
    for (long i = p - 6; i <= p + 10; ++i)
      ASSERT_EQ(AnSignal[1][i], r.clean[static_cast<std::size_t>(i)]) << p << " " << i;
}

TEST(MainsFilter, ALargeInterferenceNarrowsTheComplexBy5Samples) {
  setUpRow(1, 2500);
  const Record r = regular();
  load(r, kLarge);
  FilterLead(1);
  for (std::size_t n = 1; n <= r.peaks.size(); ++n) {
    const long p = r.peaks[n - 1], S = p - 6, E = p + 10;
    EXPECT_EQ(QrsOnset[1][static_cast<long>(n)], S + 5);
    EXPECT_EQ(QrsOffset[1][static_cast<long>(n)], E - 5);
    // Restored from S + 4 to E - 4; the rest of the complex stays as it was.
    for (long i = S + 4; i <= E - 4; ++i) ASSERT_EQ(AnSignal[1][i], r.clean[static_cast<std::size_t>(i)]) << i;
    for (long i : {S, S + 1, S + 2, E - 2, E - 1, E}) EXPECT_EQ(AnSignal[1][i], 0) << i;
  }
}

TEST(MainsFilter, AnUnsteadyTemplateLeavesTheComplexSmoothed) {
  setUpRow(1, 2500);
  const Record r = regular();
  load(r, kSmall);
  // Noise in the periods before the second complex: devB above 24.
  const long S = r.peaks[1] - 6;
  for (long i = S - 25; i <= S - 6; ++i) InSignal[1][i] += (i % 3 == 0) ? 6 : -3;
  // A clean step 25 samples before it, which the step search would record.
  for (long i = S - 25; i <= S - 7; ++i) {
    InSignal[1][i] += 40;
    AnSignal[1][i] += 40;
  }
  FilterLead(1);
  for (long i = S; i <= r.peaks[1] + 10; ++i) EXPECT_EQ(AnSignal[1][i], 0) << i;
  EXPECT_EQ(BeatStep[1][2], 0);
  // The neighbouring complexes are restored.
  EXPECT_EQ(AnSignal[1][r.peaks[0]], 120);
  EXPECT_EQ(AnSignal[1][r.peaks[2]], 120);
}

TEST(MainsFilter, ACleanStepNearAComplexIsRecordedAndOneInASlopeIsNot) {
  for (bool onSlope : {false, true}) {
    setUpRow(1, 2500);
    const Record r = regular();
    load(r, {0, 0, 0, 0, 0});
    const long S = r.peaks[1] - 6;
    for (long i = 1; i <= 2500; ++i) {
      // From S - 25 on the signal stands 30 higher: a step on a flat
      // baseline, or inside a slope of 2 per sample that starts at S - 60.
      int add = i >= S - 25 ? 30 : 0;
      if (onSlope && i >= S - 60) add += 2 * static_cast<int>(i - (S - 60));
      InSignal[1][i] += add;
      AnSignal[1][i] += add;
    }
    FilterLead(1);
    EXPECT_EQ(BeatStep[1][2], onSlope ? 0 : 30) << onSlope;
  }
}

TEST(MainsFilter, TheQuietStretchBeforeEachBeatIsMeasured) {
  struct Case {
    long onset;
    long length;
    bool measured;
  };
  for (const Case& c : {Case{1100, 30, true}, Case{1090, 20, false}}) {
    setUpRow(1, 2500);
    // Tremor of 6 from peak to trough between the two complexes.
    for (long i = 1001; i < c.onset; ++i) {
      static constexpr int zigzag[6] = {0, 2, 4, 6, 4, 2};
      InSignal[1][i] = zigzag[i % 6];
      AnSignal[1][i] = zigzag[i % 6];
    }
    Cikl[1] = 2;
    QrsOnset[1][1] = 960;
    QrsPeak[1][1] = 980;
    QrsOffset[1][1] = 1000;
    QrsOnset[1][2] = static_cast<std::int32_t>(c.onset);
    QrsPeak[1][2] = static_cast<std::int32_t>(c.onset + 10);
    QrsOffset[1][2] = static_cast<std::int32_t>(c.onset + 30);
    FilterLead(1);
    EXPECT_EQ(TPLength[1][2], c.length) << c.onset;
    EXPECT_EQ(TPSwing[1][2], c.measured ? 6 : 0) << c.onset;
  }
}

TEST(MainsFilter, TheTremorLevelChoosesTheSmoothingWeight) {
  // A tremor peak of height t between neighbours of 2t/3 becomes
  // round((w t + 2 (2t/3)) / (w + 2)).
  struct Case {
    int tremor;
    float weight;
    int peakAfter;
  };
  const Case cases[] = {{3, 5.5f, 3}, {4, 1.8f, 3}, {11, 1.6f, 9}, {12, 1.4f, 10}};
  for (bool calibration : {false, true})
    for (const Case& c : cases) {
      tremorRecord(c.tremor);
      CalibrationMode = calibration ? 1 : 0;
      ScratchReal = 0;
      const long peak = 1107;  // between two complexes, i mod 6 = 3
      ASSERT_EQ(AnSignal[1][peak], c.tremor);
      FilterLead(1);
      EXPECT_EQ(BaselineSwing[1], c.tremor) << c.tremor;
      if (calibration) {
        EXPECT_EQ(ScratchReal, 0.0f) << "no smoothing in a calibration recording";
        EXPECT_EQ(AnSignal[1][peak], c.tremor);
      } else {
        EXPECT_EQ(ScratchReal, c.weight) << c.tremor;
        EXPECT_EQ(AnSignal[1][peak], c.peakAfter) << c.tremor;
      }
    }
}

TEST(MainsFilter, APacedRecordGetsARunningMainsTemplateAndKeepsNoTremorLevel) {
  for (bool withMains : {true, false}) {
    setUpRow(1, 2500, true);
    const Record r = regular();
    load(r, withMains ? kSmall : Pattern{0, 0, 0, 0, 0});
    for (long i = 1; i <= 2500; ++i) PrepBufFiltered[1][i] = 777;
    BaselineSwing[1] = 9;  // as a record analysed before might have left it
    FilterLead(1);
    EXPECT_EQ(BaselineSwing[1], 0);
    for (long i : {1L, 2L, 2498L, 2499L, 2500L}) EXPECT_EQ(PrepBufFiltered[1][i], 777) << i;
    for (long i = 3; i <= 2497; ++i)
      ASSERT_EQ(PrepBufFiltered[1][i],
                withMains ? r.clean[static_cast<std::size_t>(i)] : static_cast<int>(InSignal[1][i]))
          << i;
  }
}

TEST(MainsFilter, At500HzTheFilteredSignalIsLeftToThe500HzPass) {
  setUpRow(1, 2500);
  SampleRate = 500;
  const Record r = regular();
  load(r, kSmall);
  for (long i = 1; i <= 2500; ++i) PrepBufFiltered[1][i] = 777;
  FilterLead(1);
  for (long i = 1; i <= 2500; ++i) ASSERT_EQ(PrepBufFiltered[1][i], 777) << i;
  EXPECT_EQ(AnSignal[1][r.peaks[0]], 120);  // the analysis signal is restored all the same
}

TEST(MainsFilter, ACorrectedSampleOutsideTheSixteenBitRangeFailsTheAnalysis) {
  setUpRow(1, 2500);
  const Record r = regular();
  load(r, kSmall);
  const long p = r.peaks[0];
  // Full scale where the mains template is negative: the correction leaves the range.
  for (long i = p - 6; i <= p + 10; ++i)
    if (mains(kSmall, i) < 0) InSignal[1][i] = 32767;
  EXPECT_THROW(FilterLead(1), plat::RangeError);
}

TEST(MainsFilter, TheTremorSmoothingKeepsTheSinglePrecisionWeightUnrounded) {
  // Tremor level 11: the weight is 1.6 in single precision (1.60000002).
  // Samples 5, 1, 6 inside a complex give (1.60000002 + 11) / 3.60000002 =
  // 3.49999998, which rounds to 3 (the weight's sum 3.6 taken in single
  // precision again would give 3.5000002 and 4).
  tremorRecord(11);
  const int planted[3] = {5, 1, 6};
  for (long i = 1254; i <= 1256; ++i) {
    InSignal[1][i] = planted[i - 1254];
    AnSignal[1][i] = planted[i - 1254];
  }
  FilterLead(1);
  ASSERT_EQ(BaselineSwing[1], 11);
  ASSERT_EQ(ScratchReal, 1.6f);
  EXPECT_EQ(AnSignal[1][1255], 3);
}
