// The whole analysis measures what an ECG holds: synthetic ECGs with known
// PR, QRS, QT and electrical axis within the bounds of IEC 60601-2-25 (PR and
// QRS within 10 ms, QT within 15 ms, axis within 10 degrees), and the real
// recordings: plausible values, the same at 1000 and at 500 per second, the
// same at twice the amplitude.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>

#include "tests/rhythm/MeasurementFixtures.h"

using namespace measuretest;

namespace {

struct Known {
  const char* name;
  double rr, pr, qrs, qt, axis;
};

void PrintTo(const Known& k, std::ostream* os) { *os << k.name; }

class KnownIntervals : public ::testing::TestWithParam<Known> {};

// The record's values as result.json reports them.
struct RecordValues {
  double rate, pq, qrs, qt, qtc, axis, p;
};

RecordValues Record() {
  const auto& t = tpr.Tc[0];
  return {t[TcChSS], t[TcPQ], t[TcQRS], t[TcQT], t[TcQTc], t[TcElO], t[TcPDur]};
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
  // Bazett, from the QT before its rounding to 10 ms: the rounded QT over the
  // root of RR is within half a step over that root.
  const double root = std::sqrt(InitialGlobalMeanRR / 250.0);
  EXPECT_NEAR(m.qtc, m.qt / root, 0.005 + 0.005 / root + 1e-6);
  EXPECT_NEAR(m.axis, NetAxis(s), 10.0);
  EXPECT_EQ(tpr.Tp0[Tp0Ritm], 0);  // a regular sinus rhythm
  EXPECT_EQ(tpr.Tp0[Tp0Takhi], m.rate < 60 ? 2 : m.rate >= 100 ? 3 : 1);
}

INSTANTIATE_TEST_SUITE_P(Ecgs, KnownIntervals,
                         ::testing::Values(Known{"Rate75", 0.8, 0.16, 0.09, 0.40, 60},
                                           Known{"Rate100", 0.6, 0.14, 0.08, 0.34, 30},
                                           Known{"Rate60LeftAxis", 1.0, 0.20, 0.10, 0.44, -45},
                                           Known{"ShortPRWideQRS", 0.8, 0.12, 0.12, 0.42, 75},
                                           Known{"HorizontalAxis", 0.7, 0.18, 0.08, 0.36, 0},
                                           Known{"Rate50LongPR", 1.2, 0.22, 0.09, 0.46, 100},
                                           Known{"Rate120", 0.5, 0.14, 0.08, 0.30, 45},
                                           Known{"Rate150", 0.4, 0.12, 0.07, 0.26, 60}),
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
  // The record's QRS is rounded to 10 ms; the leads' QRS of the delineation
  // move by one to three samples with the amplitude.
  EXPECT_NEAR(twice.qrs, single.qrs, 0.0101);
  EXPECT_NEAR(twice.qt, single.qt, 0.004);
  EXPECT_NEAR(twice.axis, single.axis, 5);
  for (int l = 1; l <= 12; ++l)
    for (int k : {1, 5, 7, 10, 13}) {
      if (lead[l][k] < 1) continue;  // below 0.1 mV
      EXPECT_NEAR(tpr.Tc[l][k], 2 * lead[l][k], 0.1 * lead[l][k] + 0.2) << "lead " << l << " column " << k;
    }
}

// The measurement tables are the record's own: an ECG analysed after another
// one of a different PQ, rate and axis gets exactly the values it gets alone
// (the PQ of the cycles, the reference PQ and the net amplitudes of the axis
// are computed for each record, not taken over from the last one).
TEST(KnownIntervals, AnEcgAnalysedAfterAnotherOneKeepsNothingOfIt) {
  KnownEcgShape before, after;
  before.rr = 1.2;
  before.pr = 0.24;
  before.qt = 0.46;
  before.axis = -45;
  after.pr = 0.13;
  after.axis = 75;
  ASSERT_EQ(Analyse(EdfOf(KnownEcg(after), 500)), 0);
  const auto alone = tpr;
  const auto dpqAlone = Dpq;
  const float dpq0Alone = dpq0;
  ASSERT_EQ(Analyse(EdfOf(KnownEcg(before), 500)), 0);
  ASSERT_GT(std::fabs(dpq0 - dpq0Alone), 0.08);
  ASSERT_EQ(Analyse(EdfOf(KnownEcg(after), 500), false), 0);
  EXPECT_EQ(dpq0, dpq0Alone);
  for (int c = 1; c <= Cikl[1]; ++c) EXPECT_EQ(Dpq[1][c], dpqAlone[1][c]) << "cycle " << c;
  for (int l = 0; l <= 12; ++l)
    for (int k = 1; k <= n_pa; ++k) EXPECT_EQ(tpr.Tc[l][k], alone.Tc[l][k]) << "row " << l << " column " << k;
  for (int k = 1; k <= n_pri0; ++k) EXPECT_EQ(tpr.Tp0[k], alone.Tp0[k]) << "code " << k;
}

namespace {

const char* const kPtb500 = "edf/ptb_s0010_500hz_10s.edf";
const char* const kPtb1000 = "edf/ptb_s0010_1000hz_38s.edf";

} // namespace

TEST(RealRecordings, ThePtbRecordingHasPlausibleIntervalsAndAnAxis) {
  Q12_REQUIRE_SHARED_DATA();
  ASSERT_EQ(Analyse(SharedEdf(kPtb500)), 0) << ChannelZero();
  const RecordValues m = Record();
  EXPECT_NEAR(m.rate, 82, 2);  // 13 beats in 10 s at about 0.73 s
  EXPECT_GE(m.pq, 0.12);
  EXPECT_LE(m.pq, 0.20);
  EXPECT_GE(m.qrs, 0.10);  // a wide QRS (0.13 s in I, II, aVR, aVL)
  EXPECT_LE(m.qrs, 0.16);
  EXPECT_GE(m.qt, 0.36);
  EXPECT_LE(m.qt, 0.46);
  EXPECT_NEAR(m.qtc, m.qt / std::sqrt(InitialGlobalMeanRR / 250.0), 0.006);
  // Sinus P waves of about 0.1 s in every lead: the record has a P duration,
  // and it is no longer than the PQ.
  EXPECT_GE(m.p, 0.07);
  EXPECT_LE(m.p, 0.13);
  EXPECT_LE(m.p, m.pq);
  // QS in II, III and aVF, qRS in I (an inferior infarction): an axis far
  // to the left and up, with S waves in I, II and III.
  EXPECT_LT(m.axis, -60);
  EXPECT_GT(m.axis, -120);
  EXPECT_EQ(tpr.Tp0[Tp0Eos], 8);
  EXPECT_GT(tpr.Tc[0][TcSokol], 2);  // Sokolow index
  for (int l = 1; l <= 12; ++l) {
    EXPECT_GT(tpr.Tc[l][TcQRS], 0.08) << l;
    EXPECT_LT(tpr.Tc[l][TcQRS], 0.16) << l;
  }
}

TEST(RealRecordings, ThePtbRecordingAt1000And500PerSecondGivesTheSameValues) {
  Q12_REQUIRE_SHARED_DATA();
  ASSERT_EQ(Analyse(SharedEdf(kPtb500)), 0);
  const RecordValues at500 = Record();
  const float pq500 = dpq0, qt500 = QTWork;
  ASSERT_EQ(Analyse(SharedEdf(kPtb1000, 10)), 0);  // the same first 10 s
  const RecordValues at1000 = Record();
  EXPECT_EQ(at1000.rate, at500.rate);
  EXPECT_NEAR(at1000.qrs, at500.qrs, 0.004);
  EXPECT_NEAR(at1000.qt, at500.qt, 0.004);
  EXPECT_NEAR(at1000.axis, at500.axis, 5);
  // The reference PQ and the QT before their rounding to 10 ms (0.161 and
  // 0.159 s, 0.413 and 0.414 s): the P onsets of the delineation spread over
  // 100 ms in the leads of this recording, so that a reported PQ may still
  // round to the neighbouring step.
  EXPECT_NEAR(dpq0, pq500, 0.004);
  EXPECT_NEAR(QTWork, qt500, 0.004);
  EXPECT_NEAR(at1000.pq, at500.pq, 0.0101);
}

// The sums of the wave amplitudes of the twelve leads (mm): P, QRS (R + S)
// and T.
struct WaveSums {
  double p = 0, qrs = 0, t = 0;
};

WaveSums SumsOf(const plat::Arr2<float, 0, 12, 1, n_pa>& tc) {
  WaveSums s;
  for (int l = 1; l <= 12; ++l) {
    s.p += tc[l][TcPPlus] + tc[l][TcPMinus];
    s.qrs += tc[l][TcR] + tc[l][TcS];
    s.t += tc[l][TcTPlus] + tc[l][TcTMinus];
  }
  return s;
}

TEST(RealRecordings, ThePtbRecordingAtTwiceItsAmplitudeKeepsItsIntervals) {
  Q12_REQUIRE_SHARED_DATA();
  ASSERT_EQ(Analyse(SharedEdf(kPtb500)), 0);
  const RecordValues single = Record();
  const auto lead = tpr.Tc;
  ASSERT_EQ(Analyse(SharedEdf(kPtb500, 0, 2)), 0);
  const RecordValues twice = Record();
  EXPECT_EQ(twice.rate, single.rate);
  EXPECT_NEAR(twice.axis, single.axis, 5);
  // The delineation places the P onsets, the QRS ends and the T ends a few
  // samples apart at twice the amplitude (leads' QT 8 to 16 ms longer):
  // PQ and QRS one rounding step (10 ms) apart, QT two.
  EXPECT_NEAR(twice.pq, single.pq, 0.0101);
  EXPECT_NEAR(twice.qrs, single.qrs, 0.0101);
  EXPECT_NEAR(twice.qt, single.qt, 0.0201);
  const WaveSums a = SumsOf(lead), b = SumsOf(tpr.Tc);
  EXPECT_NEAR(b.p, 2 * a.p, 0.2 * a.p);
  EXPECT_NEAR(b.qrs, 2 * a.qrs, 0.1 * a.qrs);
  EXPECT_NEAR(b.t, 2 * a.t, 0.2 * a.t);
  for (int l = 1; l <= 12; ++l)
    for (int k : {7, 10}) {
      if (lead[l][k] < 5) continue;  // the R and S waves of 0.5 mV and more
      EXPECT_NEAR(tpr.Tc[l][k], 2 * lead[l][k], 0.2 * lead[l][k]) << "lead " << l << " column " << k;
    }
}

TEST(RealRecordings, TheMitBihWindowsHavePlausibleIntervalsAndNoAxis) {
  Q12_REQUIRE_SHARED_DATA();
  for (const char* window : {"w0", "w1", "w2"}) {
    ASSERT_EQ(Analyse(SharedEdf(std::string("edf/mitdb100_500hz_60s_") + window + ".edf")), 0) << window;
    const RecordValues m = Record();
    EXPECT_NEAR(m.rate, 75, 3) << window;
    EXPECT_GE(m.pq, 0.14) << window;
    EXPECT_LE(m.pq, 0.21) << window;
    EXPECT_GE(m.qrs, 0.06) << window;
    EXPECT_LE(m.qrs, 0.10) << window;
    EXPECT_GE(m.qt, 0.33) << window;
    EXPECT_LE(m.qt, 0.42) << window;
    EXPECT_GE(m.p, 0.06) << window;  // sinus P waves
    EXPECT_LE(m.p, 0.13) << window;
    EXPECT_EQ(m.axis, 0) << window;  // two leads: no axis
    EXPECT_EQ(tpr.Tp0[Tp0Eos], 0) << window;
  }
}
