// PrepareLead: the analysis signal of a row's leads from the input signal
// (a five-sample mean with isolated one-sample spikes removed, or, paced,
// the raw signal with every pacemaker stimulus bridged), a second smoothing
// of leads with fast ripple, the copy into PrepBufFiltered, the R-vertex
// search in its preparation mode and the completion of complex bounds that
// the search left incomplete.
#include <algorithm>
#include <cstdlib>

#include "engine/qrs/Preparation.h"
#include "engine/qrs/RVertexSearch.h"
#include "engine/state/BeatState.h"
#include "engine/state/LayoutState.h"
#include "engine/state/SignalState.h"

namespace q12e {

namespace {

// Working state of the pacemaker search, private to one pass.
struct TStimulusPeak {
  long start, end, size, slope;
};
constexpr int kMaxSpikes = 300;
struct TSpikeList {
  plat::Arr<TStimulusPeak, 1, kMaxSpikes> peaks;
  long count;
  long consumed;
};
plat::Arr<TSpikeList, 1, MaxLeads> Spikes;

int rowLead(int row, int j) { return LeadOrder[(row - 1) * LeadsPerGroup + j]; }

// 2a. The spike candidates of one lead; the threshold rises while a search
// finds 40 or more spikes per 10 s.
void findSpikes(int L) {
  const auto& x = InSignal[L];
  auto& list = Spikes[L];
  const double limit = static_cast<double>(RecordUnits) * 40.0;
  long threshold = 8;
  for (;;) {
    list.count = 0;
    list.consumed = 0;
    bool tooMany = false;
    for (long i = 3; i <= SampleCount - 3;) {
      const long d1 = x[i] - x[i - 1], d2 = x[i] - x[i + 1], d3 = x[i + 1] - x[i + 2];
      const bool candidate = (d1 > threshold && (d2 > threshold || d3 > threshold)) ||
                             (d1 < -threshold && (d2 < -threshold || d3 < -threshold));
      if (!candidate) {
        ++i;
        continue;
      }
      const long s = d1 > 0 ? 1 : -1;
      const long limitStep = std::max(
          3L, static_cast<long>(
                  q12e::round(static_cast<double>(std::max({std::labs(d1), std::labs(d2), std::labs(d3)})) / 10.0)));
      long j = i - 1;
      while (j > 2 && ((x[j] - x[j - 1]) * s > limitStep || (x[j] - x[j - 2]) * s > 2 * limitStep)) --j;
      long m = i + 1;
      while (m < SampleCount - 2 && ((x[m] - x[m + 1]) * s > limitStep || (x[m] - x[m + 2]) * s > 2 * limitStep)) ++m;
      if (m - j <= 5) {  // at most 20 ms from foot to foot
        const long size = q12e::round(std::labs(2 * x[i] - x[j] - x[m]) / 2.0);
        if (list.count > 0 && j - list.peaks[list.count].end < 3) {
          auto& prev = list.peaks[list.count];
          if (prev.size < 1.3 * static_cast<double>(size)) {
            prev.start = j;
            prev.end = m;
            prev.size = size;
          }
        } else {
          list.peaks[++list.count] = {j, m, size, std::labs(d1)};
        }
        if (list.count >= limit) {
          long slopes = 0;
          for (long k = 1; k <= list.count; ++k) slopes += list.peaks[k].slope;
          const long t = q12e::round(1.3 * static_cast<double>(slopes) / static_cast<double>(list.count));
          threshold = t > 1.3 * static_cast<double>(threshold) ? t : q12e::round(1.3 * static_cast<double>(threshold));
          tooMany = true;
          break;
        }
      }
      i = m;
    }
    if (!tooMany) return;
  }
}

// 2b. The stimuli of the row: spikes of the row's leads that start together
// and are large enough together.
void mergeStimuli(int row) {
  const int leads = LeadsPerGroup;
  StimulusCount[row] = 0;
  const long needed = q12e::round(0.6 * leads) * 8L;
  while (StimulusCount[row] <= 299) {
    long earliest = SampleCount;
    int first = 0;
    for (int j = 1; j <= leads; ++j) {
      const auto& list = Spikes[rowLead(row, j)];
      if (list.consumed < list.count && list.peaks[list.consumed + 1].start < earliest) {
        earliest = list.peaks[list.consumed + 1].start;
        first = rowLead(row, j);
      }
    }
    if (first == 0) return;
    long sum = 0;
    for (int j = 1; j <= leads; ++j) {
      const auto& list = Spikes[rowLead(row, j)];
      if (list.consumed < list.count) {
        const auto& p = list.peaks[list.consumed + 1];
        if (p.start >= earliest && p.start <= earliest + 3) sum += p.size;
      }
    }
    if (sum > needed) {
      StimulusCount[row] += 1;
      const long k = StimulusCount[row];
      StimulusStart[row][k] = earliest;
      long end = 0;
      for (int j = 1; j <= leads; ++j) {
        auto& list = Spikes[rowLead(row, j)];
        while (list.consumed < list.count && list.peaks[list.consumed + 1].start <= earliest + 3) {
          const auto& p = list.peaks[++list.consumed];
          if (p.start >= earliest) end = std::max(end, p.end);
        }
      }
      StimulusEnd[row][k] = end;
    } else {
      Spikes[first].consumed += 1;
    }
  }
}

// The end rule of both smoothings: samples 1 and 2 repeat sample 3, the
// last two repeat the third-last. The means are computed up to the
// third-last sample (n - 2) so that it holds a mean of this lead and not
// what the work buffer held before.
void repeatEnds(LeadBuffer& w, long n) {
  w[1] = w[3].v;
  w[2] = w[3].v;
  w[n - 1] = w[n - 2].v;
  w[n] = w[n - 2].v;
}

// 3a. The five-sample mean with isolated one-sample spikes replaced.
void smoothLead(int L) {
  const auto& x = InSignal[L];
  auto& w = LeadWorkBuf;
  const long n = SampleCount;
  for (long i = 3; i <= n - 2; ++i) w[i] = plat::roundedQuotient(x[i - 2] + x[i - 1] + x[i] + x[i + 1] + x[i + 2], 5);
  for (long i = 3; i <= n - 3; ++i) {
    const long d1 = x[i] - x[i - 1], d2 = x[i] - x[i + 1];
    if (!((d1 > 10 && d2 > 10) || (d1 < -10 && d2 < -10))) continue;
    const double a1 = static_cast<double>(std::labs(d1)), a2 = static_cast<double>(std::labs(d2));
    if (!(a1 > 0.7 * a2 && a2 > 0.7 * a1)) continue;
    const long s = d1 > 0 ? 1 : -1;
    const double e1 = static_cast<double>(s * (x[i - 1] - x[i - 2])),
                 e2 = static_cast<double>(s * (x[i + 1] - x[i + 2]));
    if (-0.4 * a1 < e1 && e1 < 0.25 * a1 && -0.4 * a2 < e2 && e2 < 0.25 * a2)
      w[i] = plat::roundedQuotient(x[i - 2] + x[i - 1] + x[i + 1] + x[i + 2], 4);
  }
  repeatEnds(w, n);
  for (long i = 1; i <= n; ++i) AnSignal[L][i] = w[i];
}

// 3b. The raw signal with every stimulus of the row bridged by a straight line.
void bridgeStimuli(int row, int L) {
  const auto& x = InSignal[L];
  for (long i = 1; i <= SampleCount; ++i) AnSignal[L][i] = x[i];
  for (long k = 1; k <= StimulusCount[row]; ++k) {
    const long s = StimulusStart[row][k], e = StimulusEnd[row][k];
    if (e - s < 2) continue;
    // The slope is a single-precision number; its product with the distance
    // is not rounded to single precision again.
    const float slope = static_cast<float>(x[e] - x[s]) / static_cast<float>(e - s);
    for (long i = s + 1; i <= e - 1; ++i)
      AnSignal[L][i] = plat::chk16(x[s] + q12e::round(static_cast<double>(i - s) * static_cast<double>(slope)));
  }
}

// 3c. The ripple score: the smallest steps of runs of three equal-polarity
// extremes 4 samples apart; a rippled lead is smoothed once more.
void checkRipple(int L) {
  auto& a = AnSignal[L];
  const long n = SampleCount;
  long score = 0;
  for (long i = 8; i <= n - 7; ++i) {
    const long p = a[i] - a[i - 2], q = a[i] - a[i + 2];
    const long c = a[i - 4] - a[i - 6], d = a[i - 4] - a[i - 2], e = a[i + 4] - a[i + 2], f = a[i + 4] - a[i + 6];
    if (p > 0 && q > 0) {
      if (c > 0 && d > 0 && e > 0 && f > 0) score += std::min({p, q, c, d, e, f});
    } else if (p < 0 && q < 0) {
      if (c < 0 && d < 0 && e < 0 && f < 0) score += std::labs(std::max({p, q, c, d, e, f}));
    }
  }
  RippleScore[L] = score;
  if (static_cast<double>(score) <= static_cast<double>(RecordUnits) * 1000.0) return;
  auto& w = LeadWorkBuf;
  for (long i = 3; i <= n - 2; ++i) w[i] = plat::roundedQuotient(a[i - 2] + a[i - 1] + a[i] + a[i + 1], 4);
  repeatEnds(w, n);
  for (long i = 1; i <= n; ++i) a[i] = w[i];
}

// A beat that the search left incomplete in a lead takes the onset and
// offset of the best-ranked lead that has the whole complex (not its peak).
void completeBounds(int row) {
  for (int j = 1; j <= LeadsPerGroup; ++j) {
    const int L = rowLead(row, j);
    for (long n = 1; n <= Cikl[row]; ++n) {
      if (QrsOnset[L][n] != 0 && QrsPeak[L][n] != 0 && QrsOffset[L][n] != 0) continue;
      QrsOnset[L][n] = 0;
      QrsOffset[L][n] = 0;
      for (int m = 1; m <= LeadsPerGroup && QrsOnset[L][n] == 0; ++m) {
        const int L2 = GroupLeadOrder[row][m];
        if (QrsPeak[L2][n] > 0 && QrsOnset[L2][n] > 0 && QrsOffset[L2][n] > 0) {
          QrsOnset[L][n] = QrsOnset[L2][n];
          QrsOffset[L][n] = QrsOffset[L2][n];
        }
      }
    }
  }
}

} // namespace

void PrepareLead(int row) {
  ErrorFlag = 0;
  const int leads = LeadsPerGroup;
  for (int j = 1; j <= leads; ++j) {
    const int L = rowLead(row, j);
    if (L < 1 || L > MaxLeads) return;  // the loader refuses such orders before
  }
  // Too short a record to smooth: nothing to prepare or search.
  if (SampleCount < 16) {
    ErrorFlag = 1;
    return;
  }
  if (PacemakerMode != 0) {
    for (int j = 1; j <= leads; ++j) findSpikes(rowLead(row, j));
    mergeStimuli(row);
  }
  for (int j = 1; j <= leads; ++j) {
    const int L = rowLead(row, j);
    MainsTemplateMax[L] = 0;
    for (long n = 1; n <= MaxCycles; ++n) {
      TPSwing[L][n] = 0;
      TPLength[L][n] = 0;
      BeatStep[L][n] = 0;
    }
    if (PacemakerMode != 0) bridgeStimuli(row, L);
    else smoothLead(L);
    checkRipple(L);
    for (long i = 1; i <= SampleCount; ++i) PrepBufFiltered[L][i] = AnSignal[L][i];
  }
  FindRVertices(false, row);
  if (ErrorFlag != 0) return;
  completeBounds(row);
}

} // namespace q12e
