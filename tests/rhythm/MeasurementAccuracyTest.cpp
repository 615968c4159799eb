// The whole analysis measures what an ECG holds: synthetic ECGs with known
// PR, QRS, QT and electrical axis within the bounds of IEC 60601-2-25 (PR and
// QRS within 10 ms, QT within 15 ms, axis within 10 degrees), and the real
// recordings: plausible values, the same at 1000 and at 500 per second, the
// same at twice the amplitude.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/rhythm/MeasurementFixtures.h"

using namespace measuretest;

namespace {

struct Known {
  const char* name;
  double rr, pr, qrs, qt, axis;
};

class KnownIntervals : public ::testing::TestWithParam<Known> {};

// The record's values as result.json reports them.
struct RecordValues {
  double rate, pq, qrs, qt, qtc, axis;
};

RecordValues Record() {
  const auto& t = tpr.Tc[0];
  return {t[31], t[25], t[28], t[29], t[46], t[16]};
}

} // namespace

TEST_P(KnownIntervals, AreMeasuredWithinTheBoundsOfTheStandard) {
  const Known k = GetParam();
  KnownEcgShape s;
  s.rr = k.rr;
  s.pr = k.pr;
  s.qrs = k.qrs;
  s.qt = k.qt;
  s.axis = k.axis;
  s.sShare = 0.4;
  s.sTurn = 15;
  ASSERT_EQ(Analyse(EdfOf(KnownEcg(s), 500)), 0) << ChannelZero();
  const RecordValues m = Record();
  EXPECT_NEAR(m.rate, 60 / k.rr, 1.0);
  EXPECT_NEAR(m.pq, k.pr, 0.010);
  EXPECT_NEAR(m.qrs, k.qrs, 0.010);
  EXPECT_NEAR(m.qt, k.qt, 0.015);
  EXPECT_NEAR(m.qtc, m.qt / std::sqrt(InitialGlobalMeanRR / 250.0), 0.006);  // Bazett, rounded
  EXPECT_NEAR(m.axis, NetAxis(s), 10.0);
  EXPECT_EQ(tpr.Tp0[6], 0);  // a regular sinus rhythm
  EXPECT_EQ(tpr.Tp0[32], m.rate < 60 ? 2 : m.rate >= 100 ? 3 : 1);
}

INSTANTIATE_TEST_SUITE_P(Ecgs, KnownIntervals,
                         ::testing::Values(Known{"Rate75", 0.8, 0.16, 0.09, 0.40, 60},
                                           Known{"Rate100", 0.6, 0.14, 0.08, 0.34, 30},
                                           Known{"Rate60LeftAxis", 1.0, 0.20, 0.10, 0.44, -45},
                                           Known{"ShortPRWideQRS", 0.8, 0.12, 0.12, 0.42, 75},
                                           Known{"HorizontalAxis", 0.7, 0.18, 0.08, 0.36, 0},
                                           Known{"Rate50LongPR", 1.2, 0.22, 0.09, 0.46, 100},
                                           Known{"Rate120", 0.5, 0.14, 0.08, 0.34, 60}),
                         [](const ::testing::TestParamInfo<Known>& i) { return std::string(i.param.name); });

TEST(KnownIntervals, TwiceTheAmplitudeDoublesTheAmplitudesAndKeepsTheIntervals) {
  KnownEcgShape s;
  s.sShare = 0.4;
  s.sTurn = 15;
  ASSERT_EQ(Analyse(EdfOf(KnownEcg(s), 500)), 0);
  const RecordValues single = Record();
  const auto lead = tpr.Tc;
  s.scale = 2;
  s.noise *= 2;
  ASSERT_EQ(Analyse(EdfOf(KnownEcg(s), 500)), 0);
  const RecordValues twice = Record();
  EXPECT_EQ(twice.rate, single.rate);
  EXPECT_NEAR(twice.pq, single.pq, 0.004);
  EXPECT_NEAR(twice.qrs, single.qrs, 0.004);
  EXPECT_NEAR(twice.qt, single.qt, 0.004);
  EXPECT_NEAR(twice.axis, single.axis, 5);
  for (int l = 1; l <= 12; ++l)
    for (int k : {1, 5, 7, 10, 13}) {
      if (lead[l][k] < 1) continue;  // below 0.1 mV
      EXPECT_NEAR(tpr.Tc[l][k], 2 * lead[l][k], 0.1 * lead[l][k] + 0.2) << "lead " << l << " column " << k;
    }
}
