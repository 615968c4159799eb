// Fixtures of the signal-preparation tests and benchmarks: a row of leads in the analysis
// state, and piecewise-linear signals drawn into sample buffers.
#pragma once
#include <cmath>
#include <initializer_list>
#include <utility>
#include <vector>

#include "engine/rules/EcgAnalysis.h"
#include "engine/state/AnalysisState.h"

namespace qrstest {

using namespace q12e;

// A fresh engine with one group of `leads` leads (lead codes 1..leads) and n
// analysed samples at 250 per second; the per-record values (WorkCount,
// RecordUnits, the lead-count limits) set as the loader sets them.
inline void setUpRow(int leads, long n, bool paced = false) {
  ResetEngineState();
  AnalysisMode = 5;  // the order of the channels stays
  LeadsPerGroup = leads;
  for (int i = 1; i <= MaxLeads; ++i) LeadOrder[i] = i <= leads ? i : 0;
  SetLeadOrder();
  SampleRate = 250;
  TotalSamples = static_cast<std::int32_t>(n);
  SampleCount = static_cast<std::int32_t>(n);
  ResetAnalysisState();
  PacemakerMode = paced ? 1 : 0;
}

// Straight line from (a, va) to (b, vb), rounded to the nearest integer.
template <class Buffer>
void line(Buffer& buf, long a, double va, long b, double vb) {
  for (long i = a; i <= b; ++i)
    buf[i] = static_cast<int>(
        std::lround(b == a ? vb : va + (vb - va) * static_cast<double>(i - a) / static_cast<double>(b - a)));
}

// A polyline through the given points (position, value), added to what the
// buffer holds between the first and the last point.
template <class Buffer>
void addPolyline(Buffer& buf, std::initializer_list<std::pair<long, double>> points) {
  const std::pair<long, double>* prev = nullptr;
  for (const auto& p : points) {
    if (prev != nullptr)
      for (long i = prev->first; i < p.first; ++i)
        buf[i] = static_cast<int>(
            buf[i] + std::lround(prev->second + (p.second - prev->second) * static_cast<double>(i - prev->first) /
                                                    static_cast<double>(p.first - prev->first)));
    prev = &p;
  }
  if (prev != nullptr) buf[prev->first] = static_cast<int>(buf[prev->first] + std::lround(prev->second));
}

// Cycles of group 1 with their R vertices at the given samples in each of
// the row's leads (set up by setUpRow): onset 10 samples before the R
// vertex, S bottom 8 after it, QRS end 20 after it; swing 100 (R height 80,
// S depth 20), width 30, R width 8, S width 6; the leads ranked in their
// order; RR between the R vertices.
inline void setCycles(const std::vector<long>& peaks) {
  const long n = static_cast<long>(peaks.size());
  Cikl[1] = n;
  for (int j = 1; j <= LeadsPerGroup; ++j) {
    const int l = LeadOrder[j];
    GroupLeadOrder[1][j] = l;
    LeadRank[1][j] = l;
    for (long k = 1; k <= n; ++k) {
      const long p = peaks[static_cast<std::size_t>(k - 1)];
      QrsOnset[l][k] = p - 10;
      RStart[l][k] = p - 9;
      QrsPeak[l][k] = p;
      QrsTrough[l][k] = p + 8;
      QrsOffset[l][k] = p + 20;
      QrsSwing[l][k] = 100;
      QrsRHeight[l][k] = 80;
      QrsSDepth[l][k] = 20;
      QrsWidth[l][k] = 30;
      QrsRWidth[l][k] = 8;
      QrsSWidth[l][k] = 6;
    }
  }
  for (long k = 1; k + 1 <= n; ++k)
    RR[1][k] = peaks[static_cast<std::size_t>(k)] - peaks[static_cast<std::size_t>(k - 1)];
}

// n R-vertex positions `interval` samples apart from `first` on.
inline std::vector<long> everyBeat(long n, long first = 200, long interval = 200) {
  std::vector<long> p;
  for (long k = 0; k < n; ++k) p.push_back(first + interval * k);
  return p;
}

// A narrow QRS complex with its R apex at p: up from the baseline in 4
// samples, down to -s in 4 more, back to the baseline in 4 more.
template <class Buffer>
void addQrs(Buffer& buf, long p, double r, double s) {
  addPolyline(buf, {{p - 4, 0}, {p, r}, {p + 4, -s}, {p + 8, 0}});
}

} // namespace qrstest
