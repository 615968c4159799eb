// The wave points and intervals the delineation workers find on synthetic
// ECGs whose boundaries are known, through the whole analysis (sample
// loader, QRS detection, cycle formation, wave delineation).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>

#include "tests/waves/KnownBeats.h"

namespace {

using namespace wavestest;
using namespace q12e;

// Samples of 4 ms.
constexpr long kMs8 = 2, kMs12 = 3;

// The errors (found - true, samples) of one measure over a lead's
// delineated cycles.
struct Errors {
  std::vector<long> values;
  int missing = 0;
  void add(long found, long truth, bool absent) {
    if (absent) ++missing;
    else values.push_back(found - truth);
  }
  long worst() const {
    long w = 0;
    for (long v : values) w = std::max(w, std::labs(v));
    return w;
  }
  long median() const {
    std::vector<long> v = values;
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
  }
};

struct LeadErrors {
  Errors pq, pDuration, qrsOnset, qrsEnd, qt;
  int cycles = 0;
};

// Leads whose P wave (0.08 mV and more) and T wave (0.2 mV and more) are
// large enough to be measured; aVR, whose QRS starts with an r of 0.12 mV,
// gets its onset on that r's upstroke (the R apex lies less than 15 units
// above the vertex there), so its QRS onset and QT are not compared.
// (The cases make the P waves 1.5 times the leads' usual ones.)
bool clearP(int lead) { return std::fabs(testsupport::detail::kLeadWaves[lead - 1].p) >= 8; }
bool clearT(int lead) { return std::fabs(testsupport::detail::kLeadWaves[lead - 1].t) >= 20 && lead != 4; }

// The errors of the delineated cycles 2 .. Cikl - 1 of each lead against the
// beat whose QRS onset lies nearest.
std::vector<LeadErrors> measure(const KnownBeatEcg& e) {
  std::vector<LeadErrors> m(13);
  for (int l = 1; l <= 12; ++l) {
    for (int c = 2; c < Cikl[1]; ++c) {
      if (LeadCycleReject[l][c] != 0) continue;
      const KnownBeat* truth = nullptr;
      for (const auto& b : e.beats)
        if (truth == nullptr ||
            std::labs(b[static_cast<std::size_t>(l)].qrsOnset - X6[1][c]) < std::labs(truth->qrsOnset - X6[1][c]))
          truth = &b[static_cast<std::size_t>(l)];
      const auto& p = WavePoints[l][c];
      const auto& par = WaveParams[l][c];
      LeadErrors& le = m[static_cast<std::size_t>(l)];
      ++le.cycles;
      if (l != 4) le.qrsOnset.add(p[6], truth->qrsOnset, p[6] == 0);
      le.qrsEnd.add(p[13], truth->qrsEnd, p[13] == 0);
      if (clearT(l)) le.qt.add(std::lround(par[29] * 250), truth->tEnd - truth->qrsOnset, par[29] == 0);
      if (clearP(l)) {
        le.pq.add(std::lround(par[25] * 250), truth->qrsOnset - truth->pOnset, par[25] == 0);
        le.pDuration.add(std::lround(par[24] * 250), truth->pEnd - truth->pOnset, par[24] == 0);
      }
    }
  }
  return m;
}

struct KnownCase {
  const char* name;
  KnownBeatShape shape;
};
void PrintTo(const KnownCase& c, std::ostream* os) { *os << c.name; }

std::string Listed(const Errors& e) {
  std::string s;
  for (long v : e.values) s += std::to_string(v) + " ";
  return s + "(" + std::to_string(e.missing) + " missing)";
}

class KnownPoints : public ::testing::TestWithParam<KnownCase> {};

// Each lead's typical PQ (the median over its cycles) lies within 8 ms of the
// truth and its typical P duration within 12 ms; single cycles may be one
// sample further off, by the 5-sample grid of the reduced signal outside
// the located complexes. The QRS onset and end and the QT (the T end by the
// tangent at the T's steepest fall) lie within 12 ms of the truth in every
// cycle. At least 8 of 10 cycles of each lead are delineated and measured.
TEST_P(KnownPoints, PointsAndIntervalsLieWithinTheToleranceOfTheTruth) {
  const KnownBeatEcg e = makeKnownBeatEcg(GetParam().shape);
  analyseKnownBeats(e);
  ASSERT_EQ(ErrorFlag, 0);
  ASSERT_GE(Cikl[1], 8);
  const auto m = measure(e);
  for (int l = 1; l <= 12; ++l) {
    const LeadErrors& le = m[static_cast<std::size_t>(l)];
    SCOPED_TRACE("lead " + std::to_string(l) + ": PQ " + Listed(le.pq) + "; P duration " + Listed(le.pDuration) +
                 "; QRS onset " + Listed(le.qrsOnset) + "; QRS end " + Listed(le.qrsEnd) + "; QT " + Listed(le.qt));
    EXPECT_GE(le.cycles, 0.8 * (Cikl[1] - 2));
    EXPECT_LE(le.qrsOnset.worst(), kMs12);
    EXPECT_LE(le.qrsEnd.worst(), kMs12);
    EXPECT_EQ(le.qrsOnset.missing + le.qrsEnd.missing, 0);
    if (clearT(l)) {
      EXPECT_LE(le.qt.worst(), kMs12);
      EXPECT_LE(le.qt.missing, 1);
    }
    if (clearP(l)) {
      EXPECT_LE(std::labs(le.pq.median()), kMs8);
      EXPECT_LE(std::labs(le.pDuration.median()), kMs12);
      EXPECT_LE(le.pq.worst(), kMs8 + 1);
      EXPECT_LE(le.pDuration.worst(), kMs12 + 1);
      EXPECT_LE(le.pq.missing + le.pDuration.missing, 1);
    }
  }
}

KnownBeatShape Shape(double rr, double pq, double pDuration, double st = 0.080, double tDuration = 0.200) {
  KnownBeatShape s;
  s.rr = rr;
  s.pq = pq;
  s.pDuration = pDuration;
  s.st = st;
  s.tDuration = tDuration;
  s.pScale = 1.5;
  return s;
}

INSTANTIATE_TEST_SUITE_P(Beats, KnownPoints,
                         ::testing::Values(KnownCase{"Rate75", Shape(0.8, 0.160, 0.100)},
                                           KnownCase{"ShortPQ", Shape(0.8, 0.124, 0.080)},
                                           KnownCase{"LongPQ", Shape(0.8, 0.220, 0.120)},
                                           KnownCase{"Rate100", Shape(0.6, 0.140, 0.090, 0.060, 0.170)},
                                           KnownCase{"Rate55", Shape(1.1, 0.180, 0.110, 0.100, 0.220)},
                                           KnownCase{"Rate120", Shape(0.5, 0.140, 0.080, 0.040, 0.148)}),
                         [](const auto& info) { return std::string(info.param.name); });

// At 120 per minute with the T ending 60 ms before the P begins, the window
// of the P search starts a few samples after the T end, and the flat T-P
// stretch on the polyline is too short to be taken as the P onset: the left
// flank of the P runs out at the window start. The onset is then the vertex
// where the flank levelled off, not the window start (which made the PQ
// 40-50 ms too long in a third of the cycles). Each lead's typical PQ lies
// within 8 ms of the truth, and at most one cycle of a lead is further off.
TEST(KnownPoints, AtAFastRateThePOnsetIsNotTheStartOfTheSearchWindow) {
  const KnownBeatEcg e = makeKnownBeatEcg(Shape(0.5, 0.140, 0.100, 0.060, 0.168));
  analyseKnownBeats(e);
  ASSERT_EQ(ErrorFlag, 0);
  ASSERT_GE(Cikl[1], 16);
  const auto m = measure(e);
  for (int l = 1; l <= 12; ++l) {
    if (!clearP(l)) continue;
    const Errors& pq = m[static_cast<std::size_t>(l)].pq;
    SCOPED_TRACE("lead " + std::to_string(l) + ": PQ " + Listed(pq));
    EXPECT_LE(std::labs(pq.median()), kMs8);
    EXPECT_LE(std::count_if(pq.values.begin(), pq.values.end(), [](long v) { return std::labs(v) > kMs8 + 1; }), 1);
    EXPECT_EQ(pq.missing, 0);
  }
}

} // namespace
