// Search for a missed complex in one lead.
#include "engine/qrs/MissedComplex.h"

#include <algorithm>

#include "engine/qrs/Stage1Support.h"
#include "engine/state/BeatState.h"
#include "engine/state/LayoutState.h"
#include "engine/state/SignalState.h"
#include "engine/state/Stage1State.h"

namespace q12e {

namespace {

long S(long p) { return WorkSample(p); }

// One object serves one search. run takes its window and level from the shared state, then for
// each falling edge finds the top P_ and the bottom B_, then the onset A_ and the end Q_, measures
// the wave, tests it and records it. Each step uses the points set by the earlier ones, so their
// order is fixed.
class MissedComplex {
public:
  MissedComplex(int mode, int lead, int cycle) : mode_(mode), L_(lead), k_(cycle) {}
  void run();

private:
  const int mode_, L_, k_;
  long E_ = 0;
  double T_ = 0;
  long P_ = 0, B_ = 0, A_ = 0, Q_ = 0, last_ = 0;

  bool fallingEdge();
  bool top();  // false: rejected
  void refine();
  int descent();  // 1 accepted, 0 rejected, -1 search the top again
  void start();
  void end();
  bool accepted(long D, int F, long H) const;
  void record(long D);
};

// The next fall of at least 8 over 5 samples (steeper than 650 skipped).
bool MissedComplex::fallingEdge() {
  for (;;) {
    if (P_ >= E_) return false;
    ++P_;
    const long d = S(P_) - S(P_ + 5);
    if (d < 8) continue;
    if (d > 650) {
      P_ += 10;
      continue;
    }
    B_ = P_ + 5;
    return true;
  }
}

// The top back over higher samples, never before the floor.
bool MissedComplex::top() {
  if (P_ < 5) return false;
  for (;;) {
    if (P_ - 1 > last_ && S(P_ - 1) > S(P_)) P_ -= 1;
    else if (P_ - 2 > last_ && S(P_ - 2) > S(P_) + 1) P_ -= 2;
    else if (P_ - 3 > last_ && S(P_ - 3) > S(P_) + 5) P_ -= 3;
    else return true;
  }
}

// The last highest sample, the first lowest after it.
void MissedComplex::refine() {
  const long b = B_;
  for (long k = P_; k <= b - 1; ++k)
    if (S(k) >= S(P_)) P_ = k;
  for (long k = b; k >= P_ + 1; --k)
    if (S(k) <= S(B_)) B_ = k;
}

// Follows the fall over ever longer look-aheads, so that a short rise or plateau does not end it.
// The limits before E_ widen with the look-ahead, which therefore never reads past E_. Near the
// window's end a fall of at least 5 samples is accepted as it stands.
int MissedComplex::descent() {
  auto endOfWindow = [&]() { return B_ - P_ >= 5 ? 1 : 0; };
  auto higherThanTop = [&](long from, long to) {
    for (long k = from; k <= to; ++k)
      if (S(k) > S(P_)) return k;
    return 0L;
  };
  for (;;) {
    const long b = S(B_);
    if (B_ > E_ - 5) return endOfWindow();
    if (S(B_ + 1) < b) {
      B_ += 1;
      continue;
    }
    if (S(B_ + 2) < b - 1) {
      B_ += 2;
      continue;
    }
    if (S(B_ + 3) < b - 5) {
      B_ += 3;
      continue;
    }
    if (B_ > E_ - 7) return endOfWindow();
    if (S(B_ + 5) < b - 6) {
      B_ += 5;
      continue;
    }
    if (S(B_ + 7) < b - 10) {
      // Only 5 of the 7 samples are taken. The sample that proved the fall is then 2 ahead and
      // still clearly lower, so the next round carries on towards it.
      B_ += 5;
      continue;
    }
    if (B_ > E_ - 11) return endOfWindow();
    if (S(B_ + 5) > S(P_)) return 1;
    if (S(B_ + 10) < b - 10 && S(B_ + 10) < S(B_ + 5) - 7) {
      // The signal falls again after a rebound. If the rebound exceeds the top, it becomes the new
      // top and run repeats the climb and the refinement; otherwise it is a notch inside the same
      // fall. Position 0 can mean "none" because samples count from 1.
      if (const long k = higherThanTop(B_, B_ + 9)) {
        P_ = k;
        B_ += 10;
        return -1;
      }
      B_ += 5;
      continue;
    }
    if (B_ > E_ - 16) return endOfWindow();
    if (S(B_ + 10) > S(P_)) return 1;
    const long s15 = S(B_ + 15);
    // Either a deep drop or a smaller one with a steep last part continues the fall. With b = 0,
    // 18 at 10 samples and -6 at 15, the second case holds: -6 is below -5 and below 18 - 20.
    if ((s15 < b - 15 && (s15 < S(B_ + 10) - 10 || s15 < S(B_ + 5) - 20)) || (s15 < b - 5 && s15 < S(B_ + 10) - 20)) {
      if (const long k = higherThanTop(B_, B_ + 14)) {
        P_ = k;
        B_ += 15;
        return -1;
      }
      B_ += 10;
      continue;
    }
    return 1;
  }
}

// The start of the rise, walking left from the top.
void MissedComplex::start() {
  A_ = P_;
  for (;;) {
    const long a = S(A_);
    if (A_ <= 2) return;
    if (S(A_ - 1) < a - 2) {
      A_ -= 1;
      continue;
    }
    if (S(A_ - 2) < a - 3) {
      A_ -= 2;
      continue;
    }
    if (A_ <= 5) return;
    if (S(A_ - 3) < a - 6) {
      A_ -= 3;
      continue;
    }
    if (S(A_ - 5) < a - 7) {
      A_ -= 5;
      continue;
    }
    if (A_ <= 15) return;
    if (S(A_ - 10) < a - 10 && S(A_ - 10) < S(A_ - 5) - 7) {
      A_ -= 5;
      continue;
    }
    const long a15 = S(A_ - 15);
    if (a15 < a - 15 && (a15 < S(A_ - 10) - 10 || a15 < S(A_ - 5) - 20)) {
      A_ -= 10;
      continue;
    }
    if (a15 < a - 5 && (a15 < S(A_ - 10) - 20 || a15 < S(A_ - 5) - 12)) {
      A_ -= 10;
      continue;
    }
    return;
  }
}

// The end of the return, walking right from the bottom.
void MissedComplex::end() {
  Q_ = B_;
  const long a = S(A_);
  for (;;) {
    const long q = S(Q_);
    if (Q_ > E_ - 5 || q > a + 10) return;
    if (S(Q_ + 1) > q + 2) {
      Q_ += 1;
      continue;
    }
    if (S(Q_ + 2) > q + 3) {
      Q_ += 2;
      continue;
    }
    if (S(Q_ + 3) > q + 5) {
      Q_ += 3;
      continue;
    }
    if (Q_ > E_ - 6 || S(Q_ + 5) > a + 10) return;
    if (S(Q_ + 5) > q + 6) {
      Q_ += 5;
      continue;
    }
    if (Q_ > E_ - 16 || S(Q_ + 10) > a) return;
    if (S(Q_ + 10) > q + 10 && S(Q_ + 10) > S(Q_ + 5) + 7) {
      Q_ += 5;
      continue;
    }
    const long q15 = S(Q_ + 15);
    if (q15 > a) return;
    if (q15 > q + 15 && (q15 > S(Q_ + 10) + 10 || q15 > S(Q_ + 5) + 20)) {
      Q_ += 10;
      continue;
    }
    if (q15 > q + 5 && (q15 > S(Q_ + 10) + 20 || q15 > S(Q_ + 5) + 12)) {
      Q_ += 10;
      continue;
    }
    return;
  }
}

// The tests of a measured candidate.
bool MissedComplex::accepted(long D, int F, long H) const {
  const long W = B_ - A_;
  const long dR = P_ - QrsPeak[L_][k_ - 1];
  const long dQ = A_ - QrsOffset[L_][k_ - 1];
  const double T = T_, TW = TemplateQrsWidth[L_], d = D;
  if (B_ - P_ < 4) {
    if (F != 0) return false;
    // A spike (the samples before it are outside the signal near sample 5).
    if (P_ - 5 >= 1 && S(P_ - 5) - S(P_ - 2) > d / 2 && S(P_ + 5) - S(P_ + 7) > d / 2) return false;
  }
  // With T = 80 the limits are 50 and about 43: a fall up to 25 always fails, and one of 26 to 43
  // passes these two tests only in mode 2 or with a sharpness H of 45 or more.
  if (d < T / 1.6 && D <= 25) return false;
  if (d < T / 1.85 && D < 50 && mode_ != 2 && H < 45) return false;
  if (dR < 50 && F == 0) return false;
  // A fall steeper than the template swing is accepted here, so the width and distance tests below
  // apply only to weaker waves.
  if (d > T) return true;
  if (dR < 125 && F != 0) return false;
  if (mode_ != 2 && dR < 100 && W > 1.5 * TW && ((W > 38 && D < 200) || (W > 25 && d < T / 1.3 && H < 60)))
    return false;
  if ((dQ < 40 || dR < 70) && (d < T / 1.3 || (W > 38 && D < 200))) return false;
  if (dQ >= 55 && dR >= 81) {
    if (dR < 125 && 2 * TW < W && W > 50 && D < 100 && d < T / 1.3 && H < 70) return false;
    return true;
  }
  return !((d < T / 1.3 && H < 60) || (W > 38 && D < 200 && H < 70));
}

// The candidate with the steepest fall is kept.
void MissedComplex::record(long D) {
  const int L = L_;
  // On equal falls the earlier candidate stays.
  if (!(D > CandidateSwing[L])) return;
  CandidateSwing[L] = D;
  CandidateRVertex[L] = P_;
  CandidateSBottom[L] = B_;
  CandidateQrsEnd[L] = Q_;
  CandidateQrsOnset[L] = A_;
  CandidateWidth[L] = Q_ - A_;
  CandidateRHeight[L] = S(P_) - S(A_);
  CandidateSDepth[L] = S(Q_) - S(B_);
  if (const long rh = CandidateRHeight[L]; rh > 0) {
    // The width is taken at 40 % of the height, at the sample nearest that level. With a level of
    // 50, the walk goes from 42 on to 55 (5 over against 8 short) but stays at 42 if the next
    // sample is 60.
    const long level = S(A_) + q12e::round(0.4 * static_cast<double>(rh));
    long l = A_ + 1;
    while (l < P_ - 1 && S(l) < level && S(l + 1) - level < level - S(l)) ++l;
    long r = B_ - 1;
    while (r > P_ + 1 && S(r) < level && S(r - 1) - level < level - S(r)) --r;
    CandidateRWidth[L] = r - l;
  }
  if (const long sd = CandidateSDepth[L]; sd > 0) {
    const long level = S(A_) - q12e::round(0.4 * static_cast<double>(sd));
    long l = P_ + 1;
    while (l < B_ - 1 && S(l) > level && level - S(l + 1) < S(l) - level) ++l;
    long r = Q_ - 1;
    while (r > B_ + 1 && S(r) > level && level - S(r - 1) < S(r) - level) --r;
    CandidateSWidth[L] = r - l;
  }
}

void MissedComplex::run() {
  E_ = ScanEnd;
  T_ = SearchLevel;
  P_ = SearchStart;
  last_ = 0;
  while (fallingEdge()) {
    // The verdict -1 means that descent moved P_ to a higher top, so the climb and refinement run
    // again before the fall is followed further.
    int verdict = -1;
    while (verdict == -1) {
      if (!top()) {
        verdict = 0;
        break;
      }
      refine();
      verdict = descent();
    }
    if (verdict == 1) {
      refine();
      start();
      end();
      // The measures of the wave.
      long D;
      // A long fall is measured by its steepest stretch of 5 to 10 samples, not its full height:
      // 200 spread evenly over 40 samples gives D = 50.
      if (B_ - P_ <= 10) {
        D = S(P_) - S(B_);
      } else {
        D = 0;
        for (long k = P_; k <= B_ - 10; ++k)
          for (long j = k + 5; j <= k + 10; ++j) D = std::max(D, S(k) - S(j));
      }
      D = plat::chk16(D);
      // Z is the step from onset to end, positive when the wave ends lower. D = 90 with Z = 75
      // gives F = 1, since 90 is below 93.75; D = 60 with Z = -70 gives F = 2.
      const long Z = plat::chk16(S(A_) - S(Q_));
      int F = 0;
      if (Z > 80 && (2 * Z > D || S(P_) - S(A_) < Z)) F = 1;
      if (D < 1.25 * static_cast<double>(Z)) F = 1;
      if (Z < -100 || (Z < -40 && Z < -D)) F = 2;
      // H is the sharper of the two turns: the drops on both sides of the top, or the rises on
      // both sides of the bottom, within 10 samples and inside the wave. A top of 100 with 40
      // before and 10 after gives 150.
      const long H = plat::chk16(std::max((S(P_) - S(std::max(P_ - 10, A_))) + (S(P_) - S(std::min(P_ + 10, B_))),
                                          (S(std::max(B_ - 10, P_)) - S(B_)) + (S(std::min(B_ + 10, Q_)) - S(B_))));
      if (accepted(D, F, H)) record(D);
    }
    // Done for rejected waves too, so the same fall is not examined twice.
    P_ = B_;  // the scan goes on after the candidate
    last_ = B_;
  }
  SearchStart = P_;
}

} // namespace

void ClearCandidate(int L) {
  CandidateSwing[L] = 0;
  CandidateWidth[L] = 0;
  CandidateRHeight[L] = 0;
  CandidateSDepth[L] = 0;
  CandidateRWidth[L] = 0;
  CandidateSWidth[L] = 0;
  CandidateRVertex[L] = 0;
  CandidateSBottom[L] = 0;
  CandidateQrsEnd[L] = 0;
  CandidateQrsOnset[L] = 0;
}

void FindMissedComplex(int mode, int lead, int cycle) { MissedComplex(mode, lead, cycle).run(); }

} // namespace q12e
