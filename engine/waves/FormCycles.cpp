#include "engine/waves/FormCycles.h"

#include <cstdlib>

#include "engine/qrs/GroupCycleBounds.h"
#include "engine/qrs/TurningPoints.h"
#include "engine/state/BeatState.h"
#include "engine/state/LayoutState.h"
#include "engine/state/SignalState.h"
#include "engine/state/Stage1State.h"
#include "engine/state/Stage2State.h"
#include "engine/waves/AtrialWaves.h"
#include "engine/waves/EndOfT.h"
#include "engine/waves/MedianQt.h"
#include "engine/waves/QtNorms.h"
#include "engine/waves/SmallWavePruning.h"

namespace q12e {

namespace {

int leadOf(int g, int j) { return LeadOrder[(g - 1) * LeadsPerGroup + j]; }

void clearResults() {
  for (int g = 1; g <= GroupCount; ++g) {
    for (int c = 0; c <= MaxCycles; ++c) CycleTEnd[g][c] = 0;
    for (int c = 1; c <= MaxCycles; ++c) CycleQT[g][c] = 0;
    for (int j = 1; j <= LeadsPerGroup; ++j) {
      BaselineSwing[leadOf(g, j)] = 0;
      AtrialWaveAmp[leadOf(g, j)] = 0;
    }
  }
  AtrialWaveAmpSum = 0;
  AtrialWaveAmpMax = 0;
  AtrialWaveRate = 0;
}

// The coarse point signal: the mean of each block of 5 samples at the
// block's middle sample, -32000 everywhere else.
void buildCoarseSignal(int lead) {
  auto& s = SparseSignal[lead];
  const auto& a = AnSignal[lead];
  for (long i = 1; i <= SampleCount + 200; ++i) s[i] = NoSample;
  float sum = 0;
  long last = 0;  // the last grid position stored
  for (long i = 1; i <= SampleCount; ++i) {
    sum += static_cast<float>(a[i]);
    if (i % 5 == 0) {
      s[i - 2] = q12e::round(static_cast<double>(sum / 5.0f));
      last = i - 2;
      sum = 0;
    }
  }
  if (const long rest = SampleCount % 5; (rest == 3 || rest == 4) && last > 0) s[last + 5] = s[last];
}

void findTEnds(int g) {
  for (int c = 1; c <= Cikl[g]; ++c) {
    if (X6[g][c] != 0) FindCycleTEnd(g, c);
    else CycleMark[g][c] = 3;
  }
  // The T end before the first cycle: the first R vertex of the main lead
  // less the mean distance from a T end to the next R vertex.
  const int m = LeadRank[g][1];
  long n = 0, sum = 0;
  for (int c = 2; c <= Cikl[g]; ++c)
    if (CycleMark[g][c] == 0 && CycleMark[g][c - 1] == 0 && CycleTEnd[g][c - 1] > 0 && QrsPeak[m][c] > 0) {
      ++n;
      sum += QrsPeak[m][c] - CycleTEnd[g][c - 1];
    }
  if (n == 0) return;
  const long a = q12e::round(static_cast<double>(sum) / static_cast<double>(n));
  if (QrsPeak[m][1] - a > 0) CycleTEnd[g][0] = static_cast<std::int32_t>(QrsPeak[m][1] - a);
  else if (QrsPeak[m][1] > 100) CycleTEnd[g][0] = 5;
}

// The baseline stretches between the T end (or the QRS end) of a cycle and
// the next QRS onset, their turning swing, and the lead's waviness.
void baselineSwing(int g, int lead) {
  const int cycles = Cikl[g];
  long count = 0;
  for (int c = 2; c <= cycles; ++c) {
    if (QrsPeak[lead][c] <= 0 || QrsOnset[lead][c] <= 0 || CycleTEnd[g][c - 1] <= 0) continue;
    const long first =
        MeanRR[g] < 150 && QrsOffset[lead][c - 1] > 0 ? QrsOffset[lead][c - 1] + 50 : CycleTEnd[g][c - 1];
    const long last = QrsOnset[lead][c] - 10;
    TPLength[lead][c] = last - first;
    if (TPLength[lead][c] >= 30) ++count;
    FindTurningPoints(static_cast<std::int32_t>(first), static_cast<std::int32_t>(last), lead, false);
    TPSwing[lead][c] = MeanSwing.v;
  }
  const long minLength = count > 0.5 * cycles ? 30 : 20;
  long n = 0, sum = 0;
  for (int c = 2; c <= cycles; ++c)
    if (TPLength[lead][c] >= minLength) {
      ++n;
      sum += TPSwing[lead][c];
    }
  BaselineSwing[lead] = n > 2 * RecordUnits ? q12e::round(static_cast<double>(sum) / static_cast<double>(n)) : 0;
}

// A wavy baseline: each grid value between the complexes is smoothed with
// its two grid neighbours (the unsmoothed earlier one).
void smoothBaseline(int g, int lead) {
  auto& s = SparseSignal[lead];
  const long swing = BaselineSwing[lead];
  long prev = s[3];
  long h = 8;
  for (int c = 1; c <= Cikl[g]; ++c) {
    if (CycleMark[g][c] == 3) continue;
    if (QrsOnset[lead][c] == 0) QrsPeak[lead][c] = 0;
    if (QrsPeak[lead][c] <= 0 || swing <= 2) continue;
    const double w = swing <= 5 ? 1.9 : swing <= 11 ? 1.7 : 1.5;
    while (h < SampleCount - 5 && h <= QrsOnset[lead][c] - 5) {
      const long v = s[h];
      s[h] = q12e::round((w * static_cast<double>(v) + static_cast<double>(prev) + static_cast<double>(s[h + 5])) /
                         (w + 2));
      prev = v;
      h += 5;
    }
    while (h < SampleCount - 5 && h <= QrsOffset[lead][c]) h += 5;
    prev = s[h];
    h += 5;
  }
}

// The samples of each complex (smoothed in a wavy lead) with flat steps
// thinned out, and gaps at both QRS edges.
void copyQrsRegions(int g, int lead) {
  auto& s = SparseSignal[lead];
  const auto& a = AnSignal[lead];
  const long swing = BaselineSwing[lead];
  const int cycles = Cikl[g];
  for (int c = 1; c <= cycles; ++c) {
    if (CycleMark[g][c] == 3 || QrsPeak[lead][c] <= 0) continue;
    if (QrsOnset[lead][c] < X6[g][c]) PruneSmallWaves(lead, c, 0);
    if (QrsOffset[lead][c] > CycleQrsEnd[g][c]) PruneSmallWaves(lead, c, 1);
    const long b = QrsOnset[lead][c], e = QrsOffset[lead][c];
    const double w = swing <= 3 ? 4.0 : swing == 4 ? 3.0 : swing == 5 ? 2.0 : swing <= 11 ? 1.8 : 1.6;
    if (e >= b)
      for (long i = b; i <= e; ++i) s[i] = swing > 2 ? q12e::round((w * a[i] + a[i - 1] + a[i + 1]) / (w + 2)) : a[i].v;

    // A small step between two larger steps in the same direction: one of
    // its two samples is no point (never the R start, R vertex or S bottom).
    const long rStart = RStart[lead][c], rVertex = QrsPeak[lead][c], sBottom = QrsTrough[lead][c];
    for (long i = b + 1; i < e; ++i) {
      const long d1 = plat::chk16(a[i] - a[i - 1]);
      const long dir = d1 > 1 ? 1 : d1 < -1 ? -1 : 0;
      if (dir == 0) continue;
      const long d2 = plat::chk16(a[i + 1] - a[i]), d3 = plat::chk16(a[i + 2] - a[i + 1]);
      if (!(dir * d3 > 1 && std::labs(d2) < std::labs(d1) && std::labs(d2) < std::labs(d3))) continue;
      if (rStart == i || rVertex == i || sBottom == i) s[i + 1] = NoSample;
      else if (rStart == i + 1 || rVertex == i + 1 || sBottom == i + 1) s[i] = NoSample;
      else if (std::labs(d1) <= std::labs(d3)) s[i] = NoSample;
      else s[i + 1] = NoSample;
    }

    const long previousEnd = c > 1 ? static_cast<long>(QrsOffset[lead][c - 1]) : 0;
    if (s[b - 1] > NoSample && (c == 1 || b - 1 > previousEnd)) s[b - 1] = NoSample;
    // A point for the samples just before the onset gap.
    if (b > 5) {
      float sum = 0;
      long k = 0;
      for (long p = b - 1; k < 5 && p > 0 && (c == 1 || p > previousEnd) && s[p] == NoSample; --p, ++k)
        sum += static_cast<float>(a[p]);
      if (k >= 4) s[k == 4 ? b - 2 : b - 3] = q12e::round(static_cast<double>(sum / static_cast<float>(k)));
    }
    if (c == cycles || e + 1 < QrsOnset[lead][c + 1]) s[e + 1] = NoSample;
  }
}

} // namespace

void FormCycles() {
  clearResults();
  ComputeQtNorms();
  for (int g = 1; g <= GroupCount; ++g)
    for (int j = 1; j <= LeadsPerGroup; ++j) buildCoarseSignal(leadOf(g, j));
  for (int g = 1; g <= GroupCount; ++g)
    for (int c = 1; c <= Cikl[g]; ++c) RefineGroupOnset(g, c);
  for (int g = 1; g <= GroupCount; ++g) findTEnds(g);
  FindMedianQt();
  for (int g = 1; g <= GroupCount; ++g)
    for (int j = 1; j <= LeadsPerGroup; ++j) {
      const int lead = leadOf(g, j);
      baselineSwing(g, lead);
      smoothBaseline(g, lead);
      copyQrsRegions(g, lead);
    }
  for (int g = 1; g <= GroupCount; ++g) {
    AnalyseAtrialWaves(g);
    for (int c = 1; c <= Cikl[g]; ++c) FindGroupIsolineRuns(true, g, c);
  }
}

} // namespace q12e
