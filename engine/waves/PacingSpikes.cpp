/*
 * Tries three tests for a pacing spike in one lead cycle, in fixed order on the same wave points.
 * A Q-like spike clears P[7], so the R-like test then measures from P[6] and drops one of its
 * width limits. The scan of AnSignal for a sharp peak runs only when PaceFlag is not 2 after both.
 */
#include "engine/waves/PacingSpikes.h"

#include <algorithm>
#include <cstdlib>

#include "engine/state/BeatState.h"
#include "engine/waves/LeadCycleWalk.h"

namespace q12e {

namespace {

class PacingSpikeSearch : LeadCycleWalk {
public:
  PacingSpikeSearch(int lead, int cycle) : LeadCycleWalk(lead, cycle) {}

  void run() {
    width() = 0;
    PacingOffsets[4] = 0;
    // The width limit for a spike, in samples, is 7 in a compact QRS and 12 otherwise: with P[10]
    // and P[12] zero, a QRS from 100 to 124 gives 7, one from 100 to 130 gives 12.
    const long w =
        (P[10] == 0 || P[13] - P[10] < 21) && (P[12] == 0 || P[13] - P[12] < 21) && P[13] - P[6] < 26 ? 7 : 12;
    qLikeSpike(w);
    rLikeSpike(w);
    if (ctx_.PaceFlag == 2) {
      P[7] = 0;
      return;
    }
    sharpestPeak();
  }

private:
  int n_ = 0;
  static I16& width() { return PacingOffsets[2]; }
  // At most three slots fill up: one from the Q-like test and up to two from the one R-like branch
  // that succeeds.
  void component(long v) { ctx_.PaceInfo[2][++n_] = plat::chk16(v); }

  // V1: an initial Q-like spike.
  void qLikeSpike(long w) {
    if (P[7] <= 0) return;
    const long q = S(P[6]) - S(P[7]);
    long t = P[7] + 1;
    while (t < P[9] && AN(t) < AN(P[6])) ++t;
    t = std::min<long>(t, P[9]);
    // A depth of 36 is enough alone. From 15 to 35 the wave must also exceed the R height and
    // return early: with P[6] 100, t 105 and P[13] 120, 1.8 * 5 = 9 is below 15.
    const bool spike =
        q >= 36 || (q > 14 && q < 36 && S(P[9]) - S(P[6]) < q && t - P[6] < w && 1.8 * (t - P[6]) < P[13] - t);
    if (!spike) return;
    ctx_.PaceFlag = 2;
    width() = plat::chk16(P[9] - P[7]);
    component(S(P[7]) - S(P[6]));
    P[7] = 0;
  }

  // V2: an initial R-like spike.
  void rLikeSpike(long w) {
    const long b = P[7] >= 1 ? P[7] : P[6];
    if (P[9] >= 1 && P[11] >= 1 && P[13] - P[10] > 1.8 * (P[10] - b) && P[10] - b < w) {
      const bool notch = S(P[9]) - S(P[10]) > 15 && S(P[11]) - S(P[10]) > 15;
      if (!(S(P[9]) - S(b) < 16 && !notch)) {
        ctx_.PaceFlag = 2;
        if (S(P[9]) - S(b) > 15) {
          width() = plat::chk16(P[10] - b);
          component(S(P[9]) - S(P[6]));
        }
        if (notch) {
          width() = plat::chk16(P[11] - b);
          component(S(P[6]) < S(P[11]) ? S(P[10]) - S(P[6]) : S(P[10]) - S(P[11]));
        }
        // The wave after the spike becomes the R; the return keeps the next test from taking it
        // for another spike.
        P[9] = P[11];
        P[11] = P[10] = P[7] = 0;
        return;
      }
    }
    if (P[9] > 0 && 2 * (P[9] - b) < P[13] - P[9] && S(P[9]) - S(b) > 15 && (P[9] - b <= w || ctx_.PaceFlag == 2)) {
      long t = P[9] + 1;
      while (t < P[13] && AN(t) > AN(b)) ++t;
      t = std::min<long>(t, P[13]);
      if (t - b < w && 1.8 * (t - b) < P[13] - t) {
        ctx_.PaceFlag = 2;
        width() = plat::chk16(t - b);
        component(S(P[9]) - S(P[6]));
        if (P[10] > 0 && S(P[10]) < S(b) && 1.8 * (P[10] - b) < P[13] - P[10] && P[10] - b < w) {
          // The dip below the onset level counts as part of the spike, so the width becomes P[10]
          // - b: for b 100, t 104, P[10] 106 it is 4 + 2 = 6.
          width() = plat::chk16(width() + P[10] - t);
          component(S(P[10]) - S(P[6]));
        }
        P[9] = static_cast<std::int32_t>(t);
      }
    }
  }

  // V3: the sharpest narrow peak of AnSignal between the QRS onset and the
  // located complex's start.
  void sharpestPeak() {
    const long from = std::max<long>(P[6], ctx_.PStart);
    const long to = std::max<long>(P[6], QrsOnset[lead_][cycle_]);
    long a1 = 0, p1 = 0, a2 = 0, p2 = 0;
    for (long s = std::max(from, 3L); s < to && s + 2 <= MaxSamples; ++s) {
      const long d1 = AN(s) - AN(s - 2), d2 = AN(s) - AN(s + 2);
      // Sharpness is the smaller step to the samples two away, and 0 unless both have the same
      // sign: levels 5, 40, 10 give min(35, 30) = 30.
      const long v = (d1 > 0 && d2 > 0) || (d1 < 0 && d2 < 0) ? std::min(std::labs(d1), std::labs(d2)) : 0;
      if (v > a1) {
        if (p1 > 0 && s - p1 > 3) a2 = a1, p2 = p1;
        a1 = v;
        p1 = s;
      } else if (v > a2 && s - p1 > 3) {
        a2 = v;
        p2 = s;
      }
    }
    if (a1 <= 20) return;
    a1 = peakHeight(p1, true);
    if (p2 > 0) a2 = peakHeight(p2, false);
    // Heights 50 and 19 pass, 50 and 20 do not. A first peak set to 0 for its width cannot pass,
    // since a2 is never negative.
    if (a2 * 2.5 < a1) {
      width() = plat::chk16(P[6] - p1);
      ctx_.PaceInfo[2][1] = plat::chk16(a1);
      ctx_.PaceFlag = 2;
    }
  }

  // The height of the peak at p above its feet; for the first peak 0 when
  // the feet are more than 9 samples apart. The feet do not walk past the
  // left end of the cycle's walk (nor the record's first sample) and the
  // record's last sample.
  long peakHeight(long p, bool first) const {
    const bool up = AN(p) > AN(p - 2);
    auto further = [&](long a, long b, long by) { return up ? AN(b) - AN(a) > by : AN(a) - AN(b) > by; };
    const long leftEnd = std::max<long>(1, std::min<long>(ctx_.PStart, p - 2));
    long left = p - 2;
    if (further(p - 1, left, 0)) left = p - 1;
    for (long x = p - 3; x >= leftEnd && further(x, left, 1); --x) left = x;
    long right = p + 2;
    if (further(p + 1, right, 0)) right = p + 1;
    for (long x = p + 3; x <= WorkCountMargin && further(x, right, 21); ++x) right = x;
    if (first && right - left > 9) return 0;
    return std::labs(q12e::round((2.0 * AN(p) - AN(left) - AN(right)) / 2.0));
  }
};

} // namespace

void AnalysePacingSpikes(int lead, int cycle) { PacingSpikeSearch(lead, cycle).run(); }

} // namespace q12e
