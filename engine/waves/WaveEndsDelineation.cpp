// DelineateWaveEnds: the end of the delineation of the lead cycle in hand.
// Its first section (here) re-draws the isoline to the cycle's right end,
// finds the T wave's extremes on the rightward polyline, places the T points
// 14 to 18, a wave after the T (19, 20), lets SearchSecondPWave re-place the
// T onset points, and measures the T: amplitudes, sharpness, symmetry, the T
// end by the tangent at its steepest fall and the QT. The QRS and ST
// sections follow (WaveEndSections.h).
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "engine/state/BeatState.h"
#include "engine/state/Stage1State.h"
#include "engine/waves/DelineationWorkers.h"
#include "engine/waves/LeadCycleWalk.h"
#include "engine/waves/SecondPWaveSearch.h"
#include "engine/waves/WaveEndSections.h"

namespace q12e {

namespace {

class TWaveWalk : LeadCycleWalk {
public:
  TWaveWalk(I16& counter, int group, int lead, int cycle)
      : LeadCycleWalk(lead, cycle), group_(group), counter_(counter), c_(counter) {}

  // False when the lead cycle was rejected.
  bool run() {
    AngleLow = 10;
    AngleMid = 20;
    Code[5] = 0;
    ctx_.IsoRightLevel = static_cast<std::int16_t>(S(ctx_.IsoRight));
    redrawTo(ctx_.IsoRightEnd);
    const bool ok = walk();
    counter_ = plat::chk16(c_);
    return ok;
  }

private:
  const int group_;
  I16& counter_;
  long c_;  // the vertex counter
  long s() const { return WaveSign; }

  void redrawTo(long q) {
    ctx_.IsoRightEnd = static_cast<std::int32_t>(q);
    ctx_.RightEndLevel = static_cast<std::int16_t>(S(q));
    ctx_.IsoSlope = SlopeOrLevel(static_cast<double>(ctx_.RightEndLevel - ctx_.IsoRightLevel),
                                 static_cast<double>(q - ctx_.IsoRight));
    ctx_.IsoAngle = SlopeAngle(ctx_.IsoSlope, 2);
  }
  // Height of a wave point for the work record: 0 for an absent point and a
  // height of 32000 or more.
  long pointHeight(long p) const {
    const long h = height(p);
    return std::labs(h) >= 32000 ? 0 : h;
  }
  void heightsFrom(int first, int last) {
    for (int k = first; k <= last; ++k) Hgt[k] = plat::chk16(pointHeight(P[k]));
  }
  long wa(int k) const { return Hgt[k]; }
  bool endOfPolyline(long c) const { return c > jk() || B(c) == 0; }

  // The highest and the lowest vertex height of the T search and their
  // vertices (0 when none).
  struct TExtremes {
    long tMax = 0, tMin = 0, vMax = 0, vMin = 0;
  };

  bool walk();
  long startOfSt() const;
  TExtremes extremesAfter(long s0) const;
  long dropWeakerExtreme(TExtremes& x) const;
  bool firstIsTWave(const TExtremes& e, long r, long f, long g) const;
  bool walkToTApex(long f, long p);
  bool endAfterTApex();
  bool endAfterSecondExtreme(long g);
  void tailAfterEnd(long c, char entry);
  void orderEnds();
  void tPhases();
  void tMeasures();
  void tEndAndQt();
};

// T2: where the ST segment starts for the T search.
long TWaveWalk::startOfSt() const {
  const long p13 = P[13];
  if (GlobalMeanRR < 100 || P[13] - P[6] >= 40) return p13 + 10;
  long s0 = p13 + (GlobalMeanRR < 180 ? 13 : 17);
  if (cycle_ > 0 && std::labs(CycleTMeasure[group_][cycle_] - TMeasureRef) <= 10) {
    const long e = q12e::round(static_cast<double>(CycleTEnd[group_][cycle_] - p13) / 4.0);
    const long sl2 = ctx_.Bound13;
    s0 = sl2 < 1 || p13 <= sl2 ? std::max(s0, p13 + e) : std::max(s0, sl2 + e);
  }
  return s0;
}

bool TWaveWalk::walk() {
  const long s0 = startOfSt();
  // T3: the extremes after the ST start.
  TExtremes e = extremesAfter(s0);
  // T4: both extremes: the one at the end of a rising ST is measured from
  // the level 40 % of the way to it; the weaker is dropped.
  const long r = dropWeakerExtreme(e);
  // T5: the first extreme, or the second when that is the T wave.
  long f, g = 0;
  if (e.vMax > 0 && e.vMin > 0) {
    f = std::min(e.vMax, e.vMin);
    g = std::max(e.vMax, e.vMin);
  } else {
    f = e.vMax > 0 ? e.vMax : e.vMin;
  }
  if (f == 0) {
    orderEnds();
    return true;
  }
  WaveSign = static_cast<std::int16_t>(f == e.vMax ? 1 : -1);
  const long p = A(c_) * s();
  if (g > 0 && !firstIsTWave(e, r, f, g)) {
    f = g;
    g = 0;
    WaveSign = static_cast<std::int16_t>(-WaveSign);
  }
  // T6: the walk to the T apex, placing the ST point 14 and the T onset 15.
  if (walkToTApex(f, p)) {
    // T7: the T apex and the T end.
    takeApex(16, c_);
    return g == 0 ? endAfterTApex() : endAfterSecondExtreme(g);
  }
  orderEnds();
  return true;
}

// T3: the highest and the lowest vertex after the ST start s0 (a vertex
// close to it that crosses the isoline left out).
TWaveWalk::TExtremes TWaveWalk::extremesAfter(long s0) const {
  TExtremes x;
  for (long j = c_ + 1; j <= jk(); ++j) {
    if (!(s0 < B(j) && B(j) < ctx_.IsoRightEnd - 5)) continue;
    const long v = height(B(j));
    if (B(j) < s0 + 15 && ((v > 0 && A(j - 1) < 0) || (v < 0 && A(j - 1) > 0))) continue;
    if (v >= x.tMax) x.tMax = v, x.vMax = j;
    if (v <= x.tMin) x.tMin = v, x.vMin = j;
  }
  return x;
}

// T4: of both extremes, the one at the end of a rising ST measured from the
// level 40 % of the way to it and the weaker dropped (its vertex cleared);
// the level (0 when not measured).
long TWaveWalk::dropWeakerExtreme(TExtremes& x) const {
  long r = 0;
  const long sl4 = ctx_.Bound18;
  if (x.vMax > 0 && x.vMin > 0) {
    bool gave = false;
    int corrected = 0;  // +1 Tmax, -1 Tmin
    if (x.vMax < x.vMin) {
      if (sl4 > 0 && B(x.vMin) > sl4 + 10) {
        x.vMin = 0;
        gave = true;
      } else {
        r = height(NVP(P[13] + q12e::round(0.4 * static_cast<double>(B(x.vMax) - P[13]))));
        if (S(B(x.vMax)) < S(B(x.vMax) - 5) || x.tMax - r < 3) x.tMax -= r, corrected = 1;
      }
    } else {
      if (sl4 > 0 && B(x.vMax) > sl4 + 10) {
        x.vMax = 0;
        gave = true;
      } else {
        r = height(NVP(P[13] + q12e::round(0.4 * static_cast<double>(B(x.vMin) - P[13]))));
        if (S(B(x.vMin) - 5) < S(B(x.vMin)) || r - x.tMin < 4) x.tMin -= r, corrected = -1;
      }
    }
    if (!gave) {
      if ((x.tMax > -2 * x.tMin && x.tMin > -4) || (x.tMax > -x.tMin && x.tMin > -3)) x.vMin = 0;
      if ((x.tMax <= 2 && -x.tMin > 2 * x.tMax) || (x.tMax < 2 && -x.tMin > x.tMax)) x.vMax = 0;
      if (corrected == 1) x.tMax += r;
      if (corrected == -1) x.tMin += r;
    }
  }
  return r;
}

// T5: whether the first extreme f stays the T wave rather than the second g.
bool TWaveWalk::firstIsTWave(const TExtremes& e, long r, long f, long g) const {
  const double a0 = static_cast<double>(q12e::round(StepAngle(S(B(f)) - S(P[13]), B(f) - P[13])));
  const double x = f == e.vMax ? e.tMax - r : r - e.tMin;
  const double y = f == e.vMax ? -e.tMin : e.tMax;
  const long b = A(f - 1) * s();
  const long toF = B(f) - P[13], fToG = B(g) - B(f);
  bool stays = toF > 35 || (s() < 0 && toF > 29 && a0 <= -3);
  if (!stays && b > 4 && !(b < 9 && D(f - 1) > 14) && !(b < 9 && toF < fToG) &&
      !(b < 14 && D(f - 1) > 14 && x < y / 1.3))
    stays = 0.4 * fToG <= toF && (s() * a0 >= 5.0 || fToG < 35 || g - f < 4);
  if (!stays && f > 2 && B(f - 2) >= P[13] && fToG < toF) {
    const bool switches = A(f - 2) * s() < 26 && (A(f - 1) - A(f - 2)) * s() < 3;
    if (!switches) stays = b > 4;
  }
  return stays;
}

// T6: the walk from the vertex counter to the T apex f, placing the ST point
// 14 and the T onset 15; p is the height of the vertex walked from. True when
// it reached the apex.
bool TWaveWalk::walkToTApex(long f, long p) {
  long c = c_;
  bool atApex = false;
  for (;;) {
    ++c;
    c_ = c;
    if (c > 17 || B(c) == 0) break;
    if (c == f) {
      if (P[15] == 0) P[15] = static_cast<std::int32_t>(B(c - 1));
      atApex = true;
      break;
    }
    if (c == f - 1) {
      if (p < A(c) * s() && A(c - 1) * s() < A(c) * s()) P[15] = static_cast<std::int32_t>(B(c));
      else if (P[15] == 0 && A(c) * s() < p && A(c) * s() < A(c - 1) * s()) P[14] = static_cast<std::int32_t>(B(c));
      ++c;
      c_ = c;
      atApex = B(c) != 0;
      break;
    }
    if (c == f - 2 && A(c) * s() > 40) {
      const long d1 = (A(c) - A(c - 1)) * s(), d2 = (A(c + 1) - A(c)) * s();
      if (d2 < d1 || d1 > 10) {
        P[15] = static_cast<std::int32_t>(B(c));
        c += 2;
        c_ = c;
        atApex = B(c) != 0;
        break;
      }
    }
    if (A(c) * s() <= 0) takeApex(14, c);
    if (A(c) * s() > 6 && A(c) * s() > A(c - 1) * s() + 10) {
      const long over = A(c) * s() - A(c - 1) * s();
      if (D(c) >= 11 || (D(c) > 9 && over > 20) || (D(c) > 4 && over > 30) || A(c + 1) * s() > A(c - 1) * s() + 15)
        P[15] = static_cast<std::int32_t>(B(c));
    }
    p = A(c) * s();
  }
  return atApex;
}

// T7 after a single extreme: the T end at the first turn after the apex.
bool TWaveWalk::endAfterTApex() {
  for (;;) {
    ++c_;
    const long k = c_;
    if (endOfPolyline(k)) {
      P[18] = ctx_.IsoRightEnd;
      orderEnds();
      return !rejected();
    }
    const long as = A(k) * s();
    const bool turn = as >= -19 && (std::labs(H(k)) <= 9 || (k < jk() && std::labs(H(k + 1)) < 20 && D(k) > 20)) &&
                      (((A(k) - A(k - 1)) * s() >= 36 && (H(k - 1) - H(k)) * s() >= 41) ||
                       ((A(k) - A(k - 2)) * s() > 35 && (H(k - 2) - H(k)) * s() > 40));
    if (!turn && (as < -6 || (as < -3 && D(k) < 21))) continue;
    if (k + 1 <= jk() && A(k + 1) * s() <= -12 && !(H(k) < 8 && H(k + 1) < 8)) {
      ++c_;  // the next vertex examined is k + 2
      continue;
    }
    takeBend(18, k);
    tailAfterEnd(k, 'a');
    return !rejected();
  }
}

// T7 with a second extreme g: the T end at it, or a wave after the T (point
// 17) and the T end after that.
bool TWaveWalk::endAfterSecondExtreme(long g) {
  c_ = g;
  const long k = g;
  if (s() > 0 && H(k) > -2) {
    takeBend(18, k);
    tailAfterEnd(k, 'a');
    return true;
  }
  if (cycle_ > 0 && cycle_ < Cikl[group_] && CycleRR(group_, cycle_ + 1) < 180) {
    long q = WavePoints[lead_][cycle_ + 1][6];
    if (q < 1) q = NVP(X6[group_][cycle_ + 1]);
    const double u =
        SlopeOrLevel(static_cast<double>(S(q) - ctx_.IsoRightLevel), static_cast<double>(q - ctx_.IsoRight));
    if (std::fabs(u) > 1.5) {
      reject();
      return false;
    }
    const long above = q12e::round(static_cast<double>(S(B(k))) - (static_cast<double>(ctx_.IsoRightLevel) +
                                                                   static_cast<double>(B(k) - ctx_.IsoRight) * u));
    if (s() > 0 && above > -2) {
      takeBend(18, k);
      tailAfterEnd(k, 'a');
      return true;
    }
  }
  takeApex(17, k);
  for (;;) {
    ++c_;
    const long v = c_;
    if (endOfPolyline(v)) {
      P[18] = static_cast<std::int32_t>(Biz(v - 1) > P[17] && std::labs(A(v - 1)) < 10 ? Biz(v - 1) : ctx_.IsoRightEnd);
      orderEnds();
      return true;
    }
    if (A(v) * s() <= -6) {
      if (s() > 0) {
        takeApex(19, v);
        tailAfterEnd(v, 'c');
      } else {
        takeBend(18, v);
        tailAfterEnd(v, 'b');
      }
      return true;
    }
  }
}

// T8: the waves after the T end, from vertex c; entry 'a' (step a), 'b' or
// 'c' (the steps b and c straight away).
void TWaveWalk::tailAfterEnd(long c, char entry) {
  if (entry == 'a') {
    if (!(A(c) * s() > 3)) {
      ++c;
      if (!(c <= jk() && B(c) != 0 && B(c) <= P[18] + 20 && A(c) * s() > 2)) {
        c_ = c;
        orderEnds();
        return;
      }
    }
    if (s() < 0) {
      takeApex(19, c);
      entry = 'c';
    } else {
      entry = 'b';
    }
  }
  if (entry == 'b') {
    for (;;) {
      ++c;
      if (endOfPolyline(c)) {
        P[20] = Biz(c - 1) > P[18] && A(c - 1) < 10 ? static_cast<std::int32_t>(Biz(c - 1)) : NVP(ctx_.IsoRightEnd);
        c_ = c;
        orderEnds();
        return;
      }
      if (A(c) > 3) continue;
      if (B(c) > P[18] + 30) {
        c_ = c;
        orderEnds();
        return;
      }
      if (A(c) < -2) {
        takeApex(19, c);
        break;
      }
      takeBend(19, c);
      if (c != jk() && A(c + 1) < -2) break;
      c_ = c;
      orderEnds();
      return;
    }
  }
  for (;;) {
    ++c;
    if (endOfPolyline(c)) {
      P[20] = Biz(c - 1) > P[19] && A(c - 1) > -10 ? static_cast<std::int32_t>(Biz(c - 1)) : NVP(ctx_.IsoRightEnd);
      break;
    }
    if (B(c) > P[19] + 30 || A(c) >= -3) {
      takeBend(20, c);
      break;
    }
  }
  c_ = c;
  orderEnds();
}

// T9 and T10: the order of the end points, the isoline to the cycle's end,
// the heights; then the T measures (T11 to T15).
void TWaveWalk::orderEnds() {
  if (P[18] == 0) P[18] = NVP(ctx_.IsoRightEnd);
  if (P[18] < P[17]) P[18] = P[17];
  if (P[20] == 0) P[20] = P[19] != 0 ? P[19] : P[18];
  P[20] = std::max({P[20], P[18], P[19]});
  if (P[19] - P[18] < 3 || P[20] - P[19] < 3) P[19] = 0;
  if (P[15] <= P[13]) P[15] = 0;
  if (P[19] == 0 && P[18] < P[20] && std::labs(S(P[20]) - S(P[18])) < 20) {
    const bool nextCycleClose = group_ > 0 && cycle_ < Cikl[group_] && CycleMark[group_][cycle_ + 1] == 0 &&
                                P[20] > QrsOnset[lead_][cycle_ + 1] - 70;
    if (nextCycleClose || (P[15] > 0 && std::labs(S(P[15]) - S(P[18])) < std::labs(S(P[15]) - S(P[20])))) P[20] = P[18];
    else if (std::labs(S(P[6]) - S(P[18])) < std::labs(S(P[6]) - S(P[20]))) P[20] = P[18];
    else P[18] = P[20];
  }
  redrawTo(NVP(P[20]));
  if (P[8] < P[6]) P[8] = P[6];
  if (P[7] > 0 && P[7] < P[8]) P[8] = P[7];
  if (std::fabs(ctx_.IsoSlope) > 1.5) {
    reject();
    return;
  }
  heightsFrom(9, 20);
  if (P[16] != 0) {
    tPhases();
    SearchSecondPWave(group_, lead_, cycle_);
    heightsFrom(14, 17);
    tMeasures();
    tEndAndQt();
  }
  if (P[17] > 0) ctx_.EndPolarity = static_cast<std::int16_t>(wa(16) < 1 ? -1 : 1);
}

// T11: the phases of the T wave.
void TWaveWalk::tPhases() {
  auto shiftUp = [this](bool from14) {
    P[17] = P[16];
    Hgt[17] = Hgt[16];
    P[16] = P[15];
    Hgt[16] = Hgt[15];
    if (from14 && P[14] >= 1) {
      P[15] = P[14];
      Hgt[15] = Hgt[14];
      P[14] = 0;
      Hgt[14] = 0;
    } else {
      P[15] = 0;
      Hgt[15] = 0;
    }
    WaveSign = static_cast<std::int16_t>(-WaveSign);
  };
  if (Code[14] < 2 && s() > 0 && P[14] == 0 && P[15] > 0 && P[15] - P[13] < 11 && wa(15) + 3 < wa(13) &&
      wa(13) + 30 < wa(16))
    Code[14] = 2;
  // A T onset of the other sign becomes the first phase.
  if (P[17] == 0 && wa(15) * s() < 0 && P[15] - P[13] > 30 &&
      !(std::labs(wa(15)) < 11 && 3 * std::labs(wa(15)) <= std::labs(wa(16))) && std::labs(wa(15) - wa(13)) > 10 &&
      !(P[14] != 0 && std::labs(wa(15) - wa(14)) < 11))
    shiftUp(false);
  if (P[17] == 0 && std::labs(wa(16)) < 6 && P[15] > P[13] + 15 && wa(15) * s() < -20) shiftUp(true);
  if (P[17] > 0 && !(std::labs(wa(16)) < 10 && std::labs(wa(17)) < 10) && -wa(17) * s() <= wa(16) * s()) {
    const double g0 = PeakBendAngle(lead_, P[17]);
    const long qtSpan = QtNormLimit;
    if (s() < 0) {
      if (!(wa(17) >= -wa(16) / 5.0 && (wa(17) > 2 || P[17] - P[6] <= qtSpan - 5))) {
        P[18] = IsolineCrossing(lead_, 17, 16);
        P[19] = P[17];
        P[17] = 0;
        Hgt[17] = 0;
      }
    } else if (!((0.2 * wa(16) <= -wa(17) || std::fabs(g0) >= 80) && 0.1 * wa(16) <= -wa(17) &&
                 (-wa(17) > 3 || P[17] - P[6] <= qtSpan - 5))) {
      // The second phase is a wave of its own: the T ends there.
      if (P[19] == 0) P[19] = P[18];
      const long old17 = P[17];
      P[18] = P[17];
      P[17] = 0;
      Hgt[17] = 0;
      redrawTo(old17);
      for (int k = 9; k <= 20; ++k) {
        long h = pointHeight(P[k]);
        if (k >= 13 && h < 0 && ctx_.IsoSlope > 0.05 && P[k] > 0)
          h = q12e::round(static_cast<double>(S(P[k])) -
                          (ctx_.IsoRightLevel + ctx_.IsoSlope * 0.5 * static_cast<double>(P[k] - ctx_.IsoRight)));
        Hgt[k] = plat::chk16(h);
      }
    } else if (-wa(17) < 0.3 * wa(16) && std::fabs(g0) < 80 && P[17] - P[6] > qtSpan - 5 && AN(P[18]) > AN(P[6])) {
      const long next = cycle_ < MaxCycles ? QrsOnset[lead_][cycle_ + 1] : 0;
      long t = P[18];
      long ref = wa(18);
      while (t + 2 <= MaxSamples && !(t >= next - 10) && (AN(t + 1) > ref || AN(t + 2) > ref)) {
        ++t;
        ref = AN(t);
      }
      if (t - P[17] > 14 && wa(17) > -20) {
        P[17] = 0;
        Hgt[17] = 0;
      }
    }
  }
  // The second phase is the larger: a small first phase is only a pre-wave.
  if (P[17] > 0 && -wa(17) * s() > wa(16) * s()) {
    const bool up = s() > 0;
    const long first = wa(16) * s();
    if ((up ? first <= 3 : first < 5) ||
        ((up ? first < 5 : first < 6) && std::labs(wa(17)) > (up ? 3.0 : 2.5) * std::labs(wa(16)) &&
         P[16] - P[13] < 40)) {
      if (P[15] > 0 && std::labs(wa(14)) < std::labs(wa(15))) {
        P[14] = P[15];
        Hgt[14] = Hgt[15];
      }
      P[15] = P[16];
      Hgt[15] = Hgt[16];
      P[16] = P[17];
      Hgt[16] = Hgt[17];
      P[17] = 0;
      Hgt[17] = 0;
      WaveSign = static_cast<std::int16_t>(-WaveSign);
    }
  }
}

// T13: symmetry, sharpness, amplitudes, the wave after T.
void TWaveWalk::tMeasures() {
  if (-wa(17) * s() <= wa(16) * s()) MeasureTurnAtPoint(lead_, P[15] >= 1 ? 15 : 13, 16, P[17] >= 1 ? 17 : 18);
  else MeasureTurnAtPoint(lead_, 16, 17, 18);
  Par[TcOsT] = std::fabs(PeakBendAngle(lead_, P[16]));
  if (P[17] > 0) Par[TcOsT] = std::max(Par[TcOsT], std::fabs(PeakBendAngle(lead_, P[17])));
  if (s() > 0) {
    Par[TcTPlus] = static_cast<float>(wa(16));
    Par[TcTMinus] = static_cast<float>(-wa(17));
  } else {
    Par[TcTPlus] = static_cast<float>(wa(17));
    Par[TcTMinus] = static_cast<float>(-wa(16));
  }
  if (P[19] > 0 && P[19] < P[20]) ctx_.EndValue = Hgt[19];
}

// T14: the T end by the tangent at the steepest fall of the T, and the QT.
void TWaveWalk::tEndAndQt() {
  TSlope[lead_][cycle_] = 0;
  long a = 0, b = 0;
  const long w16 = std::labs(wa(16)), w17 = std::labs(wa(17));
  if (P[17] == 0 || (w17 < 11 && (w17 < 7 || P[17] >= ctx_.IsoRight + TSearchOffset1 + 10)) ||
      (3 * w17 < w16 && P[17] > ctx_.IsoRight + TSearchOffset2 - 10 && w17 < 15)) {
    if (P[16] > 0 && w16 > 5) {
      a = P[16];
      b = P[17] != 0 ? P[17] : P[18];
    }
  } else {
    a = P[17];
    b = P[18];
  }
  const double rr = GlobalMeanRR;
  auto qtc = [&](long x) { return (static_cast<double>(x - P[6]) / 250.0) / std::sqrt(rr / 250.0); };
  for (int round = 0; round < 2 && a > 0 && b > a; ++round) {
    if (b - a < 10) {
      TSlope[lead_][cycle_] = static_cast<float>(std::labs(AN(a) - AN(b))) / 10.0f;
      Par[TcQT] = static_cast<float>(b - P[6]);
      return;
    }
    const long d = AN(b) < AN(a) ? 1 : -1;
    double m = 0;
    long e = 0;
    for (long t = a + 5; t <= b - 5; ++t) {
      const double slope = static_cast<double>(d * (AN(t - 5) - AN(t + 5))) / 10.0;
      if (slope > 0 && slope > m) {
        m = slope;
        e = t + 5;
      }
    }
    if (e == 0) return;
    long end = e;
    for (long t = e; t <= b - 1; ++t) {
      const double value =
          static_cast<double>(AN(e)) - static_cast<double>(d) * static_cast<double>(t - e) * m - iso(t);
      const double own = static_cast<double>(AN(t)) - iso(t);
      const bool passes = d < 0 ? value <= 0 : (value >= 0 || (own > 2 && own > -value));
      if (!passes) break;
      end = t;
    }
    TSlope[lead_][cycle_] = static_cast<float>(m);
    if (rr < 1 || qtc(end) >= 0.36) {
      Par[TcQT] = static_cast<float>(end - P[6]);
      return;
    }
    if (P[17] < 1 || P[17] < b) {
      const double at18 = qtc(P[18]);
      if (at18 >= 0.36 && at18 < 0.44) end = P[18];
      Par[TcQT] = static_cast<float>(end - P[6]);
      return;
    }
    if (qtc(P[18]) >= 0.44) {
      const double at17 = qtc(P[17]);
      if (end < P[17] && at17 >= 0.36 && at17 < 0.44) Par[TcQT] = static_cast<float>(P[17] - P[6]);
      return;
    }
    a = P[17];
    b = P[18];
  }
}

} // namespace

void DelineateWaveEnds(I16& counter, int group, int lead, int cycle) {
  if (!TWaveWalk(counter, group, lead, cycle).run()) return;
  if (LeadCycleReject[lead][cycle] != 0) return;
  MeasureQrsWaves(lead, cycle);
  MeasureStSegment(lead, cycle);
}

} // namespace q12e
