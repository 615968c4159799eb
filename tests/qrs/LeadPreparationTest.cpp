// The lead preparation (PrepareLead): smoothing, isolated spikes, ripple,
// pacemaker stimuli, and the completion of complex bounds.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/qrs/Preparation.h"
#include "platform/Round.h"
#include "tools/support/QrsFixtures.h"

using namespace qrstest;

namespace {

int mean5(int lead, long i) {
  const auto& x = InSignal[lead];
  return plat::roundHalfEven(0.2 * (x[i - 2] + x[i - 1] + x[i] + x[i + 1] + x[i + 2]));
}

// Beats every `rr` samples from `first` in every lead of the row.
void beats(int leads, long first, long rr, double r = 100, double s = 40) {
  for (int lead = 1; lead <= leads; ++lead)
    for (long p = first; p < SampleCount - 40; p += rr) addQrs(InSignal[lead], p, r, s);
}

} // namespace

TEST(LeadPreparation, WithoutPacemakerTheSignalIsTheFiveSampleMeanWithRepeatedEnds) {
  setUpRow(2, 2500);
  for (int lead = 1; lead <= 2; ++lead)
    for (long i = 1; i <= 2500; ++i) InSignal[lead][i] = static_cast<int>(std::lround(40 * std::sin(i / (7.0 + lead))));
  LeadWorkBuf[2498] = 1234;  // whatever the work buffer held before
  PrepareLead(1);
  for (int lead = 1; lead <= 2; ++lead) {
    for (long i = 3; i <= 2498; ++i) ASSERT_EQ(AnSignal[lead][i], mean5(lead, i)) << lead << " " << i;
    EXPECT_EQ(AnSignal[lead][1], AnSignal[lead][3]);
    EXPECT_EQ(AnSignal[lead][2], AnSignal[lead][3]);
    EXPECT_EQ(AnSignal[lead][2499], AnSignal[lead][2498]);
    EXPECT_EQ(AnSignal[lead][2500], AnSignal[lead][2498]);
    for (long i = 1; i <= 2500; ++i) ASSERT_EQ(PrepBufFiltered[lead][i], AnSignal[lead][i]);
  }
  EXPECT_EQ(RippleScore[1], 0);
}

TEST(LeadPreparation, AnIsolatedOneSampleSpikeIsReplacedByItsNeighbours) {
  struct Case {
    const char* what;
    int rise, fall;  // the spike sample and the one after it, above a flat line
    bool replaced;
  };
  const Case cases[] = {
      {"spike of +50", 50, 0, true},
      {"rise of 50, fall of only 30", 50, 20, false},
      {"two-sample plateau", 50, 50, false},
  };
  for (const Case& c : cases) {
    setUpRow(1, 2500);
    InSignal[1][1000] = c.rise;
    InSignal[1][1001] = c.fall;
    PrepareLead(1);
    if (c.replaced) {
      EXPECT_EQ(AnSignal[1][1000], 0) << c.what;
      EXPECT_EQ(AnSignal[1][999], 10) << c.what;  // the neighbours keep their five-sample means
      EXPECT_EQ(AnSignal[1][1001], 10) << c.what;
    } else {
      EXPECT_EQ(AnSignal[1][1000], mean5(1, 1000)) << c.what;
    }
  }
}

TEST(LeadPreparation, AFastRippleIsScoredAndSmoothedAway) {
  // Period 4, 10 from peak to trough, for 10 s: the four-sample mean cancels it.
  for (bool paced : {false, true}) {
    setUpRow(1, 2500, paced);
    static constexpr int wave[4] = {5, 0, -5, 0};
    for (long i = 1; i <= 2500; ++i) InSignal[1][i] = 300 + wave[i % 4];
    PrepareLead(1);
    EXPECT_GT(RippleScore[1], 1000) << paced;
    if (paced) {
      EXPECT_GT(RippleScore[1], 10000);  // the raw signal: every extreme counts 10
    }
    for (long i = 10; i <= 2490; ++i) ASSERT_EQ(AnSignal[1][i], 300) << paced << " " << i;
  }
  // A slow wave scores nothing.
  setUpRow(1, 2500);
  for (long i = 1; i <= 2500; ++i) InSignal[1][i] = static_cast<int>(std::lround(50 * std::sin(i / 20.0)));
  PrepareLead(1);
  EXPECT_LT(RippleScore[1], 100);
}

TEST(LeadPreparation, AStimulusNeedsSizeAcrossTheRowsLeads) {
  struct Case {
    const char* what;
    int size1, size2;  // spike sizes in lead 1 (at 1000) and lead 2 (at 1002)
    int stimuli;
  };
  const Case cases[] = {
      {"56 in one of 12 leads", 56, 0, 0},
      {"57 in one of 12 leads", 57, 0, 1},
      {"two leads within 3 samples add up", 30, 30, 1},
  };
  for (const Case& c : cases) {
    setUpRow(12, 2500, true);
    InSignal[1][1000] = c.size1;
    InSignal[2][1002] = c.size2;
    PrepareLead(1);
    EXPECT_EQ(StimulusCount[1], c.stimuli) << c.what;
    if (c.stimuli == 1) {
      EXPECT_EQ(StimulusStart[1][1], 999) << c.what;
      EXPECT_EQ(StimulusEnd[1][1], c.size2 > 0 ? 1003 : 1001) << c.what;
      // The stimulus is bridged: the spike is gone from the analysis signal.
      EXPECT_EQ(AnSignal[1][1000], 0) << c.what;
    }
  }
}

TEST(LeadPreparation, TooManySpikesRaiseTheThreshold) {
  // 60 spikes of 20 and 5 of 100 in 10 s of one lead: after the first 40
  // the threshold rises to 26, and only the five large ones stay stimuli.
  setUpRow(1, 2500, true);
  for (int k = 0; k < 60; ++k) InSignal[1][30 + 30 * k] = 20;
  for (int k = 0; k < 5; ++k) InSignal[1][1900 + 100 * k] = 100;
  PrepareLead(1);
  ASSERT_EQ(StimulusCount[1], 5);
  for (int k = 1; k <= 5; ++k) EXPECT_EQ(StimulusStart[1][k], 1899 + 100 * (k - 1));
}

TEST(LeadPreparation, TheStimulusListStopsAt300) {
  // 60 s, 12 leads, 200 spikes of 100 in each at positions of their own.
  setUpRow(12, 15000, true);
  for (int lead = 1; lead <= 12; ++lead)
    for (int k = 0; k < 200; ++k) InSignal[lead][20 + 6 * (12 * k + lead - 1)] = 100;
  PrepareLead(1);
  EXPECT_EQ(StimulusCount[1], 300);
}

TEST(LeadPreparation, ABeatMissingInALeadTakesTheBoundsOfTheBestLead) {
  // Leads 1 and 2 carry the beats, lead 3 is flat.
  setUpRow(3, 2500);
  beats(2, 100, 200);
  PrepareLead(1);
  ASSERT_EQ(ErrorFlag, 0);
  ASSERT_GE(Cikl[1], 10);
  const int best = GroupLeadOrder[1][1];
  ASSERT_NE(best, 3);
  for (long n = 1; n <= Cikl[1]; ++n) {
    EXPECT_EQ(QrsPeak[3][n], 0) << n;  // its own peak: none
    EXPECT_GT(QrsOnset[3][n], 0) << n;
    EXPECT_EQ(QrsOnset[3][n], QrsOnset[best][n]) << n;
    EXPECT_EQ(QrsOffset[3][n], QrsOffset[best][n]) << n;
  }
}

TEST(LeadPreparation, ARowOfFlatLeadsSetsTheErrorFlag) {
  setUpRow(12, 2500);
  PrepareLead(1);
  EXPECT_EQ(ErrorFlag, 1);
}

TEST(LeadPreparation, ARecordTooShortToPrepareIsRefusedNotFailed) {
  // Also without any sample, where 40 spikes per 10 s would be 0 spikes and
  // the spike search could never be content.
  for (long n : {10L, 0L})
    for (bool paced : {false, true}) {
      setUpRow(2, n, paced);
      EXPECT_NO_THROW(PrepareLead(1)) << n << " " << paced;
      EXPECT_EQ(ErrorFlag, 1) << n << " " << paced;
    }
}

TEST(LeadPreparation, TheSpikeSearchOfAVeryShortPacedRecordEnds) {
  // 0.2 s: fewer than one spike per record allowed; the threshold rises until
  // the search is content, it never loops.
  setUpRow(1, 50, true);
  InSignal[1][20] = 200;
  EXPECT_NO_THROW(PrepareLead(1));
  EXPECT_EQ(StimulusCount[1], 0);
}

TEST(LeadPreparation, TheRippleLimitIsTheRecordLengthTimes1000WithoutRoundingTheProduct) {
  // A paced lead without stimuli keeps its raw samples, so the score is the
  // one of the drawn ripples: 1002. At 2505 samples the record length in
  // units of 10 s is 1.002 as a single-precision number (1.00199997...),
  // and 1000 times it lies just below 1002: the lead is smoothed. At 2510
  // samples the limit lies above the score.
  struct Case {
    long samples;
    bool smoothed;
  };
  for (const Case& c : {Case{2505, true}, Case{2510, false}}) {
    setUpRow(1, c.samples, true);
    static constexpr int wave[4] = {1, 0, -1, 0};
    for (long i = 1; i <= c.samples; ++i) InSignal[1][i] = 300;
    for (long i = 500; i < 705; ++i) InSignal[1][i] = 300 + 5 * wave[i % 4];
    for (long i = 1500; i < 1531; ++i) InSignal[1][i] = 300 + wave[i % 4];
    PrepareLead(1);
    ASSERT_EQ(StimulusCount[1], 0);
    ASSERT_EQ(RippleScore[1], 1002) << c.samples;
    for (long i = 510; i <= 690; ++i)
      ASSERT_EQ(AnSignal[1][i], c.smoothed ? 300 : static_cast<int>(InSignal[1][i])) << c.samples << " " << i;
  }
}

TEST(LeadPreparation, AStimulusIsBridgedOnTheLineOfItsSinglePrecisionSlope) {
  // Lead 1 falls by 127 across a spike from 1000 to 1004, lead 2 has a spike
  // from 1002 to 1006: one stimulus 1000..1006. The slope -127/6 is
  // -21.16666603 in single precision, so the middle sample lies at
  // -63.4999981 and rounds to -63 (not to the even -64 of an exact half).
  setUpRow(2, 2500, true);
  for (long i = 1005; i <= 2500; ++i) InSignal[1][i] = -127;
  InSignal[1][1001] = 150;
  InSignal[1][1002] = 60;
  InSignal[1][1003] = -40;
  InSignal[1][1004] = -127;
  InSignal[2][1003] = 150;
  InSignal[2][1004] = 100;
  InSignal[2][1005] = 50;
  PrepareLead(1);
  ASSERT_EQ(StimulusCount[1], 1);
  ASSERT_EQ(StimulusStart[1][1], 1000);
  ASSERT_EQ(StimulusEnd[1][1], 1006);
  const int line[7] = {0, -21, -42, -63, -85, -106, -127};
  for (long i = 1000; i <= 1006; ++i) EXPECT_EQ(AnSignal[1][i], line[i - 1000]) << i;
  for (long i = 1000; i <= 1006; ++i) EXPECT_EQ(AnSignal[2][i], 0) << i;
}
