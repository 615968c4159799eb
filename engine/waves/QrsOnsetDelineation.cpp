// DelineateQRS: the left part of the QRS complex of the lead cycle in hand
// (R apex, an earlier R with the notch before the later one, Q apex, foot of
// the R upstroke, QRS onset), walking the leftward polyline from the R apex.
#include <algorithm>
#include <cstdlib>

#include "engine/state/BeatState.h"
#include "engine/waves/DelineationWorkers.h"
#include "engine/waves/LeadCycleWalk.h"

namespace q12e {

namespace {

class QrsOnsetWalk : LeadCycleWalk {
public:
  QrsOnsetWalk(int lead, int cycle) : LeadCycleWalk(lead, cycle) {}

  // The vertex at which the walk stopped.
  long run() {
    setAngles(17, 30, 43);
    NoiseLimit = std::clamp<long>(MainsTemplateMax[lead_], 8, 15);
    Step s = Step::ApexNext;
    // Every step moves the vertex counter on or ends; the cap only stands
    // guard over that.
    runSteps(s, kMaxSteps, {Step::End}, [this](Step t) { return step(t); });
    return i_;
  }

private:
  // Phase 1, the R apex: ApexNext .. ApexOnsetTest; phase 2, the scan left
  // of the R upstroke: Upstroke (entry), UpstrokeNext; phase 3, the Q apex
  // and the onset beyond it: QApex, QNext; an earlier R, the one found
  // becoming R': SecondR, SecondRBefore.
  enum class Step {
    ApexNext,
    ApexLevel,
    ApexSplit,
    ApexOnsetTest,
    Upstroke,
    UpstrokeNext,
    QApex,
    QNext,
    SecondR,
    SecondRBefore,
    PlaceOnset,
    Finish,
    End
  };
  static constexpr int kMaxSteps = 1000;

  long i_ = 1;
  long fid() const { return ctx_.RefPoint; }
  long wa9() const { return Hgt[9]; }

  Step step(Step s) {
    switch (s) {
      case Step::ApexNext: return apexNext();
      case Step::ApexLevel: return apexLevel();
      case Step::ApexSplit: return apexSplit();
      case Step::ApexOnsetTest: return apexOnsetTest();
      case Step::Upstroke: Code[3] = 2; return upstroke();
      case Step::UpstrokeNext: return upstroke();
      case Step::QApex: return qApex();
      case Step::QNext: return qNext();
      case Step::SecondR: return secondR();
      case Step::SecondRBefore: --i_; return secondR();
      case Step::PlaceOnset: return placeOnset();
      case Step::Finish: return finish();
      case Step::End: break;
    }
    return Step::End;
  }

  Step rejectNow() {
    reject();
    return Step::End;
  }

  // A notch: a vertex above the noise and clearly below the R apex.
  bool notchHeight(long k) const {
    const long h = H(k);
    return NoiseLimit < h && h < wa9() - 20 && !(h >= 60 && h >= 0.6 * wa9());
  }
  void notchTest(long k) {
    if (notchHeight(k)) Code[2] = 2;
  }
  void notchTestRelative(long k, long i) {
    if (notchHeight(k) && H(k) < H(i) + 15) Code[2] = 2;
  }
  void splitTest(long i) {
    if (D(i) > 2 || (std::labs(H(i + 1) - H(i)) >= 8 && A(i - 1) * A(i) < 0)) Code[6] = 6;
  }

  // ---- Phase 1 ----
  Step apexNext() {
    for (;;) {
      ++i_;
      if (i_ > jk()) return rejectNow();
      takeApex(9, i_);
      Hgt[9] = static_cast<std::int16_t>(H(i_));
      if (A(i_) > 30) continue;
      if (A(i_) > 10 && i_ < jk() && B(i_ + 1) > fid() - 3 && D(i_) < 11) continue;
      return Step::ApexLevel;
    }
  }

  Step apexLevel() {
    const long i = i_;
    if (A(i) < -30) return Step::Upstroke;
    if (i == jk()) return std::labs(A(i)) >= 17 ? rejectNow() : Step::ApexOnsetTest;
    if (B(i + 1) < fid() - 7 || D(i) > 15) return Step::ApexOnsetTest;
    if (A(i) < -17 && H(i) - H(i + 1) > 5) return Step::Upstroke;
    if (i > jk() - 2) return rejectNow();
    if (B(i + 2) < fid() - 7) return Step::ApexOnsetTest;
    if (A(i + 1) >= -30) {
      if (i <= jk() - 3 && B(i + 3) < fid() - 7) return Step::ApexOnsetTest;
      if (A(i + 2) > 30) {
        Code[6] = 6;
        return Step::ApexNext;
      }
      if (A(i + 2) > -33) return Step::ApexOnsetTest;
      splitTest(i);
      notchTestRelative(i + 2, i);
      ++i_;
      if (i_ > jk() - 1) return rejectNow();
    }
    return Step::ApexSplit;
  }

  Step apexSplit() {
    splitTest(i_);
    if (i_ > 2) notchTestRelative(i_ + 1, i_);
    return H(i_) < H(i_ + 1) ? Step::ApexNext : Step::Upstroke;
  }

  Step apexOnsetTest() {
    const long i = i_;
    bool passes = i >= jk() - 1;
    bool any = false;
    for (long j = i + 1; j <= jk() && !passes; ++j) {
      const long left = B(i) - B(j);
      if (left <= 31 || left >= 87) continue;
      any = true;
      if (H(j) > H(i) - 15) passes = true;
    }
    if (!any) passes = true;
    if (!passes) {
      ++i_;
      return Step::ApexSplit;
    }
    if (A(i) < -17) return Step::Upstroke;
    if (i < jk() && B(i + 1) > fid() - 7 && A(i + 1) < -17 && A(i) < -5) {
      ++i_;
      return Step::Upstroke;
    }
    Code[3] = 1;
    P[8] = P[9];
    if (A(i) < -8) {
      P[6] = NVP(B(i) - 4);
      ctx_.QrsFlag[lead_] = 1;
    } else {
      P[6] = NVP(B(i) - 2);
    }
    return Step::Finish;
  }

  // ---- Phase 2 ----
  Step onsetAtWalkEnd() {
    P[6] = NVP(ctx_.IsoLeft + 1);
    return Step::Finish;
  }

  // The first step at every vertex of phases 2 and 3: on to the next
  // vertex; false with the end of the walk in `end` when the scan passes
  // vertex 20 (rejected) or the last vertex (the onset next to the walk's
  // left end).
  bool nextVertex(Step& end) {
    ++i_;
    if (i_ > 20) {
      end = rejectNow();
      return false;
    }
    if (i_ > jk()) {
      end = onsetAtWalkEnd();
      return false;
    }
    return true;
  }

  // The notch marks on the R upstroke (the step after nextVertex in the
  // upstroke scan).
  void upstrokeNotches(long i) {
    const bool belowApex = H(i) < wa9() - 20 && !(H(i) >= 60 && H(i) >= 0.6 * wa9());
    if (D(i) > 5 || (i + 1 <= jk() && A(i + 1) < -30 && H(i + 1) >= NoiseLimit && D(i) + D(i + 1) > 5)) {
      if (belowApex &&
          (H(i) >= 21 || (NoiseLimit < H(i) && H(i) < 21 && (A(i) > A(i - 1) + 30 || A(i + 1) > A(i - 1) + 30))))
        Code[2] = 2;
      if (A(i + 1) < A(i)) Code[6] = 6;
    }
    if (i + 2 <= jk() && A(i + 2) < -30 && H(i) > NoiseLimit && D(i) + D(i + 1) + D(i + 2) > 5) {
      if (belowApex && (H(i) >= 21 || A(i) > A(i - 1) + 30 || A(i + 1) > A(i - 1) + 30 || A(i + 2) > A(i - 1) + 30))
        Code[2] = 2;
    }
    if (D(i) > 1 && D(i + 1) > 1 && D(i) + D(i + 1) > 5 && belowApex) {
      if ((i + 2 <= jk() && A(i + 1) < -17 && H(i + 1) > NoiseLimit) ||
          (i + 3 <= jk() && A(i + 2) < -20 && H(i + 2) > NoiseLimit))
        Code[2] = 2;
    }
  }

  // Phase 2, from nextVertex on (mark 3 is set on entry, not again when the
  // second-R handling continues the scan).
  Step upstroke() {
    Step end = Step::End;
    while (nextVertex(end)) {
      const long i = i_;
      if (A(i) < -30 && A(i) > A(i - 1) + 10) upstrokeNotches(i);
      if (A(i) < -30) continue;
      if (A(i) > 30 && (i == jk() || H(i) < H(i + 1) - 5) && B(i + 1) > fid() - 5) return Step::QApex;
      if (A(i) < -17 && A(i) > A(i - 1) &&
          ((D(i) >= 4 && D(i) <= 19) || (A(i + 1) < -17 && A(i + 1) > A(i - 1) + 25 && D(i + 1) < 15)) &&
          notchHeight(i)) {
        Code[2] = 2;
        continue;
      }
      if (i == jk()) {
        if (std::labs(A(i)) < 17) return Step::PlaceOnset;
        if (A(i) >= 17) return Step::QApex;
        return onsetAtWalkEnd();
      }
      if (A(i) < A(i + 1) && A(i) < -22 && D(i) < 5) continue;
      if (ctx_.RiseHeight > 0 && ((A(i + 1) < -20 && D(i) <= 10) || (A(i + 1) < -17 && D(i) < 6))) {
        Code[2] = 2;
        Code[6] = 6;
        ++i_;
        continue;
      }
      if (H(i) > -7 && H(i) < 5 && D(i) > 4) return Step::PlaceOnset;
      if (i + 2 <= jk() && (B(i + 2) > fid() || (B(i + 2) > fid() - 3 && H(i + 1) > 20)) && D(i) > 2 &&
          A(i) > A(i - 1) && A(i) > A(i + 1) && ((A(i + 1) < -30 && D(i) <= 10) || (A(i + 1) < -17 && D(i) < 6))) {
        notchTestRelative(i + 1, i);
        if (!(H(i + 1) - H(i) < 4 && H(i) >= -5 && H(i) <= 5)) Code[6] = 6;
        ++i_;
        continue;
      }
      bool jumped = false;
      for (long j = i + 1; j <= i + 3 && j < jk(); ++j) {
        if (A(j) < -43 && H(j) < H(i) + 15 &&
            ((B(j) > B(i) - 25 && H(j) > 40) || (B(j) > B(i) - 15 && H(j) > NoiseLimit))) {
          notchTest(j);
          Code[6] = 6;
          i_ = j - 1;
          jumped = true;
          break;
        }
      }
      if (jumped) continue;
      if (B(i + 1) < fid() - 7 || D(i) > 17) return Step::PlaceOnset;
      if (A(i) > 17 && (A(i + 1) < A(i) || (D(i) + D(i + 1) < 11 && A(i + 2) < A(i + 1) && A(i + 2) < A(i))))
        return Step::QApex;
      if (S(P[9]) - S(B(i)) < 15 && A(i) < 17 && B(i + 2) <= fid()) return Step::PlaceOnset;
      if (B(i + 1) < fid() - 1 && static_cast<double>(A(i)) + ctx_.IsoAngle < 6.0) return Step::PlaceOnset;
      if ((D(i) < 5 && A(i + 1) > 30) || (D(i) == 5 && A(i + 1) > 43)) return Step::QApex;
      if (i < jk() - 1) {
        long steep = 0;
        for (long j = i + 1; j < jk() && B(j) > fid() - 3; ++j)
          if (std::labs(A(j)) > 43) {
            steep = j;
            break;
          }
        if (steep != 0) {
          if (H(i) < 0 && A(i) > 0) return Step::QApex;
          Code[6] = 6;
          continue;
        }
        if (B(i + 2) < fid() - 7 || std::labs(A(i + 1)) < 30 || (A(i + 1) > 0 && A(i + 2) > -30) ||
            (A(i + 1) < 0 && A(i + 2) > 30))
          return Step::PlaceOnset;
      }
      notchTest(i);
      if (D(i) > 2 || (A(i + 1) < A(i) && A(i + 1) < A(i - 1)) ||
          (std::labs(H(i + 1) - H(i)) >= 8 && A(i - 1) * A(i) < 0))
        Code[6] = 6;
      if (A(i) < 0) continue;
      if (H(i + 1) <= H(i)) {
        ++i_;
        if (i_ > jk()) return rejectNow();
      }
      return Step::QApex;
    }
    return end;
  }

  // ---- Phase 3 ----
  Step qApex() {
    takeApex(7, i_);
    return Step::QNext;
  }

  Step qNext() {
    Step end = Step::End;
    while (nextVertex(end)) {
      const long i = i_;
      if (A(i) > 30) continue;
      if (A(i) > 17 && A(i - 1) - A(i) < 30 && H(i + 1) < 2) continue;
      if (A(i) < -43 || (A(i) < -30 && D(i) > 2 && D(i) < 10) || (A(i) < -25 && D(i) > 2 && D(i) < 20 && H(i) > 2) ||
          (A(i) < -10 && D(i) < 15 && H(i) > 2))
        return Step::SecondRBefore;
      if (i < jk() - 1 && D(i) < 6 && D(i + 1) < 20 && ((A(i + 1) < -17 && D(i + 1) > 2 && H(i) > 3) || A(i + 1) < -30))
        return Step::SecondR;
      if (i < jk() - 1 && D(i) < 5 && D(i + 1) < 20 && H(i) < -4 && ((A(i + 1) > 30 && D(i + 1) > 2) || A(i + 1) > 43))
        continue;
      if (fid() > 0 && ((i + 1 < jk() && A(i + 1) < -17 && B(i + 1) > fid()) ||
                        (i + 2 < jk() && A(i + 2) < -17 && B(i + 2) > fid())))
        continue;
      P[6] = static_cast<std::int32_t>(std::max(bendOf(i), B(i)));
      if (P[7] == 0) P[8] = P[6];
      return Step::Finish;
    }
    return end;
  }

  // The R found so far becomes the later apex R' and the walk looks on for
  // the earlier R.
  Step secondR() {
    if (Code[3] != 5) {
      Code[3] = 5;
      P[10] = P[7];
      P[11] = P[9];
    } else if (S(P[11]) <= S(P[9])) {
      P[11] = P[9];
      P[10] = P[7];
    } else if (S(P[7]) <= S(P[10])) {
      P[10] = P[7];
    }
    if (A(i_) > 0) {
      ++i_;
      takeApex(9, i_);
    } else {
      takeApex(9, i_);
      ++i_;
    }
    P[7] = 0;
    return Step::UpstrokeNext;
  }

  // ---- The onset at vertex i ----
  Step placeOnset() {
    while (std::labs(H(i_)) > 10 && i_ > 1 && std::labs(H(i_ - 1)) < std::labs(H(i_)) && std::labs(A(i_ - 1)) < 30)
      --i_;
    const long i = i_;
    P[8] = static_cast<std::int32_t>(B(i));
    if (A(i) > 6 && static_cast<double>(A(i)) + ctx_.IsoAngle > 6.0 && D(i) < 10) {
      if (P[9] - P[8] == 1 && S(P[9]) - S(P[8]) < 6) {
        P[8] = P[9];
        P[6] = P[9];
        return Step::Finish;
      }
      if (H(i) < -1) {
        // A small q below the isoline.
        P[7] = static_cast<std::int32_t>(B(i));
        P[6] = NVP(B(i) - 2);
        ctx_.QrsFlag[lead_] = 1;
        if (S(P[6]) - S(P[7]) < 2) {
          P[6] = static_cast<std::int32_t>(B(i));
          P[7] = 0;
        }
        ++i_;
        return Step::Finish;
      }
    }
    P[6] = static_cast<std::int32_t>(B(i));
    return Step::Finish;
  }

  Step finish() {
    if (P[6] == 0) P[6] = P[7] >= 1 ? P[7] : (P[8] >= 1 ? P[8] : P[9]);
    if (P[6] == P[8] && !coarse(P[6] + 1)) {
      long v = P[6] + 1;
      while (v <= SampleCount && !coarse(v)) ++v;
      if (v <= SampleCount && std::fabs(static_cast<double>(S(v) - S(P[6])) / static_cast<double>(v - P[6])) < 1)
        P[8] = static_cast<std::int32_t>(v);
    }
    if (P[7] <= P[6]) P[7] = 0;
    if (P[6] < P[7]) {
      // The onset moves towards the Q apex along the reduced signal while it
      // does not fall steeply.
      const long next = P[6] + 1;
      if (!(coarse(next) && S(next) < S(P[6]) - 1)) {
        long ref = coarse(next) ? next : P[6];
        for (long y = ref + 1; y <= P[7]; ++y) {
          if (!coarse(y)) continue;
          if (S(ref) - S(y) >= y - ref) break;
          ref = y;
        }
        P[6] = static_cast<std::int32_t>(ref);
        if (P[7] <= P[6]) P[7] = 0;
      }
    }
    return Step::End;
  }
};

} // namespace

void DelineateQRS(I16& counter, int lead, int cycle) { counter = plat::chk16(QrsOnsetWalk(lead, cycle).run()); }

} // namespace q12e
