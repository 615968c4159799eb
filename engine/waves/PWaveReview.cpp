// The review stage of DelineatePWave: completes a missing P onset, re-fits
// the isoline between the walk's left end and the QRS onset, measures the
// heights of the wave points above it, and exchanges waves placed on the
// wrong side of the P-QRS boundary (at most one exchange per call).
#include <algorithm>
#include <cstdlib>

#include "engine/state/BeatState.h"
#include "engine/state/RecordState.h"
#include "engine/state/Stage1State.h"
#include "engine/waves/PWaveDelineation.h"

namespace q12e {

// Cycle 0 never counts as flagged, whatever GroupPFlag1 holds for it.
bool PWaveMachine::flagged() const { return cycle_ > 0 && GroupPFlag1[group_][cycle_] != 0; }

PWaveMachine::St PWaveMachine::review() {
  // A first phase more than 50 positions before the apex is dropped when no onset was found to
  // support it.
  if (P[3] > 0 && P[4] - P[3] > 50 && P[1] == 0) P[3] = 0;
  // A negative P preceded by a positive phase.
  if (WaveSign < 0 && P[6] - P[4] < 20 && P[1] > 0 && P[6] - P[1] < 36 && P[3] == 0) {
    // Goes back from the onset over coarse points as long as the signal keeps falling; an equal
    // level counts only within 10 positions. The foot found becomes the onset, and the old onset
    // the positive phase, only if the foot lies more than 2 lower: from level 10, a foot at 7 is
    // taken, one at 8 is not.
    long last = P[1];
    for (long x = P[1] - 1; x >= 1; --x) {
      if (!coarse(x)) {
        if (P[1] - x >= 20 || x <= ctx_.IsoLeft) break;
        continue;
      }
      if (S(x) < S(last) || (S(x) == S(last) && P[1] - x <= 10)) last = x;
      else break;
    }
    if (S(last) < S(P[1]) - 2) {
      P[3] = P[1];
      P[1] = static_cast<std::int32_t>(last);
    }
  }
  // A P that is only the end of a notched QRS.
  if (P[1] == 0 && P[3] == 0 && !flagged() && (Code[2] == 2 || (cycle_ == 0 && tpr.Tp[lead_][TpWPW] == 2)) &&
      P[4] > 0 && P[6] - P[4] < 40) {
    // The apex becomes the onset, and the wave after it, point 5 or else a point just before the
    // QRS onset, becomes the apex of opposite sign. The sign is turned last because the test on
    // WaveSign above needs the old one.
    P[1] = P[4];
    if (P[5] < 1) {
      P[4] = NVP(P[6] - 3);
      if (WaveSign > 0 && P[6] < ctx_.RefPoint && P[7] == 0 && ctx_.RefPoint < P[9]) {
        P[6] = NVP(ctx_.RefPoint);
        P[8] = P[6];
      }
    } else {
      P[4] = P[5];
    }
    P[5] = 0;
    WaveSign = static_cast<std::int16_t>(-WaveSign);
  }
  return St::HeightStep;
}

// Heights of points 1 to 11 above the isoline; a two-phase P measures its
// apexes on the extreme samples of AnSignal next to them.
void PWaveMachine::measureHeights() {
  for (int k = 1; k <= 11; ++k) {
    if (P[k] == 0) {
      Hgt[k] = 0;
      continue;
    }
    // With WaveSign -1, point 3 is the positive phase and is read at a local maximum, point 4 at a
    // local minimum; with WaveSign 1 it is the other way round.
    if ((k == 3 || k == 4) && P[3] > 3) {
      const bool positivePhase = (k == 4 && WaveSign >= 1) || (k == 3 && WaveSign <= -1);
      const long p = positivePhase ? LocalMaxPos(lead_, P[k]) : LocalMinPos(lead_, P[k]);
      Hgt[k] = plat::chk16(heightAN(p));
    } else {
      Hgt[k] = plat::chk16(height(P[k]));
    }
  }
}

PWaveMachine::St PWaveMachine::heightStep() {
  if (P[4] == 0) {
    // A missing apex does not end the step: the isoline and the QRS heights are still needed,
    // since firstRIsP and qIsNegativeP can take a P from the QRS points.
    for (int k = 1; k <= 5; ++k) P[k] = 0;
  } else if (P[4] <= P[1]) {
    P[4] = 0;
    return St::Done;
  }
  // Recorded before the onset is filled in below, so an onset taken from the candidate, the bound
  // or the isoline's left end still counts as missing for the polarity checks further down.
  onsetMissing_ = P[1] == 0;
  if (P[1] == 0 && POnsetCandidate > 0 && POnsetCandidate < P[4] && (P[3] == 0 || POnsetCandidate <= P[3]))
    P[1] = POnsetCandidate;
  const long sl1 = ctx_.Bound1;
  if (P[1] == 0) {
    // The isoline's left end stands in as onset, or Bound1 if that lies before the apex and at
    // least 10 before points 2 and 3 where they are set.
    P[1] = ctx_.IsoLeft;
    if (sl1 > 0) {
      if (sl1 < P[4] && (P[2] == 0 || sl1 <= P[2] - 10) && (P[3] == 0 || sl1 <= P[3] - 10)) P[1] = NVP(sl1);
      else if (P[4] - ctx_.IsoLeft > 29 && WaveSign < 0) return rejectNow();
    }
    if (P[6] - P[1] > 60 && !flagged() && (P[5] == 0 || P[5] - P[1] > 50)) PBaselineOk = 0;
  } else if (!flagged() && P[6] - P[1] > 20) {
    // An onset found earlier or taken from the candidate also becomes the left end of the isoline,
    // provided it lies more than 20 before the QRS onset.
    ctx_.IsoLeft = P[1];
    PBaselineOk = 1;
  }
  // The isoline through the walk's left end and the QRS onset.
  oldIsoSlope_ = ctx_.IsoSlope;
  ctx_.IsoLeftLevel = static_cast<std::int16_t>(S(ctx_.IsoLeft));
  if (ctx_.IsoLeft < P[6]) {
    ctx_.IsoRight = P[6];
    ctx_.IsoRightLevel = static_cast<std::int16_t>(S(P[6]));
  }
  // IsoRight keeps its former value when the left end is not before the QRS onset, so this test is
  // what keeps the run of the slope positive.
  if (ctx_.IsoRight <= ctx_.IsoLeft) return rejectNow();
  ctx_.IsoSlope = SlopeOrLevel(static_cast<double>(ctx_.IsoRightLevel - ctx_.IsoLeftLevel),
                               static_cast<double>(ctx_.IsoRight - ctx_.IsoLeft));
  ctx_.IsoAngle = -SlopeAngle(ctx_.IsoSlope, 2);
  // A P too far from the QRS.
  if (((P[6] - P[1] > 86 && PBaselineOk == 0) || P[6] - P[1] > 250) && P[3] == 0 && WaveSign > 0 &&
      !(P[5] != 0 && AN(P[5]) <= AN(P[1])))
    for (int k = 2; k <= 5; ++k) P[k] = 0;
  // Heights depend on the new isoline, and points 2 to 5 may just have been cleared, which sets
  // their heights to 0.
  measureHeights();
  auto h = [this](int k) { return static_cast<long>(Hgt[k]); };
  if (onsetMissing_) {
    // A small positive bump before a deeper negative wave is only its onset: h(4) = 3 with h(5) =
    // -5 makes point 5 the apex. The repeated step cannot come back here, because P[1] is then set
    // and onsetMissing_ false. The next block is the mirror case.
    if (P[2] == 0 && P[3] == 0 && WaveSign > 0 && h(5) < -2 && h(4) < -h(5) && P[4] < sl1 + 10 && P[6] - P[5] > 10) {
      WaveSign = -1;
      P[1] = P[4];
      P[4] = P[5];
      P[5] = 0;
      return St::HeightStep;
    }
    if (P[2] == 0 && P[3] == 0 && WaveSign < 0 && h(5) >= 3 && h(5) > -h(4) && P[4] < sl1 + 10 && P[6] - P[5] >= 11) {
      WaveSign = 1;
      P[1] = P[4];
      P[4] = P[5];
      P[5] = 0;
      return St::HeightStep;
    }
    // An apex on the other side of the isoline from its sign means no P when the onset was not
    // found either.
    if (SignOfLong(h(4)) * WaveSign < 0) {
      P[4] = 0;
      return St::Done;
    }
  }
  // In a flagged cycle a phase on the wrong side of the isoline is dropped alone, without
  // rejecting the P.
  if (flagged()) {
    if (WaveSign < 1) {
      if (h(4) > 0) P[4] = 0, Hgt[4] = 0;
      if (h(3) < 0) P[3] = 0, Hgt[3] = 0;
    } else {
      if (h(4) < 0) P[4] = 0, Hgt[4] = 0;
      if (h(3) > 0) P[3] = 0, Hgt[3] = 0;
    }
    // The onset stands higher than both phases. If one of them is negative, the deeper becomes the
    // apex and a point 5 after the onset the positive phase; otherwise that point becomes a
    // positive apex, even where no apex was left.
    if (h(1) > 0 && h(3) < h(1) && h(4) < h(1)) {
      if (h(4) < 0 || h(3) < 0) {
        WaveSign = -1;
        if (h(3) < h(4)) {
          P[4] = P[3];
          Hgt[4] = Hgt[3];
        }
        P[3] = NVP(P[1] + 5);
        Hgt[3] = plat::chk16(height(P[3]));
      } else {
        WaveSign = 1;
        P[4] = NVP(P[1] + 5);
        Hgt[4] = plat::chk16(height(P[4]));
      }
    }
  }
  // An onset below the isoline becomes the reference for negative phases. With h(1) = -3, a height
  // of -8 becomes -5, while -2 becomes 1 and the apex is cleared. The h() calls after each
  // assignment read the corrected value.
  if (h(1) < 0) {
    if (h(3) < 0) {
      Hgt[3] = plat::chk16(h(3) - h(1));
      if (h(3) >= 0) {
        P[1] = P[3];
        P[3] = 0;
        Hgt[3] = 0;
      }
    }
    if (h(4) < 0) {
      Hgt[4] = plat::chk16(h(4) - h(1));
      if (h(4) >= 0) {
        P[4] = 0;
        Hgt[4] = 0;
      }
    }
  }
  // A positive apex below a falling isoline is rejected if the re-fit made the line clearly
  // steeper: from -0.1 to -0.2 rejects, as 0.1 < 0.15; from -0.16 to -0.2 does not.
  if (WaveSign > 0 && h(4) < 0 && ctx_.IsoSlope < -0.1 && std::fabs(oldIsoSlope_) < 0.75 * std::fabs(ctx_.IsoSlope))
    return rejectNow();
  // One exchange or one rerun closes the way to exchange(); without this, Review, HeightStep and
  // Exchange could repeat without end.
  if (rerun_ || revised_) return St::Measure;
  return St::Exchange;
}

// ---- The exchanges ----------------------------------------------------------

PWaveMachine::St PWaveMachine::exchange() {
  St next = St::Review;
  // The order matters: the first exchange that applies ends the chain, and each later one sees the
  // points left by those that declined.
  bool acted = firstRIsP(next) || negativePEndsInOnset() || negativePStartsPositiveWave();
  if (!acted) {
    bool rejected = false;
    // Not an exchange itself, but it may rewrite the heights and points 1 and 3, which the tests
    // after it read.
    pAgainstPreviousQrs(rejected);
    if (rejected) return rejectNow();
    acted = negativePIsQ() || pApexStartsQrs() || qIsNegativeP(next) || qAfterFlatNegativeP() ||
            deepQBehindPositiveP() || positivePStartsQrs() || smallPBelongsToQrs();
  }
  if (!acted) return St::Measure;
  revised_ = true;
  return next;
}

// 1. A first R of an rSR' complex that is a P wave.
bool PWaveMachine::firstRIsP(St& next) {
  if (P[11] == 0) return false;
  const long fid = ctx_.RefPoint, sl1 = ctx_.Bound1;
  // The foot of the first R is the Q if there is one, otherwise the QRS onset.
  const long q = P[7] >= 1 ? P[7] : P[6];
  if (!((P[9] <= fid || q <= fid - 5) && (sl1 < 1 || (q <= sl1 + 12 && q <= fid) || B(1) - q > 49) && P[10] - q > 14 &&
        P[10] - P[9] > 7 && P[9] - q > 5))
    return false;
  // The candidate P ends at the first coarse point after the first R that is back at the level of
  // its foot, or at the S if none is.
  long s = P[10];
  for (long x = P[9]; x <= P[10]; ++x)
    if (coarse(x) && S(x) <= S(q)) {
      s = x;
      break;
    }
  // The R stays an R if it is too steep for its width, or if a clear P is already present. A rise
  // of 50 over 20 positions gives 2.5 and is refused, 30 over 20 gives 1.5 and passes.
  if ((sl1 < 1 || s >= fid + 3) && (static_cast<double>(S(P[9]) - S(q)) / static_cast<double>(s - q) > 2.0 ||
                                    Hgt[3] > 8 || Hgt[4] > 8 || (P[4] > 0 && S(P[4]) - S(q) > 8)))
    return false;
  // Clears points 10 and 11 after moving the second R to point 9, so the callers must copy the old
  // points 9 and 10 first.
  auto shiftQrs = [&] {
    P[5] = 0;
    P[9] = P[11];
    P[10] = 0;
    P[11] = 0;
    Code[3] = 2;
    onsetTurn_ = 0;
    onsetDrop_ = 0;
  };
  if (P[4] < 1 || S(P[4]) <= S(P[6]) + 5) {
    P[1] = P[6];
    P[3] = 0;
  } else if (S(P[4]) > S(P[9]) - 5) {
    // The P and the first R form a negative P.
    if (onsetTurn_ > 25 || onsetDrop_ < -4) {
      P[3] = P[4];
    } else {
      P[1] = P[4];
      P[3] = 0;
    }
    // The old QRS onset is the trough between the two peaks and becomes the apex; the first R
    // becomes the new QRS onset.
    WaveSign = -1;
    P[4] = P[6];
    P[6] = P[9];
    P[7] = P[10];
    P[8] = P[10];
    shiftQrs();
    next = St::Review;
    return true;
  } else {
    P[1] = P[4];
    P[3] = P[6];
  }
  WaveSign = 1;
  // The first R becomes the P apex. The S is kept as a Q only if the signal reached the foot level
  // before it; when s is the S itself, there is no Q.
  P[4] = P[9];
  P[6] = static_cast<std::int32_t>(s);
  P[7] = s < P[10] ? P[10] : 0;
  P[8] = P[10];
  shiftQrs();
  next = St::Review;
  return true;
}

// 2. A negative P that ends in the QRS onset.
bool PWaveMachine::negativePEndsInOnset() {
  const long h4 = Hgt[4];
  // The wave must lie on a rise. With h4 = -10, the apex is at most 4 below the P onset and the
  // QRS onset at least 4 above it.
  if (!(P[4] != 0 && h4 < 0 && P[7] < 1 && S(P[4]) >= S(P[1]) + 0.4 * h4 && S(P[6]) >= S(P[1]) - 0.4 * h4 &&
        P[6] - P[4] < 15 && (P[3] != 0 || P[6] - P[1] < 21)))
    return false;
  // Goes back from the QRS onset to the first segment that is flat, under 0.5 per position, and
  // less than 5 above the apex; its later end becomes the onset. Without such a segment the apex
  // itself is taken.
  long t = P[4];
  long prev = P[6];
  for (long x = P[6] - 1; x >= P[4]; --x) {
    if (!coarse(x)) continue;
    if (static_cast<double>(S(prev) - S(x)) / static_cast<double>(prev - x) < 0.5 && S(prev) - S(P[4]) < 5) {
      t = prev;
      break;
    }
    prev = x;
  }
  if (S(P[6]) - S(t) > NoiseLimit) Code[2] = 2;
  P[6] = static_cast<std::int32_t>(t);
  P[5] = 0;
  // Without a first phase no P is left; otherwise that phase becomes the apex with the opposite
  // sign.
  if (P[3] == 0) {
    P[4] = 0;
  } else {
    P[4] = P[3];
    P[3] = 0;
    WaveSign = static_cast<std::int16_t>(-WaveSign);
  }
  return true;
}

// 3. A negative P that is the start of a positive wave.
bool PWaveMachine::negativePStartsPositiveWave() {
  if (!(P[4] != 0 && Hgt[4] < 0 && Hgt[7] > -4 && P[3] < 1 && P[6] - P[4] < 40)) return false;
  // a is the drop into the apex, d the rise out of it to the QRS onset. With a = 4 and d = 10 the
  // dip is only the foot of a positive wave; from a = 7 on only Code[2] is set and the points
  // stay.
  const long a = S(P[1]) - S(P[4]), d = S(P[6]) - S(P[4]);
  if (!(a <= 0.5 * d)) return false;
  if (a >= 7) {
    Code[2] = 2;
    return false;
  }
  long top = 0;
  for (long x = P[4] + 1; x <= P[6] - 2; ++x)
    if (coarse(x) && (top == 0 || S(x) > S(top))) top = x;
  P[1] = P[4];
  P[4] = static_cast<std::int32_t>(top != 0 ? top : P[6]);
  P[5] = 0;
  WaveSign = 1;
  return true;
}

// 4. A P measured against the previous QRS: the heights against the line
// from the previous cycle's QRS onset. Changes no QRS point and acts on no
// flag.
void PWaveMachine::pAgainstPreviousQrs(bool& rejected) {
  if (!(cycle_ > 1 && CycleRR(group_, cycle_) <= 180 && P[1] <= GroupPoint18[group_][cycle_ - 1] + 10 && Hgt[4] < -5 &&
        !(P[5] > 0 && S(P[1]) < S(P[5]) + 7)))
    return;
  // The line starts at this lead's own previous QRS onset, or at the group's when the lead has
  // none.
  long s = WavePoints[lead_][cycle_ - 1][6];
  if (s == 0) s = NVP(X6[group_][cycle_ - 1]);
  const double slope =
      SlopeOrLevel(static_cast<double>(ctx_.IsoRightLevel - S(s)), static_cast<double>(ctx_.IsoRight - s));
  if (std::fabs(slope) > 0.5) {
    rejected = true;
    return;
  }
  auto above = [&](long p) {
    return q12e::round(static_cast<double>(S(p)) - (static_cast<double>(S(s)) + (p - s) * slope));
  };
  if (above(P[1]) <= 4) return;
  if (P[3] == 0) {
    // The onset lies more than 4 above the new line, so it belongs to a positive phase: either the
    // higher point 5 later is that phase, or the onset itself is and the onset moves 5 earlier.
    if (coarse(P[1] + 5) && S(P[1]) < S(P[1] + 5)) {
      P[3] = P[1] + 5;
    } else {
      P[3] = P[1];
      P[1] = NVP(P[3] - 5);
    }
  }
  // Only points 1 to 5 are measured against the new line; the QRS heights still refer to the
  // isoline.
  for (int k = 1; k <= 5; ++k)
    if (P[k] > 0) Hgt[k] = plat::chk16(coarse(P[k]) ? above(P[k]) : 0);
}

// 5. A negative P that is a Q wave.
bool PWaveMachine::negativePIsQ() {
  const long fid = ctx_.RefPoint;
  if (P[3] < 1) {
    // A dip that starts no earlier than 2 before the reference point is the Q, and its start the
    // QRS onset. With a first phase, that phase takes the place of the start below.
    if (Hgt[4] < -5 && P[1] >= fid - 2 && Hgt[7] > -3 && P[6] - P[1] < 20) {
      P[7] = P[4];
      P[6] = P[1];
      P[8] = P[1];
      P[1] = P[4] = P[5] = 0;
      return true;
    }
    return false;
  }
  if (Hgt[3] < 3 && Hgt[4] < -5 && P[3] >= fid - 2 && Hgt[7] > -3 && P[6] - P[3] < 20) {
    P[7] = P[4];
    P[6] = P[3];
    P[8] = P[3];
    P[1] = P[3] = P[4] = P[5] = 0;
    return true;
  }
  return false;
}

// 6. A P apex that starts the QRS.
bool PWaveMachine::pApexStartsQrs() {
  if (!(Hgt[7] >= -2 && P[4] != 0 && P[4] >= ctx_.RefPoint - 4)) return false;
  const long h3 = Hgt[3], h4 = Hgt[4];
  bool applies;
  if (P[3] == 0)
    applies = S(P[4]) - S(P[1]) < 0.4 * h4 && P[6] - P[4] < 13 &&
              (S(P[4]) - S(P[6]) > 10 || (P[5] > 0 && S(P[4]) - S(P[5]) > 10));
  else
    applies = h3 > 0 && h3 - h4 < 0.4 * h3 && S(P[3]) - S(P[1]) < 0.4 * h3 && P[6] - P[3] < 13 &&
              (S(P[3]) - S(P[6]) > 10 || (P[5] > 0 && S(P[3]) - S(P[5]) > 10));
  if (!applies) return false;
  // The lower of point 5 and the old QRS onset becomes the Q; it has to be chosen before P[6] is
  // overwritten. Points 3 and 5 may stay set, as heightStep clears them once P[4] is 0.
  P[7] = P[5] >= 1 && S(P[6]) > S(P[5]) ? P[5] : P[6];
  P[6] = P[4];
  P[4] = P[2] = P[1] = 0;
  return true;
}

// 7. A Q wave that is a negative P; the walk goes back to the apex phase.
bool PWaveMachine::qIsNegativeP(St& next) {
  const long fid = ctx_.RefPoint;
  if (!(P[7] != 0 && P[7] < P[9] && (fid < 1 || P[7] <= fid) && std::labs(Hgt[4]) < 7 && std::labs(Hgt[3]) < 6 &&
        static_cast<double>(S(P[9]) - S(P[7])) / static_cast<double>(P[9] - P[7]) > ctx_.IsoSlope))
    return false;
  // Goes on from the Q while the signal is still below the onset level or coming closer to it, so
  // s is where the wave returns to that level.
  long s = P[7] + 1;
  while (s < P[9]) {
    const long here = std::labs(S(s) - S(P[6])), ahead = S(s + 1);
    if (ahead < S(P[6]) || std::labs(ahead - S(P[6])) < here) ++s;
    else break;
  }
  const long h7 = Hgt[7];
  // The wave must be wide and shallow: a depth of 16 over 11 positions gives 1.45 and passes, 20
  // over 12 gives 1.67 and does not.
  if (!(s - P[6] > 10 && static_cast<double>(-h7) / static_cast<double>(s - P[6]) <= 1.6)) return false;
  WaveAngle = static_cast<float>(StepAngle(S(P[7]) - S(s), s - P[7]));
  if (!(WaveAngle >= -60)) return false;
  if (P[6] - P[4] < 25 && Hgt[4] > 7) {
    P[6] = P[7];
    P[7] = 0;
    next = St::Review;
    return true;
  }
  WaveSign = -1;
  P[1] = P[2] = P[3] = 0;
  P[4] = P[7];
  // With no second R, or a tall first one, the QRS begins at s. Otherwise the small first R
  // becomes point 5, the S the QRS onset and the second R the R.
  if (P[11] < 1 || Hgt[9] - Hgt[10] > 19 || Hgt[9] > 29) {
    P[5] = 0;
    P[8] = static_cast<std::int32_t>(s);
  } else {
    Code[3] = 0;
    P[5] = P[9];
    P[8] = P[10];
    P[9] = P[11];
    P[10] = 0;
    P[11] = 0;
  }
  P[7] = 0;
  Code[2] = 0;
  P[6] = P[8];
  // Apex resumes at the first index whose next turning point lies at or before the new apex, or at
  // jk() if none does.
  long v = 1;
  while (v < jk() && !(B(v + 1) <= P[4])) ++v;
  i_ = v;
  next = St::Apex;
  return true;
}

// 8. A Q after a flat negative P: the P is the start of a positive wave.
bool PWaveMachine::qAfterFlatNegativeP() {
  const long fid = ctx_.RefPoint, sl1 = ctx_.Bound1;
  if (!(Hgt[7] < -1 && Hgt[4] < 0 && Hgt[3] < 1 && onsetDrop_ < 5 && !(P[1] > 0 && P[4] > 0 && S(P[1]) > S(P[4]) + 3) &&
        (sl1 < 1 || (P[1] <= sl1 - 5 && P[6] <= fid - 3))))
    return false;
  if ((sl1 < 1 || P[7] >= fid + 2) && (StepAngle(S(P[6]) - S(P[7]), P[7] - P[6]) > 50 || P[7] - P[6] < 5)) return false;
  // The isoline now ends at the old apex; it must be re-fitted before iso() is used in the search
  // below.
  ctx_.IsoRight = P[4];
  ctx_.IsoRightLevel = static_cast<std::int16_t>(S(P[4]));
  ctx_.IsoSlope = SlopeOrLevel(static_cast<double>(ctx_.IsoRightLevel - ctx_.IsoLeftLevel),
                               static_cast<double>(ctx_.IsoRight - ctx_.IsoLeft));
  WaveSign = 1;
  P[1] = P[4];
  P[3] = 0;
  P[4] = P[6];
  P[5] = 0;
  // The QRS onset moves to the coarse point closest to the new isoline; on a tie the later point
  // stays, as the scan runs back from the Q.
  long nearest = 0;
  double distance = 0;
  for (long x = P[7]; x >= P[6] + 1; --x) {
    if (!coarse(x)) continue;
    const double d = std::fabs(static_cast<double>(S(x)) - iso(x));
    if (nearest == 0 || d < distance) nearest = x, distance = d;
  }
  if (nearest != 0) P[6] = static_cast<std::int32_t>(nearest);
  P[8] = P[7];
  if (P[7] == P[6]) P[7] = 0;
  onsetTurn_ = 0;
  onsetDrop_ = 0;
  return true;
}

// 9. A deep Q behind a positive P: the onset moves to the last point at the
// P's level.
bool PWaveMachine::deepQBehindPositiveP() {
  if (!(Hgt[7] < -9 && (ctx_.Bound1 < 1 || P[6] < ctx_.RefPoint) && P[7] - P[6] > 4 && P[4] != 0 && P[5] < 1 &&
        WaveSign >= 0))
    return false;
  long ref;
  if (P[3] >= 1) ref = S(P[3]);
  else if (P[1] >= 1) ref = S(P[1]);
  else return false;
  if (!(ref <= S(P[6]) - 5)) return false;
  // With the P's level at 10 and the signal at -5, 3 and 11 going back from the Q, the onset moves
  // to the point at 11. If the Q itself is at that level, it becomes the onset and no Q remains.
  for (long x = P[7]; x >= P[6] + 1; --x) {
    if (!coarse(x) || S(x) < ref) continue;
    P[6] = static_cast<std::int32_t>(x);
    if (x == P[7]) {
      P[8] = P[7];
      P[7] = 0;
    }
    return true;
  }
  return false;
}

// 10. A positive P that is the start of the QRS.
bool PWaveMachine::positivePStartsQrs() {
  const long fid = ctx_.RefPoint;
  if (!(fid - P[6] > 4 && AN(fid) - S(P[6]) < 30)) return false;
  if (P[4] > 0 && P[6] - P[4] < 16 && S(P[4]) - S(P[6]) > 7) {
    pToQrs();
    return true;
  }
  // Without a suitable apex, looks for a turning point 6 to 24 before the onset and more than 7
  // above it; P[4] must be set first, since pToQrs works from it.
  for (long j = jk(); j >= 2; --j) {
    const long before = P[6] - B(j);
    if (before > 5 && before < 25 && A(j) < A(j - 1) - 7 && AN(B(j)) - S(P[6]) > 7) {
      P[4] = static_cast<std::int32_t>(B(j));
      pToQrs();
      return true;
    }
  }
  return false;
}

// 11. A small positive P that belongs to the QRS.
bool PWaveMachine::smallPBelongsToQrs() {
  const long h1 = Hgt[1], h4 = Hgt[4], sl1 = ctx_.Bound1;
  if (!(h4 > 3 && onsetTurn_ <= 25 && onsetDrop_ > -5 && (sl1 < 1 || (P[1] <= sl1 - 5 && P[6] <= ctx_.RefPoint - 3)) &&
        (h4 > 6 || P[4] - P[1] < 10) && P[7] < 1 && (P[6] - P[4] < 21 || 0.5 * h4 <= h1) &&
        (P[5] < 1 || P[6] - P[5] < 10)))
    return false;
  // The apex stands above the isoline but hardly above its own onset, at most 3, so there is no
  // separate P rise.
  if (!(P[1] < 1 || S(P[4]) <= S(P[1]) + 3)) return false;
  pToQrs();
  return true;
}

// The P apex becomes the start of the QRS; the QRS onset moves to where the
// signal comes back to the apex level.
void PWaveMachine::pToQrs() {
  long s = P[6];
  // The walk also ends at the R or the reference point, so the apex level may not be reached.
  while (S(P[4]) > S(s) && s < P[9] && s < ctx_.RefPoint) {
    long n = s + 1;
    while (n < SampleCount && !coarse(n)) ++n;
    if (!coarse(n)) break;
    s = n;
  }
  // A low or distant apex becomes the onset of the new negative P, a closer and higher one its
  // positive first phase.
  if (Hgt[4] < 5 || P[4] - P[1] > 20) {
    P[1] = P[4];
    P[3] = 0;
  } else {
    P[3] = P[4];
  }
  WaveSign = -1;
  P[2] = 0;
  // The old QRS onset becomes the negative apex before P[6] moves: with the peak at 100, the onset
  // at 110 and the level regained at 116, the apex is 110 and the QRS starts at 116.
  P[4] = P[6];
  P[5] = 0;
  P[6] = static_cast<std::int32_t>(s);
  P[8] = static_cast<std::int32_t>(s);
  P[7] = 0;
}

} // namespace q12e
