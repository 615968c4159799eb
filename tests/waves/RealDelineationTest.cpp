// The wave delineation on real recordings of the shared data: the PTB
// recording s0010_re (12 leads, sinus rhythm, an inferolateral infarction)
// and windows of MIT-BIH record 100 (two leads, sinus rhythm).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/ConclLogger.h"
#include "engine/qrs/DetectQRS.h"
#include "engine/rules/EcgAnalysis.h"
#include "engine/state/AnalysisState.h"
#include "engine/waves/DelineateWaves.h"
#include "engine/waves/FormCycles.h"
#include "tests/support/TestSupport.h"
#include "tools/support/EngineRecords.h"

using namespace q12e;

namespace {

// An EDF recording of the shared data through the loader and stages 1 to 3,
// up to the wave delineation and its averaged complexes (stage 4 rebuilds
// those from the two cycles with the most similar P waves, and rejects them
// where it finds no such pair).
void analyse(const std::string& file) {
  auto engine = testsupport::loadEdfAsCurrent(testsupport::sharedFile(file).string());
  Readk();
  ConclLogger::Clear(ONEECG);
  if (ErrorFlag == 0) DetectQRS();
  if (ErrorFlag == 0) FormCycles();
  if (ErrorFlag == 0) DelineateWaves();
}

// What the delineation found in one lead over the cycles 2 .. Cikl - 1.
struct LeadSummary {
  int cycles = 0, delineated = 0, withP = 0, withT = 0;
  double pq = 0, qrs = 0, qt = 0;  // medians (s) of the cycles that have them
};

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

LeadSummary Summarise(int lead) {
  LeadSummary s;
  std::vector<double> pq, qrs, qt;
  for (int c = 2; c < Cikl[1]; ++c) {
    ++s.cycles;
    const auto& p = WavePoints[lead][c];
    const auto& par = WaveParams[lead][c];
    if (LeadCycleReject[lead][c] != 0 || p[6] == 0 || p[13] <= p[6] || p[18] <= p[13]) continue;
    ++s.delineated;
    qrs.push_back(par[28]);
    if (p[4] > 0 && p[1] > 0 && par[25] > 0) {
      ++s.withP;
      pq.push_back(par[25]);
    }
    if (p[16] > 0) ++s.withT;
    if (par[29] > 0) qt.push_back(par[29]);
  }
  s.pq = Median(pq);
  s.qrs = Median(qrs);
  s.qt = Median(qt);
  return s;
}

bool AveragedComplexBuilt(int lead) {
  if (LeadCycleReject[lead][0] != 0) return false;
  for (int t = 1; t <= 200; ++t)
    if (AveragedComplex[lead][t] != 0) return true;
  return false;
}

// Every lead of the 12 is delineated in 80 % of its cycles at least, with a
// P wave in most of them (V3 has the smallest: 0.04 mV), a T apex in
// nearly all, the PQ, QRS and QT of a sinus rhythm, and an averaged complex.
// (Lead II's P starts on a slow rise in some cycles: its PQ varies from
// 0.14 to 0.24 s, with the median 0.16 s over 38 s.)
void ExpectTwelveLeadsDelineated(const std::string& file) {
  analyse(file);
  ASSERT_EQ(ErrorFlag, 0);
  ASSERT_EQ(LeadsPerGroup, 12);
  for (int l = 1; l <= 12; ++l) {
    const LeadSummary s = Summarise(l);
    SCOPED_TRACE(file + " lead " + std::to_string(l) + ": " + std::to_string(s.delineated) + "/" +
                 std::to_string(s.cycles) + " delineated, P " + std::to_string(s.withP) + ", T " +
                 std::to_string(s.withT) + ", PQ " + std::to_string(s.pq) + ", QRS " + std::to_string(s.qrs) + ", QT " +
                 std::to_string(s.qt));
    EXPECT_GE(s.delineated, 0.8 * s.cycles);
    EXPECT_GE(s.withP, 0.7 * s.delineated);
    EXPECT_GE(s.withT, 0.85 * s.delineated);
    EXPECT_GE(s.pq, 0.11);
    EXPECT_LE(s.pq, 0.21);
    EXPECT_GE(s.qrs, 0.08);
    EXPECT_LE(s.qrs, 0.15);
    EXPECT_TRUE(AveragedComplexBuilt(l));
  }
  // The QT where the T end is measured (aVR and V1 have T waves too flat).
  for (const int l : {1, 2, 3, 5, 6, 8, 9, 10, 11, 12}) {
    const double qt = Summarise(l).qt;
    EXPECT_GE(qt, 0.36) << l;
    EXPECT_LE(qt, 0.44) << l;
  }
}

TEST(RealDelineation, EveryLeadOfThePtbRecordingGetsItsWavePoints) {
  Q12_REQUIRE_SHARED_DATA();
  ExpectTwelveLeadsDelineated("edf/ptb_s0010_500hz_10s.edf");
  ExpectTwelveLeadsDelineated("edf/ptb_s0010_1000hz_38s.edf");
}

// The same ECG recorded at 1000 per second for 38 s and converted to 500 per
// second for its first 10 s: in the cycles of those 10 s, the QRS duration
// of a lead agrees within 8 ms in 9 of 10 lead cycles, the PQ within 12 ms
// in 7 of 10 (a soft P onset falls on a slow rise in one recording and not
// in the other in the rest).
TEST(RealDelineation, ThePtbRecordingAtTwoRatesGivesTheSameIntervals) {
  Q12_REQUIRE_SHARED_DATA();
  struct Measured {
    int lead;
    double time, pq, qrs;
  };
  auto measured = [](int rate) {
    std::vector<Measured> m;
    for (int l = 1; l <= 12; ++l)
      for (int c = 1; c <= Cikl[1]; ++c)
        if (LeadCycleReject[l][c] == 0 && WavePoints[l][c][6] > 0)
          m.push_back(
              {l, testsupport::analysisSampleSeconds(X6[1][c], rate), WaveParams[l][c][25], WaveParams[l][c][28]});
    return m;
  };
  analyse("edf/ptb_s0010_500hz_10s.edf");
  const std::vector<Measured> a = measured(500);
  analyse("edf/ptb_s0010_1000hz_38s.edf");
  const std::vector<Measured> b = measured(1000);
  int pairs = 0, pqAgree = 0, qrsAgree = 0;
  for (const Measured& x : a)
    for (const Measured& y : b) {
      if (x.lead != y.lead || std::fabs(x.time - y.time) > 0.02) continue;
      ++pairs;
      if (std::fabs(x.pq - y.pq) <= 0.0121) ++pqAgree;
      if (std::fabs(x.qrs - y.qrs) <= 0.0081) ++qrsAgree;
    }
  EXPECT_GE(pairs, 12 * 11);
  EXPECT_GE(pqAgree, 0.7 * pairs);
  EXPECT_GE(qrsAgree, 0.9 * pairs);
}

TEST(RealDelineation, MitBihRecord100WindowsAreDelineatedInBothLeads) {
  Q12_REQUIRE_SHARED_DATA();
  for (const char* window : {"edf/mitdb100_500hz_60s_w0.edf", "edf/mitdb100_500hz_60s_w2.edf"}) {
    analyse(window);
    ASSERT_EQ(ErrorFlag, 0) << window;
    ASSERT_EQ(LeadsPerGroup, 2);
    ASSERT_GE(Cikl[1], 70);
    for (int l = 1; l <= 2; ++l) {
      const LeadSummary s = Summarise(l);
      EXPECT_GE(s.delineated, 0.95 * s.cycles) << window << " " << l;
      EXPECT_GE(s.withP, 0.9 * s.delineated) << window << " " << l;
      EXPECT_GE(s.pq, 0.13) << window << " " << l;
      EXPECT_LE(s.pq, 0.20) << window << " " << l;
      EXPECT_GE(s.qrs, 0.06) << window << " " << l;
      EXPECT_LE(s.qrs, 0.09) << window << " " << l;
      EXPECT_TRUE(AveragedComplexBuilt(l)) << window << " " << l;
    }
  }
}

} // namespace
