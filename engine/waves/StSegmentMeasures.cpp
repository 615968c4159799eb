// The ST section of DelineateWaveEnds: ST level, ST-T, ST angle and
// convexity, the ST point and the T onset where the T walk left them open,
// the ST form and the J-notch mark.
#include <algorithm>
#include <cstdlib>

#include "engine/waves/LeadCycleWalk.h"
#include "engine/waves/WaveEndSections.h"

namespace q12e {

namespace {

class StSegment : LeadCycleWalk {
public:
  StSegment(int lead, int cycle) : LeadCycleWalk(lead, cycle) {}

  void run() {
    Code[12] = 1;
    // The default level is the J point height; jNotch lowers Hgt[13] only afterwards, so the
    // default keeps the unlowered height unless a later step replaces it.
    Par[TcST] = static_cast<float>(Hgt[13]);
    if (P[16] != 0) {
      // Comes first because it may clear P[15], and the steps after it choose their branch by that
      // point.
      tOnsetCheck();
      stToT();
      jNotch();
      const long f = flatStart();
      if (f != 0 && f - P[13] <= 35) flatSt(f);
      else slopedSt();
    }
    finalAdjustments();
  }

private:
  long wa(int k) const { return Hgt[k]; }
  long s() const { return WaveSign; }
  // Overwrites the shared WaveSign, which later steps read through s(); a zero rate counts as
  // negative.
  void setSign(double b) { WaveSign = static_cast<std::int16_t>(b <= 0 ? -1 : 1); }
  double rate(long x, long y) const { return static_cast<double>(S(y) - S(x)) / static_cast<double>(y - x); }
  double angle(long x, long y) const { return StepAngle(S(y) - S(x), y - x); }

  // S1: a T onset whose rise to the apex is not steeper than the ST is none.
  void tOnsetCheck() {
    if (P[15] <= 0) return;
    if (!(P[13] < P[15] && P[15] < P[16])) {
      P[15] = 0;
      return;
    }
    const double a = rate(P[13], P[15]), b = rate(P[15], P[16]);
    setSign(b);
    // Rates of 0.5 before and 0.3 after the onset drop it, as 0.3 is below 0.36; 0.4 and 0.3 keep
    // it.
    if (s() * b < s() * a - 0.14 && std::fabs(b) < 0.62) P[15] = 0;
  }

  // S2: the ST-T rise, or the ST point in the middle of the ST-T stretch.
  void stToT() {
    if (P[15] > 0) {
      Par[TcSTMinusT] = static_cast<float>(wa(16) - wa(15));
      return;
    }
    Par[TcSTMinusT] = 0;
    if (P[14] >= 1) return;
    const long m = NVP(P[13] + q12e::round(0.5 * static_cast<double>(P[16] - P[13])));
    // Also keeps both widths above zero for the divisions in rate().
    if (!(P[13] < m && m < P[16])) return;
    const double a = rate(P[13], m), b = rate(m, P[16]);
    setSign(b);
    // The S1 test turned round: if it passes, the rise is measured from the midpoint. With a at
    // 0.8, a b of 0.3 makes the midpoint the ST point, while 0.58 sets neither.
    if (s() * a - 0.14 <= s() * b || std::fabs(b) >= 0.62) {
      Par[TcSTMinusT] = static_cast<float>(S(P[16]) - S(m));
    } else if (std::fabs(b) < 0.55) {
      P[14] = m;
      Hgt[14] = plat::chk16(height(m));
    }
  }

  // S3: a notch at the J point.
  void jNotch() {
    if (!(Code[14] < 2 && wa(13) > 4 && wa(16) - wa(13) > 15)) return;
    long x = P[13] + 3;
    while (x < P[16] && !coarse(x)) ++x;
    if (!coarse(x)) return;
    const long drop = S(P[13]) - S(x);
    if (drop > 0) {
      Code[14] = 2;
      Hgt[13] = plat::chk16(wa(13) - drop);
    }
  }

  // S4: the start of a flat ST (0 = none).
  long flatStart() const {
    const long u = P[15] >= 1 ? P[15] : P[16] - 10;
    // Aligns x so that steps of 5 land exactly on u: with P[13] at 103 and u at 130 the scan
    // starts at 110 if that sample is coarse.
    long x = P[13] + 5;
    while (x <= u && !(coarse(x) && (u - x) % 5 == 0)) ++x;
    auto lv = [this](long p) { return p >= 1 && p <= MaxSamples ? S(p) : static_cast<long>(NoSample); };
    for (; x <= u; x += 5) {
      if (!(std::labs(lv(x + 5) - lv(x)) < 2)) continue;
      if (std::labs(lv(x + 10) - lv(x)) > 1 && std::labs(lv(x + 5) - lv(x + 10)) > 1) continue;
      // Levels 10, 11, 12, 13 pass as a slow drift; 10, 10, 10, 14 pass only if the level 5
      // samples before x is within 1 of that at x, and the start then moves back there.
      if (std::labs(lv(x + 15) - lv(x)) > 2 && std::labs(lv(x + 15) - lv(x + 10)) > 1) {
        if (std::labs(lv(x - 5) - lv(x)) < 2) return x - 5;
        continue;
      }
      return x;
    }
    return 0;
  }

  // S5: the ST level over a flat start f.
  void flatSt(long f) {
    auto d = [this](long p) { return static_cast<double>(S(p)) - iso(p); };
    Par[TcST] = static_cast<float>(q12e::round((d(f) + d(f + 5) + d(f + 10)) / 3.0));
    // Has to read P[14] before it is cleared below; replaces the value stToT left.
    if (P[15] == 0 && P[14] == 0) Par[TcSTMinusT] = static_cast<float>(wa(16)) - Par[TcST];
    P[14] = 0;
    Par[TcVyST] = 0;
    Par[TcUgST] = static_cast<float>(StepSlopeAngle(S(f + 15) - S(f), 30));
  }

  // S6: an ST without a flat start.
  void slopedSt() {
    if (P[14] == 0) {
      const long x1 = NVP(P[13] + 6), x2 = NVP(x1 + 6);
      if (P[13] < x1 && x1 < x2) {
        const double c1 = angle(P[13], x1), c2 = angle(x1, x2);
        if ((P[12] > 0 && c1 > 3.0 && c2 < c1) || (P[12] == 0 && c1 < -3.0 && c1 < c2))
          Par[TcST] = static_cast<float>(height(x1));
      }
    }
    if (P[14] >= P[16]) P[14] = 0;
    // An onset 30 samples after J is used itself; at 31 the end moves to NVP of the sample 10
    // earlier.
    long e2 = P[15] < 1 ? P[16] : (P[15] - P[13] < 31 ? P[15] : NVP(P[15] - 10));
    long e1 = NVP(P[13] + 5);
    if (e1 < e2) Par[TcUgST] = static_cast<float>(angle(e1, e2));
    if (P[14] == 0) {
      if (P[15] == 0) tOnsetByBend(e1);
      if (P[15] - P[13] > 14) {
        const long e3 = P[15] - P[13] < 25 ? P[15] : NVP(P[15] - 10);
        if (e3 - e1 < 20) e1 = P[13];
        const long mid = NVP(q12e::round((static_cast<double>(e1) + e3) / 2.0));
        Par[TcVyST] = static_cast<float>(angle(e1, mid) - angle(mid, e3));
      }
      return;
    }
    if (P[15] > 0) e2 = P[15];
    const double c2 = angle(P[14], e2), c1 = angle(P[13], P[14]);
    Par[TcVyST] = static_cast<float>(c1 - c2);
    // Legs of 8 and -9 count as opposed and give form 4; 8 and -5 do not, and the form stays 1.
    if (c1 * c2 >= 0 || std::fabs(c1) <= 6.0 || std::fabs(c2) <= 6.0) {
      if (P[14] - P[13] > 9 && std::fabs(c1) < std::fabs(Par[TcUgST])) Par[TcUgST] = static_cast<float>(c1);
    } else {
      Code[12] = c1 <= 0 ? 5 : 4;
    }
    if (P[15] == 0 || (std::fabs(Par[TcVyST]) > 6.0f && std::fabs(c2) < std::fabs(c1) && s() * c2 < 6.0))
      Par[TcST] = static_cast<float>(wa(14));
    // For an upright T with heights of -2 at J and -8 at the ST point, a level of -2 is replaced
    // by -8.
    if ((wa(15) * s() < 0 || wa(14) * s() < 0) && (wa(15) * s() < wa(13) * s() || wa(14) * s() < wa(13) * s()) &&
        (std::fabs(Par[TcST]) < std::labs(wa(14)) || std::fabs(c1) > 10.0))
      Par[TcST] = static_cast<float>(wa(14));
  }

  // S6 4a: the T onset at the sharpest upward bend after the J point.
  void tOnsetByBend(long e1) {
    long x = NVP(P[13] + 15);
    const long base = S(x);
    long best = 0;
    while (x < P[16] && best < 4) {
      if ((S(x) - base) * s() > 19) break;
      const long up = (S(NVP(x + 5)) - S(x)) * s();
      const long down = (S(x) - S(NVP(x - 5))) * s();
      // A rise of 5 after one of 1 is a bend of 4, which ends the search. A weaker candidate is
      // discarded if a later rise falls below 2 without a sharper bend.
      if (up >= 1 && up - down > best) {
        P[15] = static_cast<std::int32_t>(x);
        best = up - down;
      } else if (up < 2) {
        P[15] = 0;
        best = 0;
      }
      long next = NVP(x + 5);
      // Forces progress where NVP gives no sample beyond x; the loop could otherwise repeat on the
      // same x.
      if (next <= x) {
        next = x + 5;
        while (next < SampleCount && !coarse(next)) ++next;
        if (!coarse(next)) break;
      }
      x = next;
    }
    // With no bend kept, the onset is taken just before the place where the walk stopped, so
    // slopedSt has a P[15] to work with.
    if (P[15] == 0) P[15] = NVP(x - 5);
    if (e1 + 10 <= P[15]) Par[TcUgST] = static_cast<float>(angle(e1, P[15]));
  }

  // S7.
  void finalAdjustments() {
    // Comes before the J-notch test below, so a mark set there cannot save TcS2. A level of -10
    // with a TcS2 of 12 sums to 2 and clears it.
    if (Par[TcST] + Par[TcS2] < 5.0f && Code[14] != 2) {
      Par[TcS] = Par[TcS1];
      Par[TcS2] = 0;
    }
    if (Code[14] < 2 && s() > 0 && wa(16) > 60 && P[16] - P[13] < 56 && Par[TcVyST] <= -4.0f && Par[TcS2] < 50.0f)
      Code[14] = 2;
  }
};

} // namespace

void MeasureStSegment(int lead, int cycle) { StSegment(lead, cycle).run(); }

} // namespace q12e
