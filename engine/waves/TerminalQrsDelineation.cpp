// DelineateQRSEnd: the part of the QRS after the R apex of the lead cycle in
// hand (S apex, a second R with the S after it, the QRS end), walking the
// rightward polyline, then the tail rules: the pacing spike of a paced ECG,
// a terminal R' in V1 to V3, a late broad R' folded into the S, a very small
// narrow complex re-anchored at the fiducial, the J point refined.
#include <algorithm>
#include <cstdlib>

#include "engine/state/Stage1State.h"
#include "engine/waves/DelineationWorkers.h"
#include "engine/waves/LeadCycleWalk.h"
#include "engine/waves/PacingSpikes.h"

namespace q12e {

namespace {

class TerminalQrsWalk : LeadCycleWalk {
public:
  TerminalQrsWalk(int lead, int cycle) : LeadCycleWalk(lead, cycle) {}

  long run() {
    setAngles(22, 35, 27);
    ctx_.IsoRight = P[6];
    ctx_.IsoRightLevel = static_cast<std::int16_t>(S(P[6]) < -31999 ? AN(P[6]) : S(P[6]));
    St s = St::SNext;
    if (!runSteps(s, kMaxSteps, {St::Tail, St::Done}, [this](St t) { return step(t); })) return i_;
    if (s == St::Tail) tail();
    return i_;
  }

private:
  enum class St { SNext, SNotch, SLook, SApex, EndNext, SecondR, EndNoS, EndAfterS, Tail, Done };
  static constexpr int kMaxSteps = 1000;

  long i_ = 2;
  long sl2() const { return ctx_.Bound13; }
  long wa9() const { return Hgt[9]; }

  St step(St s) {
    switch (s) {
      case St::SNext: return sNext();
      case St::SNotch: return sNotch();
      case St::SLook: return sLook();
      case St::SApex: return sApex();
      case St::EndNext: return endNext();
      case St::SecondR: return secondR();
      case St::EndNoS: return endNoS();
      case St::EndAfterS: return endAfterS();
      case St::Tail:
      case St::Done: break;
    }
    return St::Done;
  }

  St rejectNow() {
    reject();
    return St::Done;
  }

  // ---- Phase 1: the S apex ----
  St sNext() {
    ++i_;
    const long i = i_;
    if (i > jk()) return rejectNow();
    if (A(i) > 35 && !(H(i) > -6 && D(i) > 10)) return St::SApex;
    if (A(i) < -22 && D(i) <= 10) return St::SNotch;
    if (A(i) < -35 && H(i) > NoiseLimit) return St::SNotch;
    if (i + 1 > jk()) return St::SApex;
    if (B(i + 1) > sl2() + 7) return St::EndNoS;
    if ((A(i) >= 17 && !(H(i) > -10 && D(i) > 8)) || (A(i) > 22 && !(H(i) > -6 && D(i) > 10))) return St::SApex;
    return St::SLook;
  }

  // The notch tests of a short steep fall.
  St sNotch() {
    const long i = i_;
    if (D(i) > 2 && D(i) < 10 && wa9() < 10 && H(i) > -60 && H(i) < -15 && P[11] == 0 && P[12] == 0 &&
        A(i) < A(i - 1) - 20)
      Code[2] = 2;
    if (H(i) > 40 && A(i) < A(i - 1) - 35 && D(i - 1) > 2 && A(i) < -45) Code[6] = 6;
    if (Code[14] < 2 && A(i) > A(i - 1) + 35 && D(i) >= 2 && A(i) >= -44 && H(i) <= 19) {
      Code[14] = 2;
      return St::SNext;
    }
    if (A(i) <= A(i - 1) + 15 && A(i) <= A(i - 2) + 25) return St::SNext;
    if (i + 2 <= jk()) {
      if (A(i) <= A(i + 1) + 5 && A(i) <= A(i + 2) + 15) return St::SNext;
      if (D(i) > 2 && H(i) > 17) Code[6] = 6;
    }
    return St::SNext;
  }

  // The look-ahead (P6) and the split marks (P7).
  St sLook() {
    const long i = i_;
    if (i + 2 > jk() || B(i + 2) > sl2() + 7) return St::EndNoS;
    auto turns = [&](long a, bool withLast) {
      return (a > 27 && H(i) < -10) || (a > 22 && H(i) < -15) || (a < -27 && H(i) > 30) ||
             (withLast && a < -22 && H(i) > 40);
    };
    if (std::labs(A(i + 1)) <= 35) {
      if (turns(A(i + 1), true)) {
        // a split of the wave: the marks below
      } else if (i + 3 > jk() || B(i + 3) > sl2() + 7) {
        return St::EndNoS;
      } else if (std::labs(A(i + 2)) <= 35) {
        if (!turns(A(i + 2), false) && !(A(i + 2) < -22 && H(i) >= 41)) return St::EndNoS;
      }
    }
    if (A(i) > 0) return St::SApex;
    if (D(i - 1) > 2 && D(i) > 2 && A(i - 1) < A(i) && A(i + 1) < A(i)) {
      Code[6] = 6;
      if (wa9() < 10 && P[11] == 0 && P[12] == 0) Code[2] = 2;
    }
    if (A(i - 1) < A(i) && A(i + 1) < A(i - 1) - 10 && H(i) > 30) Code[6] = 6;
    return St::SNext;
  }

  // Rule S: vertex i is the S apex (an earlier, deeper one stays).
  St sApex() {
    if (!(P[12] > 0 && S(P[12]) < S(B(i_)))) {
      takeApex(12, i_);
      Code[4] = 3;
      Code[14] = 0;
    }
    return St::EndNext;
  }

  // ---- Phase 2: the QRS end after the S ----
  St endNext() {
    ++i_;
    const long i = i_;
    if (i >= jk()) return rejectNow();
    bool rising;  // Q5: the rise goes on
    if (A(i) > 54 && HeartRate < 150) rising = true;
    else if (A(i) > 35 && A2(i) > 35 && !(H(i) > -31 && D(i) > 4)) rising = true;
    else if (A(i) > 20 && A(i - 1) - A(i) < 1.35 * A(i) && std::labs(A(i + 1)) <= A(i) - 8 && B(i + 1) - P[6] < 50 &&
             D(i) < 5)
      rising = true;
    else rising = !(B(i + 1) >= sl2() + 5 || A(i) <= 35 || (H(i) > -11 && D(i) > 4));
    if (rising) {
      if (i + 1 > jk()) return St::EndAfterS;
      if (B(i + 1) < sl2() + 15 || S(B(i + 1)) < S(P[6]) + 50) return St::EndNext;
      return St::EndAfterS;
    }
    // Q6
    if (A(i) < -35) return St::SecondR;
    if (i + 1 > jk() || B(i + 1) > sl2() + 7) return St::EndAfterS;
    if (A(i) < -22) return q8();
    if (i + 2 > jk() || B(i + 2) > sl2() + 7) return St::EndAfterS;
    if (std::labs(A(i + 1)) < 35 && D(i) + D(i + 1) > 14) return St::EndAfterS;
    if (i + 3 > jk() || B(i + 3) > sl2() + 7) {
      const bool flatEnd = (std::labs(A(i)) < 22 && std::labs(H(i) - H(i + 1)) < 5 && H(i) > -10 && A(i + 1) > -22) ||
                           (std::labs(A(i)) < 22 && std::labs(H(i)) < 15) ||
                           (A(i) < 27 && A(i - 1) - A(i) > 15 && H(i) > -5 && H(i) < 15) ||
                           (A(i) < 35 && A(i - 1) - A(i) > 30 && H(i) > -5 && H(i) < 15);
      if (flatEnd) return St::EndAfterS;
    }
    if (HeartRate > 149 && A(i) < 65 && A(i - 1) - A(i) > 15 && H(i) > -20) return St::EndAfterS;
    if (A(i) <= 0) return q8();
    return St::EndNext;
  }

  St q8() {
    const long i = i_;
    if (D(i) < 16 && H(i) > 5) return St::SecondR;
    if (H(i) < -10 && A(i + 1) > 35) {
      Code[6] = 6;
      return St::SNext;
    }
    return St::EndAfterS;
  }

  // Whether point a lies lower than point b on the reduced signal; a point
  // not set (0) is taken over by any other.
  bool lowerThan(long a, long b, bool orLevel) const {
    if (b == 0) return true;
    if (a == 0) return false;
    return orLevel ? S(a) <= S(b) : S(a) < S(b);
  }

  // Rule R: vertex i is the apex of a second R wave.
  St secondR() {
    const long i = i_;
    Code[14] = 0;
    if (Code[3] != 5) {
      if (B(i) - P[9] < 4 && S(B(i)) - (P[12] > 0 ? S(P[12]) : S(B(i))) < 10) {
        Code[6] = 6;
        P[12] = 0;
        return St::SNext;
      }
      Code[3] = 5;
      P[10] = P[12];
      P[12] = 0;
      takeApex(11, i);
      return St::SNext;
    }
    const long l6 = S(P[6]), l11 = P[11] > 0 ? S(P[11]) : l6;
    if (wa9() < 10 && l6 - 60 < l11 && l11 < l6 - 10 && P[11] - P[10] > 2) {
      Code[2] = 2;
      return St::SNext;
    }
    if (P[11] > 0 && S(B(i)) < S(P[11]) && (P[9] == 0 || S(P[9]) < S(P[11]))) {
      Code[6] = 6;
      if (!(P[12] > 0 && S(P[12]) <= -5)) {
        if (P[12] > 0 && lowerThan(P[12], P[10], false)) P[10] = P[12];
        P[12] = 0;
      }
      return St::SNext;
    }
    Code[6] = 6;
    takeApex(11, i);
    if (P[12] > 0 && lowerThan(P[12], P[10], true)) P[10] = P[12];
    P[12] = 0;
    return St::SNext;
  }

  // Rule E1: the QRS ends at vertex i without an S.
  St endNoS() {
    const long i = i_;
    Code[4] = 1;
    P[13] = static_cast<std::int32_t>(B(i));
    if (i + 2 < jk()) {
      if (A(i) > A(i - 1) + 20 && D(i) > 2 && A(i) > -35 && A(i) < -7 && Code[14] < 2 && A(i) < A(i + 1) && D(i) < 16)
        Code[14] = 2;
      if (Code[14] < 2 && A(i) > 5 && D(i) < 6 && A(i + 1) < 0) Code[14] = 2;
    }
    return St::Tail;
  }

  // Rule E2: the QRS ends at vertex i after an S.
  St endAfterS() {
    const long i = i_;
    if (DelineationPass == 2) {
      for (long j = i + 1; j + 1 <= jk() && B(j + 1) <= sl2() + 3; ++j) {
        if (std::labs(A(j)) >= 21 && H(j) <= -21) {
          if (A(i) < 0 && H(i) > 0) return St::SecondR;
          Code[6] = 6;
          return St::EndNext;
        }
      }
    }
    long p = B(i);
    while (coarse(p + 1) && S(p + 1) > S(p) + 2 && !(S(p + 1) > S(P[6]) && coarse(p + 2) && coarse(p + 3))) ++p;
    P[13] = static_cast<std::int32_t>(p);
    return St::Tail;
  }

  // ---- The tail ----
  void tail() {
    if (PacemakerMode != 0) AnalysePacingSpikes(lead_, cycle_);
    if ((lead_ == 7 || lead_ == 8 || lead_ == 9) && P[12] == 0 && P[11] > 0 && P[13] - P[11] > 5) {
      // A terminal R' in V1 to V3 with a slow descent.
      const long h = q12e::round(static_cast<double>(S(P[11])) - iso(P[11]));
      while (H(i_ + 1) >= -4 &&
             ((i_ < jk() && A(i_) <= -11) || (i_ + 1 < jk() && A(i_) <= -6 && A(i_ + 1) <= -11 && D(i_) <= 5)))
        ++i_;
      const long d = B(i_) - P[11];
      if (h >= 20 && d > 13 && static_cast<double>(h) / static_cast<double>(d) < 2.1) {
        P[13] = P[11];
        P[11] = 0;
        Code[14] = H(i_) < -5 && d > 30 ? 3 : (H(i_) < 11 ? 5 : 4);
        return;
      }
    }
    long w = 0;
    if (P[11] != 0 && (P[13] - P[9] > 60 || (P[13] - P[9] > 48 && GlobalMeanRR < 140)) &&
        (P[11] - P[9] > 40 || (P[11] - P[9] > 36 && GlobalMeanRR < 140)) &&
        static_cast<double>(Hgt[11]) / static_cast<double>(P[11] - P[9]) < 5.0) {
      // A late broad R' folded back into the S wave.
      Code[3] = 2;
      Code[4] = 3;
      P[12] = P[10];
      P[10] = 0;
      P[11] = 0;
      w = P[12] + 20;
    } else {
      if (smallNarrowComplex()) return;
      if (S(P[13]) - S(P[6]) < 45 || P[12] == 0 || P[13] - P[12] < 20) return;
      w = P[12] + 20;
    }
    refineJPoint(w);
  }

  // T4: a very small narrow complex gets its onset at the fiducial. True
  // when it was re-anchored.
  bool smallNarrowComplex() {
    const long fid = ctx_.RefPoint;
    if (!(P[13] - P[6] <= 20 && fid != 0 && sl2() != 0 && P[13] - P[6] <= sl2() - fid - 15)) return false;
    const long top = P[11] > 0 && (P[9] == 0 || S(P[11]) > S(P[9])) ? P[11] : P[9];
    long bottom = P[12] > 0 && S(P[12]) < S(P[13]) ? P[12] : P[13];
    if (P[10] > 0 && S(bottom) > S(P[10])) bottom = P[10];
    if (top == 0 || !(S(top) - S(bottom) <= 30 && fid + 10 < P[6])) return false;
    P[6] = NVP(fid);
    P[8] = 0;
    if (P[6] < ctx_.IsoRight) {
      ctx_.IsoRight = P[6];
      ctx_.IsoRightLevel = static_cast<std::int16_t>(S(P[6]));
    }
    if (P[5] >= P[6]) P[5] = 0;
    bool cleared = false;
    for (int k = 1; k <= 4; ++k)
      if (P[k] >= P[6] - 10) {
        P[k] = 0;
        cleared = true;
      }
    if (cleared) Par[TcPMinus] = 0;
    return true;
  }

  // T6: the J point on the window from the S apex to w: the point nearest
  // the onset level, then the sharpest bend after it.
  void refineJPoint(long w) {
    long c = P[13];
    long d = S(P[13]) - S(P[6]);
    for (long x = P[12]; x <= w; ++x) {
      if (!coarse(x)) continue;
      const long dx = std::labs(S(x) - S(P[6]));
      if (dx < d) {
        c = x;
        d = dx;
      }
    }
    long won = 0;
    double bestTurn = 0;
    for (long x = c; x <= w; ++x) {
      if (!coarse(x)) continue;
      const long xl = coarse(x - 2) ? x - 2 : x - 3;
      const long xr = coarse(x + 2) ? x + 2 : x + 3;
      if (!coarse(xl) || !coarse(xr)) continue;
      const double in = StepAngle(S(x) - S(xl), x - xl);
      const double out = StepAngle(S(xr) - S(x), xr - x);
      if (in - out > bestTurn) {
        bestTurn = in - out;
        won = x;
      }
    }
    if (won == 0) return;
    P[13] = static_cast<std::int32_t>(won);
    if (P[13] == P[12]) {
      P[12] = 0;
      Code[4] = 1;
    }
  }
};

} // namespace

void DelineateQRSEnd(I16& counter, int lead, int cycle) { counter = plat::chk16(TerminalQrsWalk(lead, cycle).run()); }

} // namespace q12e
