// SearchSecondPWave: the search for a P wave on the T region of a lead cycle,
// in its stages along the T wave; each finding overwrites the one before.
#include "engine/waves/SecondPWaveSearch.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "engine/state/BeatState.h"
#include "engine/state/LayoutState.h"
#include "engine/state/SignalState.h"
#include "engine/state/Stage1State.h"
#include "engine/state/Stage2State.h"
#include "engine/state/Stage3State.h"
#include "engine/waves/EndOfT.h"
#include "engine/waves/WavePointRoutines.h"

namespace q12e {

namespace {

class SecondPSearch {
public:
  SecondPSearch(int g, int l, int c)
      : g_(g),
        l_(l),
        c_(c),
        S(SparseSignal[l]),
        A(AnSignal[l]),
        P(DelinContext.Points),
        H(DelinContext.Heights),
        n_(ApproxCount),
        sg_(WaveSign) {}

  void Run() {
    ApexPair();
    NarrowHumpAtApex();
    WalkDownTheLimb();
    HalfIntervalSearch();
    if (HumpScan()) return;
    AfterTSearch();
  }

private:
  bool Point(std::int32_t p) const { return S[p] != NoSample; }
  std::int32_t NVP(long p) const { return NearestValidPoint(l_, static_cast<std::int32_t>(p)); }
  std::int32_t V(int k) const { return ApproxVertex[k]; }
  int Ang(int k) const { return ApproxAngle[k]; }

  void Record(std::int32_t apex, long size) {
    DelinContext.SecondPPoint1 = apex;
    DelinContext.SecondPSize = size;
  }
  void Record(std::int32_t apex, long size, std::int32_t onset) {
    Record(apex, size);
    DelinContext.SecondPPoint2 = onset;
  }

  // ---- Point steps on the reduced signal ---------------------------------

  // x - 5 when a point, else the first point from x - 2 down, stopping at
  // the start of the T region.
  std::int32_t Prev5(std::int32_t x) const {
    if (Point(x - 5)) return x - 5;
    std::int32_t j = x - 2;
    while (j > P[13] && !Point(j)) --j;
    return j;
  }
  // x + `step` when a point, else the first point from x + `from` up (the
  // end of the record when none follows).
  std::int32_t NextPoint(std::int32_t x, int step, int from) const {
    if (x + step < SampleCount && Point(x + step)) return x + step;
    std::int32_t j = x + from;
    while (j < SampleCount && !Point(j)) ++j;
    return std::min<std::int32_t>(j, SampleCount);
  }
  std::int32_t Next5(std::int32_t x) const { return NextPoint(x, 5, 3); }
  // x - 5 when a point, else the first point from x - 3 down.
  std::int32_t Back5(std::int32_t x) const {
    if (x - 5 >= 1 && Point(x - 5)) return x - 5;
    std::int32_t j = x - 3;
    while (j > 1 && !Point(j)) --j;
    return std::max<std::int32_t>(j, 1);
  }
  // The first point from x + 5 up (the step of the after-T search).
  std::int32_t Step(std::int32_t x) const {
    std::int32_t j = x + 5;
    while (j < SampleCount && !Point(j)) ++j;
    return std::min<std::int32_t>(j, SampleCount);
  }

  // The angle of the stretch from a to b against the isoline, degrees.
  float Angle(std::int32_t a, std::int32_t b) const {
    return static_cast<float>(StepSlopeAngle(S[b] - S[a], 2 * (b - a)) -
                              static_cast<long double>(DelinContext.IsoAngle));
  }

  // A narrow peak of AnSignal at p against the samples 5 before and after.
  bool NarrowPeak(std::int32_t p) const {
    return A[p] - A[p - 5] >= 2 && A[p] - A[p + 5] >= 2 && 2 * A[p] - A[p - 5] - A[p + 5] >= 8;
  }
  // The highest AnSignal sample from `from` to `to`, scanned upwards with the
  // running maximum starting at `start` (a later sample wins only when
  // strictly higher).
  std::int32_t Highest(std::int32_t from, std::int32_t to, std::int32_t start) const {
    std::int32_t best = start;
    for (std::int32_t q = from; q <= to; ++q)
      if (A[q] > A[best]) best = q;
    return best;
  }

  // ---- Stages along the T region -----------------------------------------

  // Two T apexes close together (or none after the apex): the smaller one.
  void ApexPair() {
    if (P[17] - P[16] > 10) return;
    if (std::abs(H[16]) < std::abs(H[17])) Record(P[16], std::abs(H[16]));
    else Record(P[17], std::abs(H[17]));
  }

  // A narrow hump standing on the positive T apex.
  void NarrowHumpAtApex() {
    std::int32_t p;
    if (sg_ > 0) p = P[16];
    else if (sg_ < 0 && P[17] > 0) p = P[17];
    else return;
    p = Highest(p - 2, p + 2, p - 2);
    if (!NarrowPeak(p)) return;
    int k0 = 0;
    for (int k = 1; k <= n_; ++k)
      if (std::abs(ApproxExtreme[k] - p) < 3) k0 = k;
    if (k0 == 0)
      for (int k = 1; k <= n_; ++k)
        if (std::abs(V(k) - p) < 3) k0 = k;
    if (k0 == 0) return;
    int kl = 0, kr = 0;
    for (int t = k0 - 1; t > 1 && kl == 0; --t)
      if (Ang(t) - Ang(t - 1) > 10 && Ang(t - 1) < 30) kl = t;
    for (int t = k0 + 1; t <= n_ && kr == 0; ++t)
      if (Ang(t) - Ang(t - 1) > 10 && Ang(t) > -30) kr = t;
    if (kl == 0 || p - V(kl) > 15 || (kr == 0 && n_ > k0)) return;
    const std::int32_t lf = V(kl), rt = k0 == n_ ? P[20] : V(kr);
    if (rt - lf > 20) return;
    const int h1 = A[p] - A[lf], h2 = A[p] - A[rt];
    const std::int32_t rightEnd = DelinContext.IsoRightEnd;
    if (h1 > h2 && rt == rightEnd) return;
    const int hh = q12e::round((h1 + h2) / 2.0);
    const double r = rt == lf ? 0.0 : static_cast<double>(hh) / (rt - lf);
    if ((hh < 8 || r < 0.5) && (lf - P[13] < 100 || (hh < 6 && r < 0.35))) return;
    if (r < 1 && lf - P[13] < 100 && std::abs(A[rightEnd] - A[rt]) < 10) {
      const int step = std::abs(A[rightEnd] - A[lf]);
      if (step < 10 || step < hh) return;
    }
    Record(p, hh, lf);
    if (lf <= P[17] && P[17] <= rt) P[17] = 0;
    if (lf <= P[16] && P[16] <= rt) P[16] = lf;
  }

  // Walks from the T apex down its rising limb to the start of the T region
  // and places the points 14 and 15; looks for notches on the way.
  void WalkDownTheLimb() {
    P[14] = 0;
    P[15] = 0;
    w_ = static_cast<I16>(P[16] - P[13]);
    std::int32_t x = P[16], y = Prev5(x);
    int d0 = S[x] - S[y];
    for (;;) {
      x = y;
      y = Prev5(x);
      if (y < P[13]) break;
      int d = S[x] - S[y];
      const int t = (d - d0) * sg_;
      if (t >= -1) {
        if (d0 < sg_ * d) d0 = d;
        continue;
      }
      // The slope weakens: a short kink is jumped over.
      if (P[13] + 10 > x || t < -2) break;
      std::int32_t z = x - 10;
      if (!Point(z)) {
        z = x - 7;
        while (z > P[13] && !Point(z)) --z;
      }
      const std::int32_t u = NextPoint(x, 10, 7);
      d = S[x] - S[z];
      const int d10 = S[u] - S[x];
      if ((d - d10) * sg_ < -1) break;
      x = z;
      if (d0 < sg_ * d) d0 = d;
      y = Prev5(x);
    }
    if (x - P[13] <= 10) StraightLimb();
    else BentLimb(x);
  }

  // No bend on the way down: the shape of the limb places point 14, and a
  // following part of opposite sign that outweighs the apex becomes the T.
  void StraightLimb() {
    const std::int32_t q1 = NVP(P[13] + q12e::round(0.5 * w_)), q0 = NVP(P[13] + 5);
    if (q1 - q0 < 3 || P[16] - 5 <= q1) return;
    std::int32_t q2 = P[16] - 5;
    if (!Point(q2))
      for (q2 = P[16] - 3; q2 > P[13] && !Point(q2);) --q2;
    if (q2 - q1 < 3) return;
    const float a2 = Angle(q1, q2), a1 = Angle(q0, q1);
    const float d = (a1 - a2) * sg_;
    if (d < 6 || (P[17] == 0 && (d < 9 || (d < 12 && a2 > 15)))) return;
    std::int32_t q = NVP(P[13] + q12e::round(0.75 * w_) - 5);
    if (q <= P[13]) q = P[13] + 5;
    if (!Point(q)) q = NextPoint(P[13], 3, 3);
    const float a3 = Angle(q, Next5(q));
    const long span = P[16] - P[13];
    if (P[17] > 0 && -H[17] * sg_ > H[16] * sg_ &&
        ((std::fabs(a3) < 20 && span <= 30) || (std::fabs(a3) < 30 && span <= 25))) {
      P[14] = P[16];
      P[16] = P[17];
      P[17] = 0;
      sg_ = -sg_;
      WaveSign = sg_;
      H[14] = H[16];
      H[16] = H[17];
      H[17] = 0;
      return;
    }
    if (sg_ * a3 < 30) P[14] = q;
  }

  // A bend on the way down at x: the T onset (point 15) at the strongest
  // turn above it, notches on the limb, the highest level before the bend.
  void BentLimb(std::int32_t x) {
    float a2 = Angle(x, Next5(x));
    std::int32_t z = Back5(x);
    float a1 = Angle(z, x);
    std::int32_t bend = x;
    float d = (a2 - a1) * sg_;
    while (sg_ * a1 >= 2) {
      x = z;
      if (P[13] + 5 >= x || x - P[13] < w_ / 4.0) break;
      a2 = a1;
      z = Back5(x);
      a1 = Angle(z, x);
      const float e = (a2 - a1) * sg_;
      if (e > d) {
        bend = x;
        d = e;
      } else if (e > d / 2 && sg_ * a2 > 20) {
        bend = x;
      }
      if (!(e > 1 || sg_ * a1 > 15)) break;
    }
    P[15] = bend;
    if (P[15] <= P[13]) {
      P[15] = 0;
      return;
    }
    w_ = static_cast<I16>(P[15] - P[13]);
    if (w_ < 15) {
      // The bend lies close to the start of the T region.
      if (sg_ * Angle(P[13], P[15]) < 0) {
        P[14] = P[15];
        std::int32_t j = P[15] + 5;
        while (j < SampleCount && !(Point(j) && (j >= P[16] - 10 || (S[j] - S[P[13]]) * sg_ >= 0))) ++j;
        P[15] = j;
      }
      return;
    }
    if (sg_ * a1 < 0 && sg_ * a2 > 10 && sg_ * d > 20) NotchOnTheLimb(x);
    NotchesLeftOfTheApex(d);
    HighestBeforeTheBend();
  }

  void NotchOnTheLimb(std::int32_t x) {
    std::int32_t mm = x - 5;
    while (mm > 1 && !Point(mm)) --mm;
    std::int32_t nn = mm - 5;
    while (nn > 1 && !Point(nn)) --nn;
    if ((S[nn] - S[mm]) * sg_ > 0) mm = nn;
    if ((S[mm] - S[x]) * sg_ >= 5) Record(x, S[x] - S[mm]);
    int k1 = 0;
    for (int k = 4; k <= n_; ++k)
      if (V(k) >= x && V(k - 1) < x && V(k - 2) > P[13]) k1 = k;
    if (k1 == 0) return;
    int kk = k1 - 1;
    int e1 = Ang(kk) - Ang(kk - 1);
    while (kk > 2 && V(kk - 2) > P[13] && sg_ * (Ang(kk - 1) - Ang(kk - 2)) < sg_ * e1) {
      --kk;
      e1 = Ang(kk) - Ang(kk - 1);
    }
    int kj = kk - 1;
    // Vertex 1 has no segment before it: no second turn there.
    if (kj < 2) return;
    int e2 = Ang(kj) - Ang(kj - 1);
    while (kj > 2 && V(kj - 2) > P[13] && sg_ * (Ang(kj - 1) - Ang(kj - 2)) > sg_ * e2) {
      --kj;
      e2 = Ang(kj) - Ang(kj - 1);
    }
    if (sg_ * e1 < -10 && sg_ * e2 > 10 && x - V(kk) <= 20)
      Record(V(kk), std::max(std::abs(S[V(kk)] - S[V(kj)]), std::abs(S[V(kk)] - S[V(k1)])), V(kj));
  }

  void NotchesLeftOfTheApex(float d) {
    if (!(P[16] - P[13] > 30 && sg_ * d > 15)) return;
    for (int k = 4; k <= n_ - 1; ++k) {
      if (!(V(k) > P[13] && V(k) < P[16] && V(k - 2) > P[13] && (Ang(k - 2) - Ang(k - 3)) * sg_ > 10 &&
            (Ang(k - 1) - Ang(k - 2)) * sg_ < -15))
        continue;
      if (P[16] - P[15] <= 10 && std::abs(S[P[16]] - S[P[15]]) < 25)
        Record(P[15], std::abs(S[P[16]] - S[P[15]]), P[15]);
      else Record(V(k - 1), std::abs(S[V(k - 1)] - S[V(k - 2)]), V(k - 2));
    }
  }

  void HighestBeforeTheBend() {
    int ex = sg_ > 0 ? -32000 : 32000;
    std::int32_t px = 0;
    for (std::int32_t j = P[13] + 5; j < P[15] - 5; ++j)
      if (Point(j) && (S[j] - ex) * sg_ > 0) {
        ex = S[j];
        px = j;
      }
    const int rise = (ex - S[P[15]]) * sg_;
    if (px > 0 && rise > 0) {
      if (rise > 5 && static_cast<double>(rise) / (P[15] - px) > 0.5) Record(px, ex - S[P[15]]);
      else P[14] = px;
    } else {
      P[14] = NVP(P[13] + q12e::round(w_ / 2.0));
    }
  }

  // At a high rate: a wave half a beat interval after the cycle's own P.
  void HalfIntervalSearch() {
    const bool p4 = P[4] > 0 && H[4] > 4, p3 = P[3] > 0 && H[3] > 4;
    if (!(HeartRate > 110 && std::abs(DelinContext.SecondPSize) < 5 && (p4 || p3))) return;
    const I16 expected = (p4 ? P[4] : P[3]) + q12e::round(0.5 * GlobalMeanRR);
    std::int32_t best = 0, found = 0;
    int height = 0;
    for (std::int32_t j = P[13]; j <= P[15] - 5; ++j) {
      if (!Point(j)) continue;
      const I16 ha = S[j] - S[NVP(j - 8)], hb = S[j] - S[NVP(j + 10)];
      if (ha > 4 && hb > 4 && std::abs(j - expected) < 10) {
        best = j;
        height = std::min<int>(ha, hb);
      } else if (best > 0 && j - best <= 15 && hb - ha > 3) {
        found = j;
      }
    }
    if (found > 0) Record(best, height);
  }

  // A narrow hump of AnSignal between the T apex and the T end. True when
  // one was recorded (the search ends).
  bool HumpScan() {
    const int b = BaselineSwing[l_];
    for (std::int32_t j = P[16] - 2; j < P[18] + 2;) {
      const int left = A[j] - A[j - 5], right = A[j] - A[j + 5], curve = 2 * A[j] - A[j - 5] - A[j + 5];
      int dir;
      if (left > 2 * b + 3 && right > 2 * b + 3 && curve > 4 * b + 10) dir = 1;
      else if (left < -3 - 2 * b && right < -3 - 2 * b && curve < -10 - 4 * b) dir = -1;
      else {
        ++j;
        continue;
      }
      std::int32_t pk = j;
      for (std::int32_t t = j - 4; t <= j + 4; ++t)
        if ((A[t] - A[pk]) * dir > 0) pk = t;
      // The feet: where the signal stops falling away from the apex.
      j = pk;
      while (j > pk - 5 && (A[pk] - A[j - 1]) * dir <= 3) --j;
      std::int32_t t0 = 0;
      for (; j >= P[16] - 2 && t0 == 0; --j)
        if ((A[j] - A[j - 1]) * dir <= 0 && (A[j] - A[j - 2]) * dir <= 0 && (A[j] - A[j - 5]) * dir <= 2) t0 = j;
      j = pk;
      while (j < SampleCount && j < pk + 5 && (A[pk] - A[j + 1]) * dir <= 3) ++j;
      std::int32_t t1 = 0;
      for (; j < SampleCount - 5 && j < pk + 50 && t1 == 0; ++j)
        if ((A[j] - A[j + 1]) * dir <= 0 && (A[j] - A[j + 2]) * dir <= 0 && (A[j] - A[j + 5]) * dir <= 2) t1 = j;
      if (HumpAccepted(pk, t0, t1, dir, b)) {
        Record(pk, A[pk] - q12e::round((A[t0] + A[t1]) / 2.0), t0);
        return true;
      }
      j = pk + 11;
    }
    return false;
  }

  bool HumpAccepted(std::int32_t pk, std::int32_t t0, std::int32_t t1, int dir, int b) const {
    if (t0 == 0 || t1 == 0 || t1 - t0 > 30) return false;
    const int riseLeft = (A[pk] - A[t0]) * dir, riseRight = (A[pk] - A[t1]) * dir;
    if (riseLeft >= 35 || riseRight >= 35 || (t1 - t0 > 20 && (A[t1] - A[t0]) * dir >= 14)) return false;
    if (P[16] > t0) return t1 - t0 <= 25 && riseLeft > 2 * b + 5 && riseRight > 2 * b + 5;
    if (pk < P[18] + 5) {
      if (!(t1 + 15 < SampleCount)) return false;
      // The signal does not climb back to the hump's level within 15 samples.
      for (const int after : {10, 15})
        if ((A[pk] - A[t1 + after]) * dir < 5 && (A[t1 + after] - A[t1]) * dir > 5) return false;
    }
    return true;
  }

  // A wave that rises where the T wave has ended.
  void AfterTSearch() {
    std::int32_t x0 = P[16], e = P[20];
    int sgn = sg_;
    if (P[17] > 0) {
      if (-H[17] * sg_ > H[16] * sg_) {
        sgn = -sg_;
        x0 = P[17];
      } else {
        e = P[17];
      }
    }
    const std::int32_t start = x0;
    int d0 = S[Step(x0)] - S[x0];
    std::int32_t x = x0, tp = 0;
    for (;;) {
      x = Step(x);
      if (e - 5 <= x) return;
      const int d = S[Step(x)] - S[x];
      if (((d - d0) * sgn >= 3 && sgn * d > -5) || ((d - d0) * sgn >= 10 && sgn * d > -10)) {
        tp = x;
        break;
      }
      d0 = d;
    }
    const std::int32_t turn = x;
    // The wave's apex, and its bases on both sides.
    std::int32_t pk = Step(tp);
    int ext = S[pk];
    for (std::int32_t t = pk; t < e - 5; ++t)
      if (Point(t) && (S[t] - ext) * sgn > 0) {
        ext = S[t];
        pk = t;
      }
    int b1 = S[tp], dl = (ext - S[tp]) * sgn;
    for (std::int32_t t = tp - 5; t < pk; ++t)
      if (Point(t) && (S[t] - b1) * sgn < 0) {
        b1 = S[t];
        tp = t;
        dl = (ext - S[t]) * sgn;
      }
    int b2 = S[pk], dr = 0;
    for (std::int32_t t = pk; t <= pk + 15 && t <= e; ++t)
      if (Point(t) && (S[t] - b2) * sgn < 0) {
        b2 = S[t];
        dr = (ext - S[t]) * sgn;
      }
    const int hw = q12e::round((dl + dr) / 2.0);
    bool counts = pk > 0 && BaselineSwing[l_] <= hw && pk - tp <= 30 &&
                  ((S[tp] - S[e]) * sgn >= 10 || (hw > 5 && std::abs(S[start] - S[pk]) <= 20) ||
                   (hw > 2 && std::abs(S[pk] - S[e]) >= 8));
    if (!counts && pk > 0 && BaselineSwing[l_] <= hw && pk - tp <= 30 && sgn > 0 && S[start] - S[tp] <= 40) {
      const std::int32_t q = Highest(start - 2, start + 2, start);
      counts = NarrowPeak(q);
    }
    if (counts) {
      RecordWaveAfterT(sgn, tp, pk, hw, start);
      return;
    }
    if ((S[turn] - S[e]) * sgn <= 10) return;
    // The signal still falls to the end: a late wave on the T tail.
    x = tp;
    d0 = S[Step(x)] - S[x];
    for (;;) {
      x = Step(x);
      if (e - 5 < x) return;
      const int d = S[Step(x)] - S[x];
      if ((d - d0) * sgn > 0) {
        d0 = d;
        continue;
      }
      const int level = (S[x] - S[e]) * sgn;
      if (((d - d0) * sgn >= -1 && level < 12) || level <= 8) return;
      DelinContext.SecondPPoint1 = P[16];
      return;
    }
  }

  void RecordWaveAfterT(int sgn, std::int32_t tp, std::int32_t pk, int hw, std::int32_t start) {
    if (sgn > 0) Record(pk, hw, tp);
    else Record(tp, hw, tp - 10 > start ? tp - 10 : start);
    // An upright wave half a beat interval after the cycle's P: the T apex is
    // the better place when it lies nearer to there.
    const bool third = H[3] > H[4];
    const std::int32_t pp = third ? P[3] : P[4];
    const int pa = third ? H[3] : H[4];
    if (sgn > 0 && pp > 0 && c_ > 0 && Cikl[g_] > c_ && RR[g_][c_] < 120) {
      const std::int32_t half = q12e::round(RR[g_][c_] / 2.0);
      const I16 dd = std::abs(start - pp - half);
      if (dd < 10 && std::abs(DelinContext.SecondPPoint1 - pp - half) > dd)
        Record(start, std::min(pa, S[start] - S[tp]), start - 10 > P[13] ? start - 10 : start - 5);
    }
    if (tp - 20 < P[17] && P[17] <= tp + 20) P[17] = 0;
  }

  const int g_, l_, c_;
  const plat::Arr<I16, 1, MaxSamples>& S;
  const plat::Arr<I16, 1, MaxSamples>& A;
  plat::Arr<std::int32_t, 1, 20>& P;
  plat::Arr<I16, 1, 20>& H;
  const int n_;
  int sg_;  // polarity of the T wave
  I16 w_ = 0;
};

} // namespace

void SearchSecondPWave(int group, int lead, int cycle) { SecondPSearch(group, lead, cycle).Run(); }

} // namespace q12e
