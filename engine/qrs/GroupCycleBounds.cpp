// Group cycle bounds (X6, CycleQrsEnd) and the isoline runs before the QRS.
#include "engine/qrs/GroupCycleBounds.h"

#include <algorithm>
#include <cmath>

#include "engine/qrs/Stage1Support.h"
#include "engine/state/BeatState.h"
#include "engine/state/LayoutState.h"
#include "engine/state/SignalState.h"
#include "engine/state/Stage1State.h"
#include "engine/state/Stage2State.h"

namespace q12e {

namespace {

// The smallest onset and the second smallest of the qualifying leads; of
// equal onsets the later one counts as the second.
struct Smallest {
  // Both start at SampleCount, so a set to which nothing was added is recognised in store and
  // leaves X6 alone.
  long first, second;
  int count = 0;
  explicit Smallest(long start) : first(start), second(start) {}
  void add(long o, bool strict) {
    ++count;
    if (o > first) {
      if (strict ? o < second : o <= second) second = o;
    } else {
      // Pushing the old smallest down also covers a tie: onsets 100 and 100 give first = second =
      // 100.
      second = first;
      first = o;
    }
  }
  // X6: the second smallest, or the smallest when the group has one lead,
  // fewer than 4 onsets counted or the second lies within 6 samples of it.
  void store(long& x6) const {
    const long s = (LeadsPerGroup == 1 || count < 4) ? first : second;
    // Onsets 100, 103, 104 and 110 give 100, because 103 lies only 3 samples later; 100, 108, 109
    // and 112 give 108, so one lone early onset doesn't pull the group forward.
    if (s < SampleCount) x6 = s - first < 6 ? first : s;
  }
};

bool qualifies(int l, long k) { return QrsPeak[l][k] > 0 && QrsDriftMark[l][k] < 4; }

} // namespace

void SetGroupCycleBounds(int g, int k) {
  const int leads = LeadsPerGroup;
  // The end of cycle k - 1 must already be set, because it keeps the seed out of the previous
  // complex; cycle 1 has no such limit.
  const long ends = k > 1 ? static_cast<long>(CycleQrsEnd[g][k - 1]) : 0;
  // Seed onset.
  const int seedLeads = std::min<int>(leads == 4 ? 3 : static_cast<int>(RowLimits[6]), leads);
  long seed = 0;
  for (int j = 1; j <= seedLeads && seed == 0; ++j) {
    const int l = GroupLeadOrder[g][j];
    if (qualifies(l, k) && QrsOnset[l][k] > QrsPeak[l][k] - 30 && (k == 1 || QrsOnset[l][k] > ends + 20))
      seed = QrsOnset[l][k];
  }
  if (seed == 0) return;
  // Onset.
  Smallest s(SampleCount);
  for (int j = 1; j <= leads; ++j) {
    const int l = GroupLeadOrder[g][j];
    // An onset 20 or more samples before the seed is left out as a stray; later ones need no
    // limit, as the smallest are picked anyway.
    if (!qualifies(l, k) || !(QrsOnset[l][k] > seed - 20)) continue;
    s.add(QrsOnset[l][k], false);
  }
  {
    long x6 = X6[g][k];
    s.store(x6);
    X6[g][k] = x6;
  }
  // Seed end.
  long seed2 = 0;
  const int endLeads = std::min<int>(RowLimits[6], leads);
  for (int j = 1; j <= endLeads && seed2 == 0; ++j) {
    const int l = GroupLeadOrder[g][j];
    if (qualifies(l, k) && QrsOffset[l][k] > 0 && QrsOffset[l][k] < QrsPeak[l][k] + 50) seed2 = QrsOffset[l][k];
  }
  // X6 has already been written here, so a cycle can get a new onset and still keep its old end.
  if (seed2 == 0) return;
  // End.
  long last = 0, second = 0;
  int count = 0;
  for (int j = 1; j <= leads; ++j) {
    const int l = GroupLeadOrder[g][j];
    if (!qualifies(l, k) || !(QrsOffset[l][k] > 0 && QrsOffset[l][k] < seed2 + 20)) continue;
    ++count;
    const long e = QrsOffset[l][k];
    if (e < last) {
      if (e >= second) second = e;
    } else {
      // Ends 150, 158, 149 and 140 leave last = 158 and second = 150; they are 8 apart, so the
      // group end becomes 150. With 154 in place of 158 the gap is 4 and 154 stands.
      second = last;
      last = e;
    }
  }
  if (leads == 1 || count < 4) second = last;
  if (second > 0) CycleQrsEnd[g][k] = last - second < 6 ? last : second;
}

void RefineGroupOnset(int g, int k) {
  const int leads = LeadsPerGroup;
  const long ends = k > 1 ? static_cast<long>(CycleQrsEnd[g][k - 1]) : 0;
  // A single lead has no other to fall back on, so its onset is used even with a drift mark of 4
  // or more.
  auto usable = [&](int l) { return QrsPeak[l][k] > 0 && (QrsDriftMark[l][k] < 4 || leads == 1); };
  // Seed: a strong lead with a usable onset near its R vertex, else any usable onset.
  long seed = 0;
  for (int j = 1; j < RowLimits[6] && j <= leads && seed == 0; ++j) {
    const int l = LeadRank[g][j];
    if (QrsPeak[l][k] > 0 && QrsDriftMark[l][k] < 4 && QrsOnset[l][k] > QrsPeak[l][k] - 30 &&
        (k == 1 || QrsOnset[l][k] > ends + 20))
      seed = QrsOnset[l][k];
  }
  for (int j = 1; j <= leads && seed == 0; ++j) {
    const int l = LeadRank[g][j];
    if (usable(l) && (k == 1 || QrsOnset[l][k] > ends)) seed = QrsOnset[l][k];
  }
  if (seed == 0) return;
  // The onsets that lie on their lead's isoline.
  Smallest s(SampleCount);
  for (int j = 1; j <= leads; ++j) {
    const int l = LeadRank[g][j];
    const long o = QrsOnset[l][k];
    if (!usable(l) || o <= 0 || !(o > seed - 12)) continue;
    // A lead without a usable isoline keeps r = 0 and so passes the 15-unit test unchecked.
    float r = 0.0f;
    if (!(IsolineLen[l][k] < 1 || IsolineSlope[l][k] <= -100.0f || IsolinePos[l][k] < 3)) {
      const long p = IsolinePos[l][k];
      // With p = 200, a signal of -50 there and a slope of 0.2, the line reaches -44 at o = 230; a
      // signal of -35 gives r = 9 and counts, one of -20 gives 24 and doesn't.
      const long double line =
          static_cast<long double>(AnSignal[l][p]) + static_cast<long double>(o - p) * IsolineSlope[l][k];
      r = static_cast<float>(static_cast<long double>(AnSignal[l][o]) - line);
    }
    if (std::fabs(r) < 15.0f) s.add(o, true);
  }
  long x6 = X6[g][k];
  s.store(x6);
  X6[g][k] = x6;
}

void FindGroupIsolineRuns(bool fromSparse, int g, int k) {
  if (X6[g][k] <= 0) return;
  const long gm = GlobalMeanRR;
  for (int j = 1; j <= LeadsPerGroup; ++j) {
    const int l = GroupLead(g, j);
    CopyToLeadWorkBuf(fromSparse ? SparseSignal : AnSignal, l, WorkCount);
    IsolineLen[l][k] = 0;
    if (k <= 1 || CycleMark[g][k] == 3 || !(IsolineSlope[l][k - 1] > -100.0f) || QrsPeak[l][k] <= 0) continue;
    const float V = IsolineSlope[l][k - 1];
    long b;
    if (fromSparse) {
      b = CycleTEnd[g][k - 1];
    } else {
      if (QrsPeak[l][k - 1] == 0) continue;
      // The search stops 0.4 of the mean interval after the previous R vertex, or earlier when
      // this beat comes early: with gm = 400 and the previous R at 1000 that is 1160, but for an R
      // at 1200 it is 1200 - 100 = 1100.
      b = q12e::round(static_cast<double>(0.4L * gm)) + static_cast<long>(QrsPeak[l][k - 1]);
      const long lower = static_cast<long>(QrsPeak[l][k]) - q12e::round(0.25f * static_cast<float>(gm));
      b = std::min(b, lower);
    }
    if (!(b > 0 && b <= QrsPeak[l][k] - 18)) continue;

    // The lead as copied above; every sample read lies in 1..X6 - 2, read in
    // place where the copy holds them all.
    const WorkSamples samples;
    const bool held = samples.Holds(1, X6[g][k] - 2);
    const auto x = [&](long i) { return held ? samples.Held(i) : samples(i); };
    long best = 0;
    float bestSlope = 0;
    // A run of n steps of 5 samples ending at runEnd.
    auto offer = [&](long n, long runEnd) {
      const float slope = static_cast<float>(x(runEnd) - x(runEnd - 5 * n)) / static_cast<float>(5 * n);
      // Length wins only by two steps or more; among runs within one step of each other the slope
      // nearer to V decides. With best = 6 a run of 8 always wins, one of 5 or 7 only if it
      // follows the drift better.
      const bool better = best == 0 || n > best + 1 ||
                          (n >= best - 1 && n <= best + 1 && std::fabs(slope - V) < std::fabs(bestSlope - V));
      if (better) {
        best = n;
        bestSlope = slope;
        IsolinePos[l][k] = runEnd;
      }
    };
    for (int t = 1; t <= 2; ++t) {
      // The second pass doubles the tolerance from 1 to 2 units per step and starts afresh, but
      // only when the first found fewer than 3 steps.
      if (t == 2 && best >= 3) break;
      best = 0;
      IsolinePos[l][k] = 0;
      long run = 0, runEnd = 0;
      long p = X6[g][k] - 2;
      if (fromSparse)
        while (p > 1 && x(p) < -31999) --p;
      while (p > b && p - 5 >= 1) {
        if (x(p - 5) < -31999) break;
        // Over 5 samples the drift alone changes the signal by 5 * V, so d is what remains after
        // the drift is removed.
        const float d = std::fabs(static_cast<float>(x(p) - x(p - 5)) - 5.0f * V);
        if (d < static_cast<float>(t)) {
          if (run == 0) runEnd = p;
          ++run;
        } else if (run > 0) {
          offer(run, runEnd);
          run = 0;
          runEnd = 0;
        }
        p -= 5;
      }
      // A run still open when the search reaches its limit has not been offered yet.
      if (run > 0) offer(run, runEnd);
    }
    IsolineLen[l][k] = best >= 2 ? 5 * best : 0;
  }
}

} // namespace q12e
