#include "engine/qrs/GroupCycleBounds.h"

#include <cmath>

#include "engine/state/BeatState.h"
#include "engine/state/LayoutState.h"
#include "engine/state/SignalState.h"
#include "engine/state/Stage1State.h"
#include "engine/state/Stage2State.h"

namespace q12e {

namespace {

// The smallest and second-smallest of the onsets offered.
struct OnsetPair {
  long first, second;
  int count = 0;
  explicit OnsetPair(long start) : first(start), second(start) {}
  void offer(long o) {
    ++count;
    if (o > first) {
      if (o < second) second = o;
    } else {
      second = first;
      first = o;
    }
  }
};

} // namespace

void RefineGroupOnset(int g, int k) {
  const int perGroup = LeadsPerGroup;
  auto qualifies = [&](int l) { return QrsPeak[l][k] > 0 && (QrsDriftMark[l][k] < 4 || perGroup == 1); };
  long seed = 0;
  bool found = false;
  for (int j = 1; j < RowLimits[6] && !found; ++j) {
    const int l = LeadRank[g][j];
    if (l < 1) continue;
    if (QrsPeak[l][k] > 0 && QrsDriftMark[l][k] < 4 && QrsOnset[l][k] > QrsPeak[l][k] - 30 &&
        (k == 1 || QrsOnset[l][k] > CycleQrsEnd[g][k - 1] + 20)) {
      seed = QrsOnset[l][k];
      found = true;
    }
  }
  for (int j = 1; j <= perGroup && !found; ++j) {
    const int l = LeadRank[g][j];
    if (l < 1) continue;
    if (qualifies(l) && (k == 1 || QrsOnset[l][k] > CycleQrsEnd[g][k - 1])) {
      seed = QrsOnset[l][k];
      found = true;
    }
  }
  if (!found) return;

  OnsetPair onsets(SampleCount);
  for (int j = 1; j <= perGroup; ++j) {
    const int l = LeadRank[g][j];
    if (l < 1 || !qualifies(l)) continue;
    const long o = QrsOnset[l][k];
    if (o <= seed - 12) continue;
    float r = 0;
    const long pos = IsolinePos[l][k];
    if (IsolineLen[l][k] >= 1 && IsolineSlope[l][k] > -100 && pos >= 3)
      r = static_cast<float>(static_cast<long double>(AnSignal[l][o]) -
                             (static_cast<long double>(AnSignal[l][pos]) +
                              static_cast<long double>(o - pos) * IsolineSlope[l][k]));
    if (std::fabs(r) < 15) onsets.offer(o);
  }
  if (perGroup == 1 || onsets.count < 4) onsets.second = onsets.first;
  if (onsets.second < SampleCount) X6[g][k] = static_cast<std::int32_t>(onsets.second - onsets.first < 6 ? onsets.first : onsets.second);
}

void FindGroupIsolineRuns(bool fromSparse, int g, int k) {
  if (X6[g][k] <= 0) return;
  for (int j = 1; j <= LeadsPerGroup; ++j) {
    const int l = LeadOrder[(g - 1) * LeadsPerGroup + j];
    auto& buf = LeadWorkBuf;
    const auto& source = fromSparse ? SparseSignal[l] : AnSignal[l];
    for (long i = 1; i <= WorkCount; ++i) buf[i] = source[i];
    IsolineLen[l][k] = 0;
    if (k <= 1 || CycleMark[g][k] == 3 || IsolineSlope[l][k - 1] <= -100 || QrsPeak[l][k] <= 0) continue;
    const float drift = IsolineSlope[l][k - 1];
    long bound;
    if (fromSparse) {
      bound = CycleTEnd[g][k - 1];
    } else {
      if (QrsPeak[l][k - 1] == 0) continue;
      bound = q12e::round(0.4L * GlobalMeanRR) + QrsPeak[l][k - 1];
      const long limit = QrsPeak[l][k] - q12e::round(0.25f * static_cast<float>(GlobalMeanRR.v));
      if (limit < bound) bound = limit;
    }
    if (bound <= 0 || bound > QrsPeak[l][k] - 18) continue;

    long best = 0;
    float bestSlope = 0;
    for (int tolerance = 1; tolerance <= 2 && (tolerance == 1 || best < 3); ++tolerance) {
      best = 0;
      IsolinePos[l][k] = 0;
      auto offer = [&](long n, long end) {
        const float slope = static_cast<float>(buf[end] - buf[end - 5 * n]) / static_cast<float>(5 * n);
        const bool closer = std::fabs(slope - drift) < std::fabs(bestSlope - drift);
        if (best == 0 || n > best + 1 || (n >= best - 1 && n <= best + 1 && closer)) {
          best = n;
          bestSlope = slope;
          IsolinePos[l][k] = static_cast<std::int32_t>(end);
        }
      };
      long run = 0, runEnd = 0;
      long p = X6[g][k] - 2;
      if (fromSparse)
        while (p > 1 && buf[p] == NoSample) --p;
      while (p > bound) {
        if (buf[p - 5] < -31999) break;
        const float d = std::fabs(static_cast<float>(buf[p] - buf[p - 5]) - 5.0f * drift);
        if (d < static_cast<float>(tolerance)) {
          if (run == 0) runEnd = p;
          ++run;
        } else if (run > 0) {
          offer(run, runEnd);
          run = 0;
          runEnd = 0;
        }
        p -= 5;
      }
      if (run > 0) offer(run, runEnd);
    }
    IsolineLen[l][k] = best >= 2 ? 5 * best : 0;
  }
}

} // namespace q12e
