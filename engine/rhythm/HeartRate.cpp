/*
 * Heart rate, its limits and the irregular-rhythm code are derived here from the RR intervals, and
 * long pauses are turned into conduction findings. MeasureHeartRate fills the interval limits and
 * rates first, because the spread test that follows reads them. ScanSlowRhythm and
 * CheckBlockedAtrialBeats work from the mean interval and rates in place when they are called, and
 * report through RhythmFlags. Intervals are in samples, and 15000 divided by an interval gives
 * beats per minute.
 */
#include "engine/rhythm/HeartRate.h"

#include <algorithm>
#include <cmath>

#include "core/Glob.h"
#include "engine/qrs/Stage1Support.h"
#include "engine/rhythm/PauseClassification.h"
#include "engine/state/BeatState.h"
#include "engine/state/LayoutState.h"
#include "engine/state/RecordState.h"
#include "engine/state/Stage1State.h"
#include "engine/state/Stage3State.h"
#include "engine/state/Stage4State.h"

namespace q12e {

namespace {

bool OneOf(int x, std::initializer_list<int> set) { return std::find(set.begin(), set.end(), x) != set.end(); }

double Before(int g, int c) { return CycleRR(g, c); }
double After(int g, int c) { return CycleRR(g, c + 1); }

// The T wave of cycle c of the group carries a blocked premature P wave.
bool BlockedPOnT(int g, int c) {
  int leads = 0;
  double sum = 0;
  for (int j = 1; j <= LeadsPerGroup; ++j) {
    const int L = GroupLead(g, j);
    if (QrsDriftMark[L][c] != 0) continue;
    const auto& p = WaveParams[L][c];
    const auto& tc = tpr.Tc[L];
    // The larger excess of either T phase over the lead's usual T. Above 2.0 it counts alone;
    // between 0.7 and 2.0 it needs support, for example an excess of 1.0 over usual phases of 3.0
    // and 0.5, which is more than 0.3 of each.
    const double dev = std::max(p[TcTPlus] - tc[TcTPlus], p[TcTMinus] - tc[TcTMinus]);
    const bool counts =
        dev > 2.0 || (dev > 0.7 && ((p[TcOsT] > 2 * tc[TcOsT] && p[TcOsT] > 90) || CycleSecondPPoint1[L][c] > 0 ||
                                    (dev > 0.3 * tc[TcTPlus] && dev > 0.3 * tc[TcTMinus])));
    if (counts) {
      ++leads;
      sum += dev;
    }
  }
  // Two leads must agree, with a summed excess above 2.6; groups of fewer than five leads may rely
  // on one lead above 1.6.
  return (leads > 1 && sum > 2.6) || (LeadsPerGroup < 5 && leads > 0 && sum > 1.6);
}

// Two filters apply to each interval. The first looks at the beat before it and feeds the longest
// interval; the second looks at both beats and feeds the shortest. Only intervals that pass both
// enter the mean.
void RateFromIntervals() {
  RRShortest = 0;
  RRLongest = 0;
  MaxHeartRate = 0;
  MinHeartRate = 0;
  RRLongestNormal = 0;
  GlobalMeanRR = 0;
  long long sum = 0;
  long n = 0;
  // The rhythm code found so far widens the filters: under codes 9, 12 and 13, and partly 6,
  // intervals next to otherwise excluded beats are admitted.
  const int code = tpr.Tp0[Tp0Ritm];
  const bool ab = OneOf(code, {6, 9, 12, 13}), af = OneOf(code, {9, 12, 13});
  const bool vt = OneOf(tpr.Tp0[Tp0Zhp_t], {2, 3, 4});
  for (int g = 1; g <= GroupCount; ++g) {
    if (Cikl[g] <= 1) continue;
    for (int c = 2; c <= Cikl[g]; ++c) {
      const int p = CycleMark[g][c - 1], q = CycleMark[g][c];
      const int r = CycleRR(g, c);
      bool counted = false;
      if (c > 2 && (p == 0 || p == 3 || (OneOf(p, {1, 2, 5, 7, 8, 9}) && ab) || (p == 4 && vt && ab))) {
        RRLongest = std::max<int>(RRLongest, r);
        RRLongestNormal = std::max<int>(RRLongestNormal, r);
        counted = true;
      }
      if (!(OneOf(q, {0, 7, 8, 9}) || (OneOf(q, {1, 2, 5}) && af) || (q == 4 && vt && af))) continue;
      if (p == 4 && !(vt && ab)) continue;
      if (OneOf(p, {1, 2, 5}) && !af) continue;
      if (p == 3) continue;
      if (RRShortest == 0 || r < RRShortest) RRShortest = r;
      if (counted) {
        sum += r;
        ++n;
      }
    }
  }
  if (n > 0) GlobalMeanRR = q12e::round(static_cast<double>(sum) / static_cast<double>(n));
  // HeartRate is not reset above, so it keeps its earlier value when nothing was counted.
  // Intervals of 200, 210 and 220 give a mean of 210 and a rate of 71, with limits of 75 and 68.
  if (RRShortest > 0 && RRShortest <= RRLongest && n > 0) {
    const long double mean = static_cast<long double>(sum) / static_cast<long double>(n);
    HeartRate = q12e::round(static_cast<double>(15000.0L / mean));
  }
  // Equal intervals still give a heart rate, but both limits stay 0, which readers must take as no
  // spread measured.
  if (RRShortest > 0 && RRShortest < RRLongest) {
    MaxHeartRate = q12e::round(15000.0 / RRShortest);
    MinHeartRate = q12e::round(15000.0 / RRLongest);
  } else {
    RRShortest = 0;
    RRLongest = 0;
  }
}

void RhythmCodeFromSpread() {
  auto& code = tpr.Tp0[Tp0Ritm];
  if (MarkedAny == 0 && SupraventricularLevel == 0 && AberrantLevel == 0) {
    // A rhythm without rate limits (no or only equal intervals) has no spread.
    if (MinHeartRate > 0 && MaxHeartRate > 0 && MinHeartRate <= 0.9 * MaxHeartRate && code == 0) code = 1;
  } else {
    const double shortest = RRShortest, longest = RRLongest;
    // With ectopic beats present a wider spread is required, and a code 1 set earlier is withdrawn
    // if it is missing. In a record of one unit, 180 against 230 passes: the gap is 50 and 180 is
    // below 184.
    if ((shortest + 45 < longest && shortest < 0.8 * longest && RecordUnits == 1.0f) ||
        (shortest + 60 < longest && shortest < 0.75 * longest)) {
      if (code == 0) code = 1;
    } else if (code == 1) {
      code = 0;
    }
  }
  if (!(code < 3 && HeartRate > 120 && LeadsPerGroup > 1)) return;
  for (int g = 1; g <= GroupCount; ++g)
    for (int j = 1; j <= LeadsPerGroup; ++j) {
      const int L = GroupLead(g, j);
      if (LeadsPerGroup >= 5 && !OneOf(L, {2, 3, 6, 7, 8})) continue;
      int hits = 0, total = 0;
      for (int c = 1; c <= Cikl[g]; ++c) {
        const int s = CycleSecondPSize[L][c];
        if ((s >= 6 && WaveParams[L][c][TcPPlus] > 0.5f) || (s < -5 && WaveParams[L][c][TcPMinus] > 0.5f)) {
          const I16 d = CycleSecondPPoint1[L][c] - WavePoints[L][c][4];
          // The second P must lie near the middle of the following interval: for 120 samples, 48
          // to 72 after point 4.
          if (std::fabs(d - 0.5 * CycleRR(g, c + 1)) < 13) ++hits;
        }
        ++total;
      }
      // Two cycles are discounted from the total, so 10 cycles need at least 5 hits.
      if (hits > (total - 2) * 0.5) code = 3;
    }
}

} // namespace

void ScanSlowRhythm() {
  const double units = RecordUnits;
  for (int g = 1; g <= GroupCount; ++g) {
    // Both counters start again for each group, so the limits below judge one group at a time.
    PauseCounter = 0;
    StrongTPCount = 0;
    if (Cikl[g] > 1)
      for (int c = 2; c <= Cikl[g]; ++c) ClassifyPause(g, c, true, PauseCounter);
    const int count = PauseCounter;
    // More than three pauses per record unit pass outright. Fewer need a slow rate or a MigState
    // above 1, and also a rate spread or a rate of at most 50.
    const bool passes =
        count > 3 * units || ((count > units || (count > 0 && MigState != 0)) && (HeartRate < 55 || MigState > 1) &&
                              (MaxHeartRate - MinHeartRate > 0.1 * HeartRate || HeartRate <= 50) &&
                              (LeadsPerGroup > 1 || IrregularRR != 0 || tpr.Tc[1][TcPPlus] > 2.0f || HeartRate <= 40));
    if (!passes) continue;
    if (IrregularRR == 0) {
      if (MigState < 2) {
        if ((HeartRate < 55 && count > 2 * units) || StrongTPCount > units) RhythmFlags[8] = 1;
      } else {
        RhythmFlags[6] = 1;
      }
    } else if (MigState <= 1) {
      // The value 2 still reads as set wherever the flag is compared with 0, but stays distinct
      // from the 1 written elsewhere in this function.
      if (dpq0 == 0) RhythmFlags[6] = 2;
      else RhythmFlags[8] = 1;
    } else if (MigState == 2) {
      RhythmFlags[10] = 1;
    } else if (MigState == 3) {
      RhythmFlags[6] = 1;
    }
    // Added for each group that passes, even if no flag was set, and not cleared here.
    BlockedBeatCount += count;
  }
}

void CheckBlockedAtrialBeats() {
  // Mean length of the two intervals around a premature beat of class 1 or 5 whose following
  // interval exceeds the mean; 140 + 240 gives 380. It stays 0 when there is none, which switches
  // off the comparisons with it.
  long pair = 0;
  if (tpr.Tp0[Tp0Nran] == 3 || tpr.Tp0[Tp0Aran] == 3) {
    double sum = 0;
    long n = 0;
    for (int g = 1; g <= GroupCount; ++g)
      for (int c = 2; c <= Cikl[g]; ++c) {
        const int cls = CycleMark[g][c];
        if ((cls == 1 || cls == 5) && After(g, c) > GlobalMeanRR) {
          sum += Before(g, c) + After(g, c);
          ++n;
        }
      }
    if (n > 0) pair = q12e::round(sum / n);
  }
  // One pause that is too long rules out the finding for the whole record, so this pass must
  // finish before any flag is written.
  for (int g = 1; g <= GroupCount; ++g)
    for (int c = 2; c <= Cikl[g]; ++c)
      if (RhythmCode[g][c] == 6 && (Before(g, c) > 2.1 * GlobalMeanRR || (pair > 0 && Before(g, c) > 1.15 * pair)))
        return;
  for (int g = 1; g <= GroupCount; ++g)
    for (int c = 2; c <= Cikl[g]; ++c) {
      const int label = RhythmCode[g][c];
      if ((label != 6 && label != 8) || CycleMark[g][c - 1] != 0) continue;
      const double before = Before(g, c);
      // With a pair of 380, pauses between 342 and 418 fit. Others must exceed 1.75 mean
      // intervals, which is 350 for a mean of 200.
      const bool coupled = pair > 0 && before > 0.9 * pair && before < 1.1 * pair;
      if (!coupled && !(before > 1.75 * GlobalMeanRR)) continue;
      // The blocked P is sought on the T wave of the cycle before the pause, hence c - 1.
      if (BlockedPOnT(g, c - 1)) {
        RhythmFlags[15] = 1;
        tpr.Tp0[Tp0Ritm] = 15;
      }
    }
}

void MeasureHeartRate() {
  RateFromIntervals();
  RhythmCodeFromSpread();
}

} // namespace q12e
