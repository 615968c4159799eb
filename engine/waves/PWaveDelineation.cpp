// DelineatePWave, its state machine and the search stage: from the vertex
// where DelineateQRS stopped, over the PQ segment (skip phase) to the P end,
// up the P's right flank to its apex, down its left flank to the onset, with
// the checks for a wave just before it and the four-point analysis that
// settles which of two or three humps form the P.
#include "engine/waves/PWaveDelineation.h"

#include <cstdlib>

#include "engine/state/BeatState.h"
#include "engine/state/Stage2State.h"
#include "engine/waves/DelineationWorkers.h"
#include "engine/waves/POnsetVertex.h"

namespace q12e {

void PWaveMachine::run() {
  St s = St::Entry;
  runSteps(s, kMaxSteps, {St::Done}, [this](St t) { return step(t); });
  counter_ = plat::chk16(i_);
}

PWaveMachine::St PWaveMachine::step(St s) {
  switch (s) {
    case St::Entry: return entry();
    case St::SkipNext: return skipNext();
    case St::PEnd: return pEnd();
    case St::Apex: return apex();
    case St::Drop: return dropTest();
    case St::Onset: return onset();
    case St::Preceding: return preceding();
    case St::SecondApexOnset: return secondApexOnset();
    case St::ContinuedOnset: return continuedOnset();
    case St::FourPoint: return fourPoint();
    case St::Review: return review();
    case St::HeightStep: return heightStep();
    case St::Exchange: return exchange();
    case St::Measure: return measure();
    case St::FinalChecks: return finalChecks();
    case St::Done: break;
  }
  return St::Done;
}

// Whether the previous cycle of the lead (cycle 2 and later) ends its waves
// less than 30 samples before p while the group's P review flagged this
// cycle. The first cycle has no previous one: not met.
bool PWaveMachine::previousCycleEndNear(long p) const {
  return cycle_ > 1 && GroupPFlag1[group_][cycle_] != 0 && p - WavePoints[lead_][cycle_ - 1][20] < 30;
}

PWaveMachine::St PWaveMachine::entry() {
  PBaselineOk = 1;
  POnsetCandidate = 0;
  POnsetCandidateTurn = 0;
  setAngles(8, 20, 5);
  Code[1] = 1;
  const long i = i_;
  if (i == jk() || B(i + 1) < ctx_.IsoLeft) return St::Review;
  if (D(i) > 3 && A(i) > 8) {
    WaveSign = 1;
    return St::Apex;
  }
  const long a = std::labs(A(i));
  if ((a < 20 && D(i) < 7) || (a < 8 && D(i) < 13) || (a < 5 && D(i) < 26)) return St::SkipNext;
  if (a > 2) {
    WaveSign = static_cast<std::int16_t>(SignOfLong(A(i)));
    if (A(i + 1) * WaveSign < -4 || (A(i + 1) * WaveSign < -2 && D(i + 1) < 13)) return St::Apex;
  }
  return St::SkipNext;
}

// The skip phase over the PQ segment, one vertex per step.
PWaveMachine::St PWaveMachine::skipNext() {
  ++i_;
  const long i = i_;
  if (i > jk()) return St::Review;
  if (i >= jk() - 1) return St::PEnd;
  if (std::labs(A(i)) > 6 && !(std::labs(H(i) - H(i + 1)) < 3 && std::labs(S(B(i)) - S(B(i + 1))) < 3 && D(i) < 7))
    return St::PEnd;
  if (std::labs(A(i)) < std::labs(A(i + 1))) return St::SkipNext;
  if (i < jk() - 2 && std::labs(A(i)) < std::labs(A(i + 2))) return St::SkipNext;
  if (P[6] - B(i) == 10) return St::SkipNext;
  return St::PEnd;
}

PWaveMachine::St PWaveMachine::pEnd() {
  const long i = i_;
  takeBend(5, i);
  WaveSign = static_cast<std::int16_t>(SignOfLong(A(i)));
  if (WaveSign == 0) return St::SkipNext;
  if (i < jk() && B(i + 1) > 0) return St::Apex;
  if (ctx_.Bound1 > 0 && previousCycleEndNear(P[5])) {
    P[4] = NVP(q12e::round((static_cast<double>(P[5]) + ctx_.Bound1) / 2.0));
    return St::Review;
  }
  P[4] = 0;
  P[5] = 0;
  return St::Review;
}

// The apex phase: one vertex up the P's right flank per step.
PWaveMachine::St PWaveMachine::apex() {
  ++i_;
  const long i = i_;
  if (i > jk()) return rejectNow();
  takeApex(4, i);
  const long a = std::labs(A(i));
  if ((D(i) > 24 && a <= 4 && LeadsPerGroup >= 2) || (D(i) > 24 && a < 4) || (D(i) > 9 && a < 4 && P[6] - P[4] < 11))
    return St::Drop;
  if (i == jk() || B(i + 1) < 1) {
    if (previousCycleEndNear(P[4])) return St::Review;
    if (A(i) * WaveSign < 0 || P[5] < 1) return St::Review;
    P[4] = 0;
    P[5] = 0;
    return St::Review;
  }
  if ((A(i - 1) - A(i)) * WaveSign > 20) {
    if (strongTurn_ == 0) strongTurn_ = i;
    else if (B(strongTurn_) - B(i) > 9 && P[6] - P[4] > 14) Code[7] = 5;
  }
  if (firstApex_ == 0) firstApex_ = i;
  if (A(i) * WaveSign <= 0) return St::Onset;
  if (A(i - 1) * WaveSign < A(i) * WaveSign) {
    if (i == firstApex_) {
      const double slope =
          B(i) < P[5] ? static_cast<double>(S(B(i)) - S(P[5])) / static_cast<double>(P[5] - B(i)) : 0.0;
      if (std::fabs(slope) <= 0.3) takeBend(5, i);
    } else if (A(i - 1) * WaveSign < A(firstApex_) * WaveSign && P[6] - P[4] > 14) {
      Code[7] = 5;
    }
  } else if (D(i) > 9 && a < 3 && i < jk() && std::labs(A(i + 1)) > 13 && P[6] - P[4] > 14) {
    Code[7] = 5;
  }
  return St::Apex;
}

// The candidate is not a P wave, or only one of its flanks was seen.
PWaveMachine::St PWaveMachine::dropTest() {
  const long i = i_;
  auto dropped = [this] {
    P[4] = 0;
    P[5] = 0;
    return St::SkipNext;
  };
  if (P[6] <= P[4]) return dropped();
  if (P[6] - P[4] < 20 && std::labs(S(P[4]) - S(P[6])) > 10) {
    // The candidate belongs to the QRS.
    if (S(P[6]) < S(P[4]) && P[7] == 0 &&
        static_cast<double>(S(P[4]) - S(P[6])) / static_cast<double>(P[6] - P[4]) >= 1 && P[6] < P[9])
      P[7] = P[6];
    P[6] = P[4];
    return dropped();
  }
  bool oneFlank = false;
  if (P[5] != 0 && std::labs(S(P[4]) - S(P[5])) > 2) {
    if (A(i) * WaveSign > -3 && D(i) > 10) {
      oneFlank = true;
    } else {
      if (P[6] - P[4] > 20) return St::Review;
      if (P[6] - P[4] > 10 && D(i) > 24) return St::Review;
      return dropped();
    }
  }
  if (oneFlank && P[5] > 0 && std::labs(S(P[4]) - S(P[5])) > 5 && P[6] - P[5] < 20) {
    P[1] = P[4];
    P[4] = P[5];
    P[5] = 0;
    WaveSign = static_cast<std::int16_t>(-WaveSign);
    return St::HeightStep;
  }
  return dropped();
}

// The onset phase: one vertex down the P's left flank per step.
PWaveMachine::St PWaveMachine::onset() {
  ++i_;
  const long i = i_;
  if (i > jk()) return rejectNow();
  CheckPOnsetVertex(static_cast<int>(i), lead_);
  if (P[1] > 0) return St::Preceding;
  if (i == jk() && P[4] - B(i) > 40) return rejectNow();
  if (A(i) * WaveSign < 1) {
    if (i >= jk() || B(i + 1) < 1) return St::Review;
    if (P[4] - B(i) > 9 && std::labs(A(i - 1)) < 3 && A(i) * WaveSign < -13 && H(i) * WaveSign > 3 && P[6] - P[4] > 14)
      Code[7] = 5;
    return St::Onset;
  }
  // The signal turns back before an onset was found. At the last vertex
  // (the search window starts just after the previous T, as at fast rates)
  // the onset is where the flank levelled off, the fallback vertex of
  // CheckPOnsetVertex, when there is one right of the turn; else the turn.
  if (i == jk()) {
    P[1] = static_cast<std::int32_t>(B(i));
    if (POnsetCandidate > B(i) && POnsetCandidate < P[4]) P[1] = POnsetCandidate;
    return St::HeightStep;
  }
  takeApex(3, i);
  POnsetCandidateTurn = 0;
  onsetTurn_ = A(i) - A(i - 1);
  onsetDrop_ = S(P[3]) - S(P[4]);
  if (i < jk() && B(i + 1) != 0) return St::SecondApexOnset;
  return St::Review;
}

// An onset was found: is there another wave just before it? One round per
// step.
PWaveMachine::St PWaveMachine::preceding() {
  onsetTurn_ = A(i_) - A(i_ - 1);
  onsetDrop_ = S(P[1]) - S(P[4]);
  do {
    ++i_;
    if (i_ >= jk()) return St::Review;
  } while (std::labs(A(i_)) < 10);
  const long w = i_;
  const long dir = A(w) > 0 ? 1 : -1;
  while (A(i_) * dir >= 0) {
    ++i_;
    if (i_ > jk()) return St::Review;
  }
  const long t = i_;
  const bool pHasHeight = P[3] == 0 ? std::labs(S(P[4]) - S(P[1])) > 3
                                    : (std::labs(S(P[3]) - S(P[1])) >= 4 || std::labs(S(P[4]) - S(P[1])) > 3);
  if (pHasHeight && lead_ >= 8 && cycle_ >= 2 && B(t) - CycleTEnd[group_][cycle_ - 1] < 31) return St::Review;
  if (B(w) - B(t) > 35) return St::Review;
  const long j = t + 1 <= jk() && std::labs(A(t + 1)) < 6 ? t + 1 : 0;
  const double before = j != 0 ? S(B(j)) : S(ctx_.IsoLeft);
  const long a0 = q12e::round(static_cast<double>(S(B(t))) - (before + S(B(w))) / 2.0) * dir;
  const long pEnd = P[5] != 0 ? P[5] : P[6];
  const long a2 = std::labs(q12e::round(static_cast<double>(S(P[4])) - (static_cast<double>(S(P[1])) + S(pEnd)) / 2.0));
  Hgt[1] = plat::chk16(a0);
  Hgt[2] = plat::chk16(a2);
  if (a0 <= 1.6 * a2 && (a0 <= 1.4 * a2 || P[6] - B(t) > 60)) return St::Review;
  if (P[4] - B(t) < 31) {
    if (WaveSign == dir) {
      // A two-humped P.
      P[3] = P[1];
      P[2] = static_cast<std::int32_t>(B(t));
      if (j != 0) {
        P[1] = static_cast<std::int32_t>(B(j));
        POnsetCandidate = 0;
        onsetKnown_ = 1;
        return St::FourPoint;
      }
      P[1] = 0;
      return St::ContinuedOnset;
    }
    // A two-phase P.
    P[3] = static_cast<std::int32_t>(B(t));
    if (j != 0) {
      P[1] = static_cast<std::int32_t>(B(j));
      return St::Review;
    }
    if (i_ < jk()) {
      P[2] = static_cast<std::int32_t>(B(i_ + 1));
      onsetKnown_ = 0;
      P[1] = 0;
      return St::ContinuedOnset;
    }
    return St::Review;
  }
  // The preceding wave is the P.
  P[4] = static_cast<std::int32_t>(B(t));
  takeBend(5, w);
  WaveSign = static_cast<std::int16_t>(dir);
  if (j == 0) {
    P[1] = 0;
    return St::Onset;
  }
  P[1] = static_cast<std::int32_t>(B(j));
  POnsetCandidate = 0;
  return St::Preceding;
}

// After a second apex (point 3): its onset, one vertex per step.
PWaveMachine::St PWaveMachine::secondApexOnset() {
  ++i_;
  const long i = i_;
  if (i > jk()) return St::Review;
  CheckPOnsetVertex(static_cast<int>(i), lead_);
  if (P[1] > 0 && !(WaveSign < 1 && P[3] - P[1] < 6)) return St::Review;
  if (A(i) * WaveSign < -2) {
    // A third wave begins.
    P[1] = 0;
    takeApex(2, i);
    if (i < jk() && B(i + 1) > 0) return St::ContinuedOnset;
    P[1] = ctx_.IsoLeft;
    POnsetCandidate = 0;
    onsetKnown_ = 1;
    return St::FourPoint;
  }
  if (A(i) * WaveSign < 3 && POnsetCandidate == 0) {
    POnsetCandidate = static_cast<std::int32_t>(B(i));
    POnsetCandidateTurn = plat::chk16(std::labs(A(i) - A(i - 1)));
  }
  const long ref = P[3] != 0 ? P[3] : P[4];
  if (i < jk() && B(i + 1) > 0 && ref - B(i + 1) <= 15) return St::SecondApexOnset;
  return St::Review;
}

// The onset of the earliest wave, one vertex per step.
PWaveMachine::St PWaveMachine::continuedOnset() {
  ++i_;
  const long i = i_;
  if (i > jk()) {
    if (P[1] == 0) {
      P[1] = static_cast<std::int32_t>(std::labs(A(jk())) < 5 ? B(jk()) : ctx_.IsoLeft);
      POnsetCandidate = 0;
      if (P[2] <= P[1]) {
        P[2] = 0;
        return St::Review;
      }
    }
    onsetKnown_ = 1;
    return St::FourPoint;
  }
  CheckPOnsetVertex(static_cast<int>(i), lead_);
  if (P[1] > 0) {
    onsetKnown_ = P[6] - P[1] > 45 ? 1 : 0;
    return St::FourPoint;
  }
  if (A(i) * WaveSign > 0) {
    P[1] = static_cast<std::int32_t>(B(i));
    onsetKnown_ = 0;
    POnsetCandidate = 0;
    return St::FourPoint;
  }
  if (i < jk() && B(i + 1) > 0) return St::ContinuedOnset;
  P[1] = ctx_.IsoLeft;
  POnsetCandidate = 0;
  onsetKnown_ = 1;
  return St::FourPoint;
}

// Which of two or three waves (points 1 to 4) form the P.
PWaveMachine::St PWaveMachine::fourPoint() {
  long left = ctx_.IsoLeft;
  if (onsetKnown_ == 1 && P[1] > ctx_.IsoLeft) {
    left = P[1];
    ctx_.IsoLeftLevel = static_cast<std::int16_t>(S(P[1]));
  }
  if (P[8] == 0) P[8] = P[6];
  const long right = P[5] != 0 ? P[5] : P[6];
  ctx_.IsoRight = static_cast<std::int32_t>(right);
  ctx_.IsoRightLevel = static_cast<std::int16_t>(S(right));
  ctx_.IsoSlope =
      SlopeOrLevel(static_cast<double>(ctx_.IsoRightLevel - ctx_.IsoLeftLevel), static_cast<double>(right - left));
  long h[5] = {0, 0, 0, 0, 0};
  for (int k = 1; k <= 4; ++k) {
    h[k] = height(P[k]) * WaveSign;
    Hgt[k] = plat::chk16(h[k]);
  }
  const long h1 = h[1], h2 = h[2], h3 = h[3], h4 = h[4];
  const long a0 = h2 - h1;
  const long b0 = h4 < h2 ? h4 - h3 : h2 - h3;
  const long c0 = h4 < h2 ? h2 - h3 : h4 - h3;
  const bool known = onsetKnown_ == 1;
  const FourPointHeights q{h1, h2, h3, h4, a0, b0, c0, known};
  if (const std::optional<St> next = fourPointSpacing(q)) return *next;
  if (const std::optional<St> next = fourPointDominantWave(q)) return *next;
  if (const std::optional<St> next = fourPointShallowDip(q)) return *next;

  if (h2 < 1.8 * h4 && h4 / 1.8 < h2 && std::labs(h3) < h4 &&
      (P[6] - P[3] > 62 || (P[1] > 0 && P[6] - P[1] > 55 && P[6] - P[3] > 29)))
    return humpsAsOneP();
  if (a0 <= b0 && a0 <= h4) {
    if (known) {
      P[1] = P[2];
      P[2] = 0;
      return St::Review;
    }
    const long rise = std::labs(h2 - h1);
    if (P[8] - P[2] > 38 && (BaselineSwing[lead_] >= 1 || std::labs(h3) > 2 * rise || std::labs(h4) > 2 * rise)) {
      P[1] = P[2];
      P[2] = 0;
      return St::Review;
    }
    P[2] = 0;
    P[1] = 0;
    return St::SecondApexOnset;
  }
  if ((P[4] - P[2] > 29 && h3 > -3 && h3 < 3) ||
      (P[4] - P[2] > 24 && a0 < 1.6 * (h4 - h3) && h4 - h3 < 1.6 * a0 && h3 < 0)) {
    if ((P[6] - P[4] < 25 && P[6] - P[2] < 51 && h4 <= h2) ||
        (P[6] - P[4] < 30 && P[6] - P[2] < 61 && 1.4 * h4 <= h2) || 1.7 * h4 <= h2 ||
        (!known && P[6] - P[4] < 20 && h4 - h3 < 5)) {
      P[4] = P[2];
      P[2] = 0;
      P[5] = P[3];
      if (!known) {
        P[3] = P[1];
        P[1] = 0;
        return St::SecondApexOnset;
      }
    } else {
      P[1] = P[3];
    }
    P[3] = 0;
    P[2] = 0;
    return St::Review;
  }
  if (a0 <= h4 || b0 <= h4) return notchRule(h1, h2, h4, b0);
  if (h4 > 3 && P[6] - P[3] > 30 && P[6] - P[1] > 50) return humpsAsOneP();
  P[5] = P[4];
  P[4] = P[3];
  P[3] = P[2];
  WaveSign = static_cast<std::int16_t>(-WaveSign);
  if (known) {
    P[2] = 0;
    return St::Review;
  }
  P[2] = P[1];
  P[1] = 0;
  return St::ContinuedOnset;
}

// The first two rules of the four-point analysis: points 3 and 6 far apart
// make the onset move (to the review); a negative wave deep at point 1 with
// a small apex has its points moved on and its polarity turned, and the
// onset search goes on.
std::optional<PWaveMachine::St> PWaveMachine::fourPointSpacing(const FourPointHeights& q) {
  [[maybe_unused]] const auto& [h1, h2, h3, h4, a0, b0, c0, known] = q;
  if (P[6] - P[3] > 29 && (P[4] - P[2] > 24 || P[4] - P[1] > 34) && 0.7 * a0 < h4) {
    if (std::labs(h3) < std::labs(h2) && (WaveSign >= 0 || h2 - h3 < 3)) {
      P[1] = P[3];
      P[3] = 0;
    } else {
      P[1] = P[2];
    }
    POnsetCandidate = 0;
    P[2] = 0;
    return St::Review;
  }
  if (WaveSign < 0 && !known && -h1 > 1.5 * h4 && h4 <= 2) {
    P[5] = P[4];
    P[4] = P[3];
    P[3] = P[2];
    P[2] = P[1];
    P[1] = 0;
    WaveSign = static_cast<std::int16_t>(-WaveSign);
    return St::ContinuedOnset;
  }
  return std::nullopt;
}

// The four-point rules where one wave dominates the others by 2.5 times:
// the first rise (a0), the last apex (h4), the dip below the lower apex (b0)
// or the dip below the higher one (c0).
std::optional<PWaveMachine::St> PWaveMachine::fourPointDominantWave(const FourPointHeights& q) {
  [[maybe_unused]] const auto& [h1, h2, h3, h4, a0, b0, c0, known] = q;
  if (2.5 * b0 <= a0 && 2.5 * h4 <= a0) {
    P[4] = P[2];
    P[5] = P[3];
    P[2] = 0;
    P[3] = 0;
    if (known || P[1] < 1) return St::Review;
    P[3] = P[1];
    P[1] = 0;
    return St::SecondApexOnset;
  }
  if (2.5 * b0 <= h4 && 2.5 * a0 <= h4) {
    if (known) {
      if (0.25 * h4 < b0) {
        P[1] = P[2];
      } else {
        P[1] = P[3];
        P[3] = 0;
      }
      P[2] = 0;
      return St::Review;
    }
    if (P[4] - P[1] < 20 || P[6] - P[1] < 40) {
      P[1] = 0;
      P[2] = 0;
      return St::SecondApexOnset;
    }
    P[1] = P[3];
    P[3] = 0;
    P[2] = 0;
    return St::Review;
  }
  if (2.5 * a0 <= b0 && 2.5 * h4 <= b0) {
    P[1] = P[2];
    P[2] = 0;
    P[5] = P[4];
    P[4] = P[3];
    P[3] = 0;
    WaveSign = static_cast<std::int16_t>(-WaveSign);
    if (known) return St::Review;
    while (B(i_) < P[4] - 2 && i_ >= 2) --i_;
    P[1] = 0;
    return St::Onset;
  }
  if (2.5 * a0 <= c0 && 2.5 * h4 <= c0) {
    if (a0 <= h4 && h2 < h4 && P[6] - P[4] > 7) {
      if (known || P[6] - P[2] > 44) {
        P[1] = P[2];
        P[2] = 0;
        return St::Review;
      }
      P[1] = 0;
      P[2] = 0;
      return St::SecondApexOnset;
    }
    P[5] = P[4];
    P[4] = P[3];
    WaveSign = static_cast<std::int16_t>(-WaveSign);
    if (!known) {
      P[3] = P[2];
      P[1] = 0;
      P[2] = 0;
      return St::SecondApexOnset;
    }
    P[3] = 0;
    P[1] = P[2];
    P[2] = 0;
    return St::Review;
  }
  return std::nullopt;
}

// The four-point rules where the dip between the apexes is shallow: the two
// apexes are one P.
std::optional<PWaveMachine::St> PWaveMachine::fourPointShallowDip(const FourPointHeights& q) {
  [[maybe_unused]] const auto& [h1, h2, h3, h4, a0, b0, c0, known] = q;
  if (b0 <= 0.5 * h4 && b0 <= 0.5 * a0 && P[6] - P[2] < 31) {
    if (h4 <= h2) P[4] = P[2];
    P[2] = 0;
    if (!known || P[6] - P[1] < 67) {
      P[3] = P[1];
      P[1] = 0;
      return St::SecondApexOnset;
    }
    P[3] = 0;
    return St::Review;
  }
  if (b0 < 0.3 * h4 && b0 < 0.3 * a0 && P[4] - P[2] < 16) {
    if (h4 < h2) P[4] = P[2];
    P[2] = 0;
    if (known || P[1] < 1 || (ctx_.Bound1 != 0 && P[1] <= ctx_.Bound1 + 2)) {
      P[3] = 0;
      return St::Review;
    }
    P[3] = P[1];
    P[1] = 0;
    return St::SecondApexOnset;
  }
  return std::nullopt;
}

// The humps make one P: a negative P without an end becomes the positive
// one before it; otherwise the onset moves to the second apex.
PWaveMachine::St PWaveMachine::humpsAsOneP() {
  if (WaveSign < 0 && P[5] == 0) {
    P[5] = P[4];
    P[4] = P[3];
    P[1] = P[2];
    WaveSign = 1;
  } else {
    P[1] = P[3];
  }
  P[3] = 0;
  P[2] = 0;
  return St::Review;
}

// A notched P: the two humps are one wave.
PWaveMachine::St PWaveMachine::notchRule(long h1, long h2, long h4, long b0) {
  if (b0 > 14 || P[4] - P[2] > 29) return humpsAsOneP();
  if (P[6] - P[4] > 14) Code[7] = 5;
  if (h4 < h2) P[4] = P[2];
  P[2] = 0;
  if (onsetKnown_ == 1) {
    if (1.4 * (h2 - h1) < h4) P[1] = P[3];
    P[3] = 0;
    return St::Review;
  }
  if (P[8] - P[1] > 38 && 2 * (h2 - h1) < h4) {
    if (1.4 * (h2 - h1) < h4) P[1] = P[3];
    P[3] = 0;
    return St::Review;
  }
  if (h1 >= 0) {
    P[3] = 0;
    return St::Review;
  }
  P[3] = P[1];
  P[1] = 0;
  return St::SecondApexOnset;
}

void DelineatePWave(int group, int lead, int cycle, I16& counter) { PWaveMachine(group, lead, cycle, counter).run(); }

} // namespace q12e
