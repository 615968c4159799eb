// The QRS complex scan of one lead (ScanLead): every complex is found from a
// falling edge, shaped (peak, trough, onset, offset, earlier and later
// waves), judged (swing, steepness, baseline step, corner, noise), decided
// against the previous beat and stored with its widths and drift mark.
#include <algorithm>
#include <climits>
#include <cstdlib>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/qrs/RVertexSearch.h"
#include "engine/state/BeatState.h"
#include "engine/state/LayoutState.h"
#include "engine/state/SignalState.h"

namespace q12e {

namespace {

// Restarts of the shaping, and repetitions of the judging pass, are bounded:
// on a pathological signal the walks could otherwise hand a candidate back
// and forth for ever. Real signals settle within two or three rounds.
constexpr int kMaxShapeRounds = 12;
constexpr int kMaxJudgePasses = 12;

enum class Decision { Undecided, Reject, Replace, Accept };

class LeadScan {
public:
  LeadScan(TQrsSearch& search, ScanMode mode)
      : s_(search), mode_(mode), L_(search.Lead), single_(LeadsPerGroup == 1), reSearch_(mode == ScanMode::ReSearch) {}

  void run(long start, long previousCount);

private:
  TQrsSearch& s_;
  const ScanMode mode_;
  const int L_;
  const bool single_;
  const bool reSearch_;

  // Scan state kept between candidates.
  long lower_ = 0;       // the backward walk of the peak never passes it
  long lastTrough_ = 0;  // trough of the last candidate
  bool stored_ = false;  // re-search: a complex has been stored into the target slot

  // The candidate.
  long P_ = 0, S_ = 0, Q_ = 0, J_ = 0, A1_ = 0, A2_ = 0, B1_ = 0;
  long Pc_ = 0, Sc_ = 0;
  long swing_ = 0, level_ = 0, steep_ = 0, corner_ = 0, noise_ = 0;
  int class_ = 0;
  bool restart_ = false;

  static long x(long i) { return LeadWorkBuf[i]; }
  long& n() { return s_.BeatCount; }
  // The previous-beat rules compare with slot n: outside the re-search mode
  // once a beat exists, in it only after a complex was stored into slot p.
  bool prevRules() { return reSearch_ ? stored_ : n() > 0; }
  long prevPeak() { return QrsPeak[L_][n()]; }
  long prevOnset() { return QrsOnset[L_][n()]; }
  long prevOffset() { return QrsOffset[L_][n()]; }
  long prevTrough() { return QrsTrough[L_][n()]; }
  long prevSwing() { return QrsSwing[L_][n()]; }
  long prevWidth() { return QrsWidth[L_][n()]; }

  void candidate(long i);
  void shape();
  void climbAndDescend();
  void onsetWalk();
  void baseOnsetWalk();
  bool extendedOnsetWalk();
  void troughExtension();
  void offsetWalk();
  bool judge();  // false: rejected
  void choosePeakAndTrough();
  bool dropSmallEarlierWave();
  void measureSteepness();
  void classifyLevel();
  bool correctSteppedComplex(bool changed);
  bool largestRiseInDownstroke(long& ra, long& rb, long& rise) const;
  bool largestFallBeforePeak(long& ra) const;
  void measureCorner();
  void measureNoise();
  bool dropDrownedEarlierWave(bool changed);
  Decision decide();
  Decision farRules();
  void store();
  void widths(long n);
  void driftMark(long n);
};

// The first position p of [pos, limit) where LeadWorkBuf falls by `least`
// or more over the 5 samples after it (LeadWorkBuf[p] - LeadWorkBuf[p + 5]
// >= least, 1 <= least <= 32767), else limit; pos >= 1 and limit + 4 <=
// MaxSamples.
long nextFall(long pos, long limit, long least) {
  const I16* w = LeadWorkBuf.data();  // w[i - 1] is LeadWorkBuf[i]
#if defined(__SSE2__)
  // Eight positions at a time; the saturated 16-bit difference lies on the
  // same side of `least` as the difference itself.
  const __m128i below = _mm_set1_epi16(static_cast<short>(least - 1));
  for (; pos + 8 <= limit; pos += 8) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w + pos - 1));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w + pos + 4));
    const int mask = _mm_movemask_epi8(_mm_cmpgt_epi16(_mm_subs_epi16(a, b), below));
    if (mask != 0) return pos + (__builtin_ctz(static_cast<unsigned>(mask)) >> 1);
  }
#endif
  while (pos < limit && w[pos - 1] - w[pos + 4] < least) ++pos;
  return pos;
}

void LeadScan::run(long start, long previousCount) {
  long pos = reSearch_ ? start : SearchMargin;
  n() = reSearch_ ? previousCount : 0;
  lower_ = 0;
  lastTrough_ = 0;
  const long endLimit = ScanEnd - 20L * (mode_ == ScanMode::Learning ? 5 : 1);
  // The positions whose fall over 5 samples is too small for the first two
  // rules below (below 4, or below 12 outside the re-search with two or more
  // leads per group) are passed over reading the buffer's storage directly
  // while both samples lie inside it.
  const bool inside = endLimit + 4 <= MaxSamples;
  while (pos < endLimit) {
    ++pos;
    if (inside && pos >= 1) pos = nextFall(pos, endLimit, !reSearch_ && LeadsPerGroup >= 2 ? 12 : 4);
    const long d = x(pos) - x(pos + 5);
    if (d < 4) continue;
    if (!reSearch_ && d < 12 && LeadsPerGroup >= 2) continue;
    if (reSearch_ && d < 7 && std::labs(pos - static_cast<long>(CycleTime[s_.TargetCycle])) > 20) continue;
    if (d > 650) {  // a jump too steep for a complex
      pos += 10;
      continue;
    }
    const long before = n();
    candidate(pos);
    pos = S_;
    lastTrough_ = S_;
    lower_ = S_ + 1;
    if (mode_ == ScanMode::Learning && n() == 15 && before != n()) return;
  }
}

void LeadScan::candidate(long i) {
  P_ = i;
  S_ = i + 5;
  A1_ = A2_ = B1_ = 0;
  shape();
  if (!judge()) return;
  const Decision d = decide();
  if (d == Decision::Reject) return;
  if (d == Decision::Replace) --n();
  store();
}

// The climb to the peak, the descent to the trough, the first recovery.
void LeadScan::climbAndDescend() {
  // Climb to the peak.
  while (P_ > 4 && P_ > lower_) {
    if (x(P_ - 1) > x(P_)) {
      P_ -= 1;
    } else if (P_ - 3 > lower_ && x(P_ - 2) > x(P_) + 1) {
      P_ -= 2;
    } else if (P_ - 3 > lower_ && x(P_ - 3) > x(P_) + 5) {
      P_ -= 3;
    } else {
      break;
    }
  }
  // Descend to the trough.
  while (S_ < ScanEnd - 5) {
    if (x(S_ + 1) < x(S_)) S_ += 1;
    else if (x(S_ + 2) < x(S_) - 1) S_ += 2;
    else if (x(S_ + 3) < x(S_) - 5) S_ += 3;
    else if (S_ < ScanEnd - 7 && x(S_ + 5) < x(S_) - 6) S_ += 5;
    else if (S_ < ScanEnd - 7 && x(S_ + 7) < x(S_) - 10) S_ += 5;
    else break;
  }
  // Refine: the last sample holding the maximum, the first holding the minimum after it.
  for (long k = P_; k <= S_ - 1; ++k)
    if (x(k) >= x(P_)) P_ = k;
  for (long k = S_; k >= P_ + 1; --k)
    if (x(k) <= x(S_)) S_ = k;
  // Recovery.
  Q_ = P_;
  J_ = S_;
  while (J_ <= ScanEnd - 5) {
    if (x(J_ + 1) > x(J_) + 2) J_ += 1;
    else if (x(J_ + 2) > x(J_) + 3) J_ += 2;
    else if (x(J_ + 3) > x(J_) + 5) J_ += 3;
    else break;
  }
}

// The shaping of a candidate: peak and trough, onset, trough extension,
// offset and the later waves, started again while a later wave takes over
// the peak.
void LeadScan::shape() {
  for (int round = 1;; ++round) {
    restart_ = false;
    A1_ = A2_ = B1_ = 0;
    climbAndDescend();
    onsetWalk();
    // Trough extension, offset walk and the later waves; a later wave that
    // makes the complex two-peaked or a bump moves S behind it and runs them
    // again.
    for (;;) {
      troughExtension();
      if (restart_) break;
      J_ = S_;
      if (S_ > ScanEnd - 25) break;  // no offset walk, no later wave
      offsetWalk();
      if (B1_ != 0) break;
      // A wide complex that ends high is pulled back.
      if (J_ - Q_ > 50 && x(J_) - x(Q_) < x(P_) - x(S_)) {
        while (J_ > S_ && x(J_ - 1) > x(Q_)) --J_;
        break;
      }
      // No steep fall after J.
      if (x(J_ + 2) >= x(J_) - 18 && x(J_ + 5) >= x(J_) - 20 && x(J_ + 10) >= x(J_) - 30) break;
      // J tops a later wave.
      if (J_ - P_ > 15 && x(J_) > x(P_) && (x(J_) - x(J_ + 5) > x(P_) - x(S_) || x(J_) - x(J_ + 10) > x(P_) - x(S_))) {
        P_ = J_;
        S_ = J_ + 1;
        restart_ = true;
        break;
      }
      if (x(P_) - x(Q_) < 4) {  // the first wave was only a bump
        Q_ = P_;
        P_ = J_;
      } else {  // two peaks
        A1_ = P_;
        A2_ = S_;
        B1_ = J_;
      }
      S_ = J_ + 1;
    }
    if (!restart_ || round >= kMaxShapeRounds) break;
  }
}

// The onset walk down the upstroke, and the extended walk up a Q wave.
void LeadScan::baseOnsetWalk() {
  for (;;) {
    if (Q_ < 6) break;
    if (prevRules() && Q_ <= prevOffset() && Q_ < P_ - 10) break;
    const long q = x(Q_);
    if (x(Q_ - 1) < q - 2) {
      Q_ -= 1;
      continue;
    }
    if (x(Q_ - 2) < q - 3) {
      Q_ -= 2;
      continue;
    }
    if (x(Q_ - 3) < q - 6) {
      Q_ -= 3;
      continue;
    }
    if (x(Q_ - 5) < q - 7) {
      Q_ -= 5;
      continue;
    }
    if (Q_ >= 11 && x(Q_ - 10) < q - 10 && x(Q_ - 10) < x(Q_ - 5) - 7) {
      Q_ -= 5;
      continue;
    }
    const long j = x(J_);
    if (Q_ > 15 && x(Q_ - 15) < q - 15 && !(x(Q_ - 15) >= x(Q_ - 10) - 10 && x(Q_ - 15) >= x(Q_ - 5) - 20)) {
      Q_ -= 10;
      continue;
    }
    if (Q_ > 15 && x(Q_ - 15) < q - 5 && !(x(Q_ - 15) >= x(Q_ - 10) - 10 && x(Q_ - 15) >= x(Q_ - 5) - 12)) {
      Q_ -= 10;
      continue;
    }
    if (Q_ > 17 && x(Q_ - 17) < q - 10 && x(Q_ - 17) < x(Q_ - 12) - 10 && x(Q_ - 17) > j - 15) {
      Q_ -= 17;
      continue;
    }
    if (Q_ > 20 && x(Q_ - 20) < q - 10 && x(Q_ - 20) < x(Q_ - 15) - 10 && x(Q_ - 20) > j - 15) {
      Q_ -= 15;
      continue;
    }
    if (Q_ > 22 && x(Q_ - 22) < q - 10 && x(Q_ - 22) < x(Q_ - 17) - 10 && x(Q_ - 22) > j - 15) {
      Q_ -= 17;
      continue;
    }
    if (Q_ > 25 && x(Q_ - 25) < q - 10 && x(Q_ - 25) < x(Q_ - 20) - 15 && x(Q_ - 25) > j - 15) {
      Q_ -= 20;
      continue;
    }
    break;
  }
  if (x(P_) - x(Q_) < 7 || P_ - Q_ < 2) Q_ = P_;  // no upstroke: the complex begins at its peak
}

bool LeadScan::extendedOnsetWalk() {
  const long q0 = Q_;
  for (;;) {
    if (Q_ < 7) break;
    if (prevRules() && Q_ <= prevOffset() && Q_ < P_ - 10) break;
    const long q = x(Q_);
    if (x(Q_ - 1) >= q + 2) {
      Q_ -= 1;
      continue;
    }
    if (x(Q_ - 2) >= q + 4) {
      Q_ -= 2;
      continue;
    }
    if (Q_ >= 8 && x(Q_ - 3) >= q + 6) {
      Q_ -= 3;
      continue;
    }
    if (Q_ > 8 && x(Q_ - 4) >= q + 8) {
      Q_ -= 4;
      continue;
    }
    if (Q_ > 9 && x(Q_ - 5) >= q + 8) {
      Q_ -= 5;
      continue;
    }
    break;
  }
  if (!(x(Q_) - x(q0) > 7 && q0 - Q_ > 1)) Q_ = q0;
  if (Q_ < q0 && Q_ > 10 && !(x(Q_ - 2) >= x(Q_) - 10 && x(Q_ - 5) >= x(Q_) - 20 && x(Q_ - 10) >= x(Q_) - 35)) {
    // The climb reached the top of an earlier wave.
    long top = Q_ - 9;
    for (long k = Q_ - 8; k <= Q_ - 1; ++k)
      if (x(k) > x(top)) top = k;
    if (x(top) > x(Q_)) Q_ = top;
    A1_ = Q_;
    A2_ = q0;
    return true;
  }
  return false;
}

void LeadScan::onsetWalk() {
  baseOnsetWalk();
  if (s_.ExtendedOnset && Q_ < P_ && A1_ == 0 && extendedOnsetWalk()) baseOnsetWalk();
}

// The trough extension.
void LeadScan::troughExtension() {
  for (;;) {
    if (S_ > ScanEnd - 5) return;
    const long s = x(S_);
    if (x(S_ + 1) < s) {
      S_ += 1;
      continue;
    }
    if (x(S_ + 2) < s - 1) {
      S_ += 2;
      continue;
    }
    if (x(S_ + 3) < s - 5) {
      S_ += 3;
      continue;
    }
    if (S_ > ScanEnd - 7) return;
    if (prevRules() && P_ - prevPeak() < 65 && S_ - Q_ > 29) return;
    if (x(S_ + 5) < s - 6) {
      S_ += 5;
      continue;
    }
    if (x(S_ + 7) < s - 10) {
      S_ += 5;
      continue;
    }
    const long p = x(P_);
    // A second fall.
    if (S_ <= ScanEnd - 11 && x(S_ + 5) <= p && x(S_ + 10) < s - 10 && x(S_ + 10) < x(S_ + 5) - 7) {
      for (long k = S_; k <= S_ + 9; ++k)
        if (x(k) > p) {
          P_ = k;
          S_ += 10;
          restart_ = true;
          return;
        }
      S_ += 5;
      continue;
    }
    // A later wave.
    if (S_ <= ScanEnd - 16 && x(S_ + 5) <= p && x(S_ + 10) <= p) {
      const long s15 = x(S_ + 15);
      const bool examine = (s15 < s - 15 && !(s15 >= x(S_ + 10) - 10 && s15 >= x(S_ + 5) - 20)) ||
                           (s15 < s - 5 && s15 < x(S_ + 10) - 20) ||
                           (S_ < ScanEnd - 25 && s > s15 && (x(S_ + 20) > s15 + 20 || x(S_ + 25) > s15 + 20));
      if (examine) {
        long T = S_;
        for (long k = S_ + 1; k <= S_ + 14; ++k)
          if (x(k) > x(T)) T = k;
        long U = S_ + 15;
        for (long k = T + 1; k <= T + 10; ++k)
          if (x(k) < x(U)) U = k;
        const long up = std::max(p - x(Q_), p - s);
        const long drop = x(T) - x(U);
        if (x(T) > p || (drop > 1.5 * up && up < 1.5 * (T - P_))) {
          P_ = T + 10;  // the climb to the peak starts ten samples after that wave's maximum
          S_ += 15;
          restart_ = true;
          return;
        }
        if (static_cast<double>(p - x(S_ + 10)) / static_cast<double>(S_ + 10 - P_) > 2.0) {
          S_ += 10;
          continue;
        }
        return;
      }
    }
    return;
  }
}

// The offset walk (called when S <= ScanEnd - 25, J = S).
void LeadScan::offsetWalk() {
  for (;;) {
    if (J_ > ScanEnd - 5) return;
    const long j = x(J_);
    if (x(J_ + 1) > j + 2) {
      J_ += 1;
      continue;
    }
    if (x(J_ + 2) > j + 3) {
      J_ += 2;
      continue;
    }
    if (x(J_ + 3) > j + 5) {
      J_ += 3;
      continue;
    }
    const long q = x(Q_);
    if (J_ > ScanEnd - 6 || x(J_ + 5) > q + 10) return;
    if (x(J_ + 5) > j + 6) {
      J_ += 5;
      continue;
    }
    if (J_ > ScanEnd - 16 || x(J_ + 10) > q) return;
    if (x(J_ + 10) > j + 10 && x(J_ + 10) > x(J_ + 5) + 7) {
      J_ += 5;
      continue;
    }
    const long j15 = x(J_ + 15);
    if (j15 <= q) {
      if (j15 > j + 15 && !(j15 <= x(J_ + 10) + 10 && j15 <= x(J_ + 5) + 20)) {
        J_ += 10;
        continue;
      }
      if (j15 > j + 5 && !(j15 <= x(J_ + 10) + 20 && j15 <= x(J_ + 5) + 12)) {
        J_ += 10;
        continue;
      }
      if (q - j > 0.8 * (x(P_) - x(S_)) && J_ <= ScanEnd - 26 && x(J_ + 20) > j + 15 &&
          !(x(J_ + 20) <= j15 + 20 && x(J_ + 25) <= j15 + 25)) {
        J_ += 15;
        continue;
      }
    }
    return;
  }
}

// The judging pass, repeated while it moves Q, P or A1: the measures of the
// candidate (swing, steepness, level and class, corner, noise) and the
// corrections of its onset and peak that they call for.
bool LeadScan::judge() {
  if (S_ > ScanEnd - 25 && S_ - P_ < 5) return false;  // runs into the end of the window
  for (int pass = 1;; ++pass) {
    choosePeakAndTrough();
    bool changed = dropSmallEarlierWave();
    measureSteepness();
    classifyLevel();
    if (LeadsPerGroup < 6 && !reSearch_ && class_ != 0) changed = correctSteppedComplex(changed);
    measureCorner();
    measureNoise();
    if (n() > 0 && P_ <= prevOffset()) return false;  // a peak inside the previous complex
    changed = dropDrownedEarlierWave(changed);
    if (!changed || pass >= kMaxJudgePasses) return true;
  }
}

// The chosen peak and trough (an earlier or later wave when it is higher,
// respectively deeper) and the swing between them.
void LeadScan::choosePeakAndTrough() {
  Pc_ = (A1_ > 0 && x(A1_) > x(P_)) ? A1_ : P_;
  if (B1_ > P_ && x(B1_) > x(Pc_)) Pc_ = B1_;
  Sc_ = (A2_ > 0 && x(A2_) < x(S_)) ? A2_ : S_;
  swing_ = x(Pc_) - x(Sc_);
}

// A small earlier wave is dropped: the onset moves to it. True when it moved.
bool LeadScan::dropSmallEarlierWave() {
  if (!(A1_ > 0 && A1_ < A2_ && A1_ < Pc_)) return false;
  const long h = x(A1_) - x(A2_);
  const double slope = Q_ >= A2_ ? 0.0 : static_cast<double>(h) / static_cast<double>(A2_ - Q_);
  if ((slope < 2.0 && h < 0.6 * swing_) || (slope < 3.0 && h < 0.5 * swing_)) {
    Q_ = A1_;
    A1_ = 0;
    return true;
  }
  return false;
}

// The steepest fall between the chosen peak and trough (over 5 to 10
// samples; the swing itself for a complex of fewer than 11 samples).
void LeadScan::measureSteepness() {
  const long lo = std::min(Pc_, Sc_), hi = std::max(Pc_, Sc_);
  if (hi - lo + 1 < 11) {
    steep_ = swing_;
    return;
  }
  steep_ = LONG_MIN;
  for (long a = lo; a + 5 <= hi; ++a)
    for (long b = a + 5; b <= std::min(a + 10, hi); ++b) steep_ = std::max(steep_, x(a) - x(b));
}

// The baseline level from onset to offset and the class it gives the
// candidate: 0 level, 1 stepped, 2 a step larger than most of the swing.
void LeadScan::classifyLevel() {
  level_ = x(Q_) - x(J_);
  const double sw = static_cast<double>(swing_), lv = static_cast<double>(level_);
  if (level_ >= 81 && !(2 * level_ <= swing_ && level_ <= x(P_) - x(Q_))) {
    class_ = lv > 0.8 * sw ? 2 : 1;
  } else if (sw < 1.4 * lv) {
    class_ = lv > 0.8 * sw ? 2 : 1;
  } else if (level_ < -100 || (level_ < -75 && lv < -0.7 * sw) || (level_ < -40 && lv < -0.8 * sw) || lv < -0.9 * sw) {
    class_ = 2;
  } else {
    class_ = 0;
  }
}

// Corrections of a stepped complex in a row of fewer than six leads: the
// onset moves to a later earlier wave, into the largest rise inside the
// downstroke or to the largest fall before the peak. `changed`: the pass
// has already moved a point; the result says whether it has now.
bool LeadScan::correctSteppedComplex(bool changed) {
  if (!changed && A1_ > 0 && A2_ > A1_ &&
      (std::labs(x(A2_) - x(J_)) < std::labs(x(Q_) - x(A2_)) || x(A1_) - x(Q_) < x(P_) - x(A2_) ||
       (n() > 0 && A1_ <= prevOffset()))) {
    Q_ = A2_;
    A1_ = 0;
    changed = true;
  }
  if (level_ > 0 && x(P_) - x(Q_) < 0.15 * swing_) {
    const long ref = n() == 0 ? x(std::max(Q_ - 100, 2L)) - x(Q_) : x(prevOffset()) - x(P_);
    if (!(ref <= swing_ && x(P_) - x(Q_) >= 0.05 * swing_ && J_ - Q_ < 61)) {
      long ra = 0, rb = 0, rise = 0;
      if (!changed && largestRiseInDownstroke(ra, rb, rise) && rise > 4) {
        Q_ = ra;
        P_ = rb;
        changed = true;
      }
    }
  } else if (level_ < 0 && P_ - Q_ > 20) {
    long ra = 0;
    if (!changed && largestFallBeforePeak(ra)) {
      Q_ = ra;
      changed = true;
    }
  }
  return changed;
}

// The largest rise inside the downstroke from the peak to the trough: its
// start ra, its top rb and its height. False when there is none.
bool LeadScan::largestRiseInDownstroke(long& ra, long& rb, long& rise) const {
  bool found = false;
  for (long a = P_; a < S_ - 4;) {
    if (x(a) < x(a + 1) && x(a + 1) < x(a + 2)) {
      long b = S_ - 2;
      for (long k = a + 2; k < S_ - 2; ++k)
        if (x(k + 1) <= x(k) && x(k + 2) <= x(k)) {
          b = k;
          break;
        }
      if (!found || x(b) - x(a) > rise) {
        found = true;
        ra = a;
        rb = b;
        rise = x(b) - x(a);
      }
      a = b + 2;
    } else {
      ++a;
    }
  }
  return found;
}

// The largest fall on the way back from the peak to the onset: its start
// ra. False when there is none.
bool LeadScan::largestFallBeforePeak(long& ra) const {
  bool found = false;
  long fall = 0;
  for (long a = P_ - 1; a > Q_ + 2;) {
    if (x(a) <= x(a - 1) && x(a - 1) <= x(a - 2)) {
      long b = Q_ + 2;
      for (long k = a - 2; k > Q_ + 2; --k)
        if (x(k - 1) < x(k) && x(k - 2) < x(k)) {
          b = k;
          break;
        }
      if (!found || x(b) - x(a) > fall) {
        found = true;
        ra = a;
        fall = x(b) - x(a);
      }
      a = b - 2;
    } else {
      --a;
    }
  }
  return found;
}

// The corner of the dominant limb: how sharply the signal turns at the peak
// (the rise is the larger limb) or at the trough.
void LeadScan::measureCorner() {
  if (x(J_) - x(S_) < x(P_) - x(Q_)) corner_ = 2 * x(P_) - x(std::max(Q_, P_ - 5)) - x(std::min(S_, P_ + 5));
  else corner_ = x(std::max(P_, S_ - 5)) + x(std::min(J_, S_ + 5)) - 2 * x(S_);
}

// The noise of a single analysed lead: the summed prominence of the other
// waves within 50 samples around the complex.
void LeadScan::measureNoise() {
  noise_ = 0;
  if (!single_ || reSearch_) return;
  long k = std::max(Q_ - 50, 3L);
  if (n() > 0 && prevOffset() + 2 > k) k = prevOffset() + 2;
  while (k < J_ + 50 && k < ScanEnd - 5) {
    if (x(k) - x(k - 2) > 1 && x(k) - x(k + 2) > 1) {
      const bool beforeQ = k < Q_;
      const long aLimit = beforeQ ? 2 : J_;
      const long bLimit = beforeQ ? P_ : J_ + 50;
      long a = k - 2;
      while (a - 1 > aLimit && x(a) > x(a - 1)) --a;
      long b = k + 2;
      while (b + 1 < bLimit && x(b) > x(b + 1)) ++b;
      noise_ += (x(k) - x(a)) + (x(k) - x(b));
      k = b;  // the scan continues from b + 1
    }
    ++k;
    if (k > Q_ - 2 && k < J_) k = J_ + 5;
  }
}

// An earlier wave drowned in the noise of a single lead is dropped: the
// onset moves to the trough after it. `changed` as for the stepped complex.
bool LeadScan::dropDrownedEarlierWave(bool changed) {
  if (!(single_ && A1_ > 0 && A2_ > 0)) return changed;
  const long Z = x(A1_) - x(Q_) < x(A1_) - x(A2_) ? A2_ : Q_;
  const long h = x(A1_) - x(Z);
  if ((!changed && noise_ > 3 * h) || (noise_ > 2 * h && n() > 0 && P_ - prevPeak() < TypicalRR)) {
    Q_ = A2_;
    A1_ = 0;
    return true;
  }
  return changed;
}

// The decision: accept, replace the previous beat, or reject.
Decision LeadScan::decide() {
  const double sw = static_cast<double>(swing_);
  const double F = static_cast<double>(LeadSwingFloor[L_]);
  const long up = x(P_) - x(Q_);
  const long rec = x(J_) - x(S_);
  // A larger complex just after the previous one takes its place.
  if (single_ && n() > 0 && P_ - prevPeak() < 31 && S_ - P_ < 20) {
    if (prevSwing() < swing_) {
      Q_ = prevOnset();
      return Decision::Replace;
    }
    return Decision::Reject;
  }
  // A spike.
  if (S_ - P_ < 4) {
    if (class_ != 0) return Decision::Reject;
    if (P_ > 5 && x(P_ - 5) - x(P_ - 2) > sw / 2 && x(P_ + 5) - x(P_ + 7) > sw / 2) return Decision::Reject;
  }
  // The swing floor.
  if ((sw < F / 1.4 && swing_ < 15) || (sw < F / 1.6 && swing_ < 18) || (sw < F / 2.0 && swing_ < 25) ||
      (LeadsPerGroup > 1 && sw < F / 1.6 && swing_ < 26) || (LeadsPerGroup > 1 && sw < F / 1.85 && swing_ < 50) ||
      (single_ && 3 * swing_ < noise_ && sw < F / 1.85 && swing_ < 50))
    return Decision::Reject;
  // A baseline step rather than a complex.
  if (single_ && !reSearch_ && class_ != 0 && !(up >= 0.1 * sw && rec >= 0.15 * sw)) {
    const double lv = static_cast<double>(level_);
    if ((class_ == 2 && up < 0.1 * sw && rec < 0.15 * sw) || (up < 0.6 * lv && rec < 0.6 * lv) ||
        (up < level_ && rec < level_ && J_ - Q_ > 60))
      return Decision::Reject;
  }
  if (!prevRules()) return Decision::Accept;
  return farRules();
}

// The rules that compare with the previous beat.
Decision LeadScan::farRules() {
  const double sw = static_cast<double>(swing_);
  const long up = x(P_) - x(Q_);
  const long width = S_ - Q_;
  const long fromPeak = P_ - prevPeak();
  const long fromOffset = Q_ - prevOffset();
  const double prevSw = static_cast<double>(prevSwing());
  const double prevW = static_cast<double>(prevWidth());
  const double F = static_cast<double>(LeadSwingFloor[L_]);
  // A single lead: a small rise below the previous onset, a large level step, or noise.
  if (single_ && !reSearch_) {
    if ((up < 0.1 * sw && x(prevOnset()) - x(Q_) > swing_) || (class_ == 2 && std::labs(level_) > F && swing_ < 25) ||
        (3 * swing_ < noise_ && swing_ < 15) || (4 * (swing_ - level_) < noise_ && swing_ - level_ < 18))
      return Decision::Reject;
  }
  // A broad complex that repeats the previous one.
  if (width > 30 && prevTrough() - prevOnset() > 30 && !(fromOffset > 59 && fromPeak > 87)) {
    if (std::labs(x(P_) - x(prevPeak())) < 20 && std::labs(x(S_) - x(prevTrough())) < 20 && swing_ > 50 && corner_ > 20)
      return Decision::Accept;
  }
  // The onset lies inside or at the end of the previous complex.
  if (Q_ <= prevOffset() + 2) {
    const bool passes = class_ == 0 && width < 51 && (S_ - P_ < 20 || P_ - Q_ < 26) &&
                        !(S_ - P_ > 30 && prevTrough() - prevPeak() < S_ - P_);
    if (!passes) {
      long last = 0;
      for (long a = P_; a <= S_ - 5; ++a)
        if (x(a) - x(a + 5) < 2 && a + 5 > lastTrough_) last = a;
      if (last > 0) S_ = last + 5;  // the scan resumes there
      return Decision::Reject;
    }
  }
  // Close behind the previous beat, or large with its trough near the
  // previous one: the larger of the two stays.
  if (fromOffset < 35 && fromPeak < 50 && class_ == 0)
    return sw <= 1.13 * prevSw ? Decision::Reject : Decision::Replace;
  if (swing_ > 120 && S_ - prevTrough() < 40) return sw <= 1.13 * prevSw ? Decision::Reject : Decision::Replace;
  // A blunt, very wide complex close behind the previous peak.
  if (corner_ < 50 && width > 65 && fromPeak < 70) return Decision::Reject;
  // Near the previous beat (not a whole interval after it).
  const bool far = fromOffset > 59 && fromPeak > 87;
  if (!far) {
    if ((steep_ < 65 || sw < prevSw / 1.4) && (corner_ < 45 || (corner_ < 65 && width > 1.5 * prevW))) {
      if (sw < prevSw / 1.4 || (width > 38 && swing_ < 200) || (width > 30 && swing_ < 200 && fromOffset < 50) ||
          (single_ && !reSearch_ && width > 25 && width > 1.4 * prevW && swing_ < prevSwing()) ||
          (single_ && !reSearch_ && width > 20 && width > 1.4 * prevW && swing_ < prevSwing() &&
           2 * swing_ < QrsNoise[n()]))
        return Decision::Reject;
    }
    // A small, not narrow complex on a level step.
    if (single_ && width > 15 && swing_ < 40 && 0.5 * std::labs(swing_) < std::labs(level_)) {
      if (!(width < 21 && std::labs(level_) <= 0.8 * std::labs(swing_) && fromPeak > 59)) return Decision::Reject;
    }
    // The previous beat was an extra beat.
    if (single_ && TypicalRR > 0 && n() > 1) {
      const long fromBefore = P_ - static_cast<long>(QrsPeak[L_][n() - 1]);
      const double trr = static_cast<double>(TypicalRR);
      if (fromBefore > 0.9 * trr && fromBefore < 1.2 * trr &&
          !(QrsNoise[n()] <= 2 * prevSwing() && (swing_ <= prevSwing() || prevSwing() > 25)))
        return Decision::Replace;
    }
    // Narrow, large or steep.
    if ((width < 1.5 * prevW && class_ == 0) || swing_ > 160 || steep_ > 120) return Decision::Accept;
    // Blunt, wide and small in a single lead.
    if (steep_ < 65 && corner_ < 65 && single_) {
      if ((width > 30 && swing_ < 100) || (width > 27 && swing_ < 40) || (width > 24 && swing_ < 35))
        return Decision::Reject;
    }
    // A level step larger than most of the swing.
    if (0.7 * std::labs(swing_) < std::labs(level_)) return Decision::Reject;
    // Otherwise: close behind the previous peak it replaces that beat.
    return fromPeak < 50 ? Decision::Replace : Decision::Accept;
  }
  // A whole interval after the previous beat: a tiny complex in a single lead.
  if (single_ && swing_ < 15 && up < 15) return Decision::Reject;
  // A steep dominant limb a whole interval after the previous beat.
  if (single_) {
    long ref;
    double s1, s2;
    long c1, c2;
    if (x(Q_) - x(S_) < up) {
      ref = P_;
      s1 = Q_ >= P_ ? 0.0 : static_cast<double>(up) / static_cast<double>(P_ - Q_);
      s2 = P_ >= S_ ? 0.0 : sw / static_cast<double>(S_ - P_);
      c1 = Q_ < 6 ? 0 : x(Q_ - 5) + x(Q_ + 5) - 2 * x(Q_);
      c2 = S_ >= ScanEnd - 5 ? 0 : x(S_ - 5) + x(S_ + 5) - 2 * x(S_);
    } else {
      ref = S_;
      s1 = P_ >= S_ ? 0.0 : sw / static_cast<double>(S_ - P_);
      s2 = S_ >= J_ ? 0.0 : static_cast<double>(x(Q_) - x(S_)) / static_cast<double>(J_ - S_);
      c1 = P_ < 6 ? 0 : x(P_ - 5) + x(P_ + 5) - 2 * x(P_);
      c2 = J_ >= ScanEnd - 5 ? 0 : x(J_ - 5) + x(J_ + 5) - 2 * x(J_);
    }
    const long dist = ref - prevPeak();
    if (dist >= 101 || (TypicalRR > 0 && dist > TypicalRR - 20)) {
      if ((s1 > 2.3 || s2 > 2.3) && !(std::labs(c1) < 14 && std::labs(c2) < 14)) return Decision::Accept;
    }
  }
  // Tighten a wide onset.
  if (width > 30 || width > 1.5 * prevW) {
    while (Q_ < P_ - 4 && std::labs(x(Q_) - x(Q_ + 1)) <= 1) ++Q_;
    while (Q_ < P_ - 5 && std::labs(x(Q_) - x(Q_ + 2)) <= 3) Q_ += 2;
  }
  // Within 100 (125) samples of the previous peak: a strong level step, or
  // a complex wide or small against the previous one.
  const long w = S_ - Q_;
  if ((fromPeak < 100 && class_ == 2) ||
      (fromPeak < 100 && w > 1.5 * prevW && ((w >= 39 && swing_ <= 199) || (w > 25 && sw < prevSw / 1.3))) ||
      (fromPeak < 125 && w > 2 * prevW && w > 50 && swing_ < 100 && sw < prevSw / 1.3) ||
      (single_ && fromPeak < 100 && (sw < prevSw / 3 || (steep_ < prevSw / 3 && class_ != 0))))
    return Decision::Reject;
  // Anything else is a beat.
  return Decision::Accept;
}

// The complex goes into slot n + 1 (re-search: the target slot).
void LeadScan::store() {
  if (reSearch_) {
    n() = s_.TargetSlot;
  } else {
    if (n() >= MaxCycles) return;  // no room: dropped
    ++n();
  }
  stored_ = true;
  const long k = n();
  const int L = L_;
  const long swing = x(Pc_) - x(Sc_);
  QrsSwing[L][k] = swing;
  QrsPeak[L][k] = Pc_;
  QrsTrough[L][k] = (Pc_ < A2_ && x(A2_) < x(S_)) ? A2_ : S_;
  QrsOnset[L][k] = Q_;
  QrsOffset[L][k] = J_;
  QrsWidth[L][k] = J_ - Q_;
  const long rh = std::max(0L, x(Pc_) - x(Q_));
  QrsRHeight[L][k] = rh;
  QrsSDepth[L][k] = std::max(0L, swing - rh);
  QrsDriftMark[L][k] = 0;
  QrsNoise[k] = noise_;
  widths(k);
  driftMark(k);
}

// The widths of the R wave and of the S wave at 40 % of their size.
void LeadScan::widths(long k) {
  const int L = L_;
  const long rh = QrsRHeight[L][k];
  if (rh > 0) {
    const long v = x(Q_) + q12e::round(0.4 * static_cast<double>(rh));
    long left = (Q_ < Sc_ && Sc_ < Pc_) ? Sc_ : Q_;
    for (;;) {
      ++left;
      if (left >= Pc_ - 1 || x(left) >= v || x(left + 1) - v > v - x(left)) break;
    }
    long right = Sc_ > Pc_ ? Sc_ : S_;
    for (;;) {
      --right;
      if (right <= static_cast<long>(QrsPeak[L][k]) + 1 || x(right) >= v || x(right - 1) - v > v - x(right)) break;
    }
    QrsRWidth[L][k] = right - left;
  } else {
    QrsRWidth[L][k] = 0;
  }
  const long sd = QrsSDepth[L][k];
  if (sd > 0) {
    const long v = x(Q_) - q12e::round(0.4 * static_cast<double>(sd));
    long left = (Q_ < Pc_ && Pc_ < Sc_) ? Pc_ : Q_;
    for (;;) {
      ++left;
      if (left >= Sc_ - 1 || x(left) <= v || v - x(left + 1) >= x(left) - v) break;
    }
    long right = Pc_ > Sc_ ? Pc_ : J_;
    for (;;) {
      --right;
      if (right <= Sc_ + 1 || x(right) <= v || v - x(right - 1) >= x(right) - v) break;
    }
    QrsSWidth[L][k] = right - left;
  } else {
    QrsSWidth[L][k] = 0;
  }
}

// The baseline-drift mark (beats after the first).
void LeadScan::driftMark(long k) {
  if (k <= 1) return;
  const int L = L_;
  bool check = class_ != 0 || std::labs(level_) >= 71;
  const long pPrev = QrsPeak[L][k - 1], tPrev = QrsTrough[L][k - 1], oPrev = QrsOnset[L][k - 1];
  if (!check && single_ && pPrev > 0 && tPrev > 0 && oPrev > 0)
    check = std::labs(x(Pc_) - x(pPrev)) > 100 && std::labs(x(QrsTrough[L][k]) - x(tPrev)) > 100 &&
            std::labs(x(Q_) - x(oPrev)) > 100;
  if (!check) return;
  if (class_ != 0) QrsDriftMark[L][k] = 5;
  const long a = Q_ < 43 ? 2 : Q_ - 40;
  const long b = J_ >= SampleCount - 42 ? SampleCount - 2 : J_ + 40;
  const long D = x(a) - x(b);
  if (std::labs(D) > 100 && std::labs(D) > 0.5 * static_cast<double>(swing_)) QrsDriftMark[L][k] = 5;
  if (std::labs(D) > 100 && std::labs(D) > 2 * swing_) QrsDriftMark[L][k] = 4;
}

} // namespace

void ScanLead(TQrsSearch& search, ScanMode mode, long start, long previousCount) {
  LeadScan scan(search, mode);
  scan.run(start, previousCount);
}

} // namespace q12e
