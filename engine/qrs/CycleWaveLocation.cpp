// Cycle wave location of one lead cycle: the slope scan, the QRS onset
// search, the QRS end search with further peaks, and the final corrections
// of the onset. Every walk below is a list of rules tried in order; the
// first that holds acts (a move starts a new pass of the same list), and a
// rule "stop" ends the walk.
#include "engine/qrs/CycleWaveLocation.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "engine/qrs/Stage1Support.h"
#include "engine/state/BeatState.h"
#include "engine/state/LayoutState.h"
#include "engine/state/SignalState.h"
#include "engine/state/Stage1State.h"

namespace q12e {

namespace {

constexpr float kNoLevelLow = -32000.0f;   // isoline level of a rule when there is no isoline
constexpr float kNoLevelHigh = 32000.0f;

// A downslope (top above, bottom after it) or an upslope (bottom before the top).
struct Slope {
  long top = 0, bottom = 0;
  long size = 0;  // drop of a downslope, amplitude of an upslope (int16)
};

class CycleWaves {
public:
  CycleWaves(long first, long last, long bound, int lead, int cycle)
      : first_(first), last_(last), bound_(bound), lead_(lead), cycle_(cycle) {}
  void run();

private:
  const long first_, last_, bound_;
  const int lead_, cycle_;

  bool isoline_ = false;  // the lead's isoline of the cycle is usable
  float base_ = 0;        // its level at IsolinePos
  long isoPos_ = 0;
  float isoSlope_ = 0;

  // The result.
  long onset_ = 0, rStart_ = 0, preTop_ = 0, preTrough_ = 0, rVertex_ = 0, sBottom_ = 0, r2Top_ = 0, s2Bottom_ = 0,
       end_ = 0;

  // What the slope scan leaves for the later phases.
  long mainDrop_ = 0;
  long mainDuration_ = 0;
  Slope prevMain_, secondDown_, lastUp_, prevUp_;

  const WorkSamples samples_;  // the lead's samples (LeadWorkBuf as the copies leave it)
  long S(long x) const { return samples_(x); }
  static long amp(long v) { return plat::chk16(v); }  // amplitudes are 16-bit values
  // The isoline level at x, or the given fallback without an isoline.
  float level(long x, float fallback) const {
    if (!isoline_) return fallback;
    return static_cast<float>(static_cast<double>(base_) +
                              static_cast<double>(x - isoPos_) * static_cast<double>(isoSlope_));
  }
  bool noIsolineForEnd() const { return IsolineLen[lead_][cycle_] == 0 || IsolineSlope[lead_][cycle_] == -100.0f; }

  void slopeScan();
  void upslope(long& i, long j);
  void downslope(long& i, long j);
  bool topBackward(long& i);
  void bottomForward(long& j);

  void onsetSearch();
  float downRUpstroke(long& i);
  void findNotchPeak(long n, long& pos);
  bool upslopeQualifies(const Slope& u, long i, float L, bool beforePrevMain) const;
  void refineOnset(long i);
  long qDescent(long i, bool first) const;
  void qDescentFromNewStart(long i, float L);

  void endSearch();
  void upWalk(long& i, float& H, bool fromS) const;
  bool confirmPeak(long& i) const;
  void finalCorrections(float H);
  long walkBackWhileFalling(long k, long limit) const;

  void store() const;
};

// ---------------------------------------------------------------------------
// Phase 1: the slope scan.

void CycleWaves::upslope(long& i, long j) {
  // U1: the top back over samples that are not lower.
  for (;;) {
    if (S(i - 1) >= S(i)) i -= 1;
    else if (i - 2 > j && S(i - 2) >= S(i)) i -= 2;
    else break;
  }
  // U2: the top forward.
  for (;;) {
    if (i + 3 > last_) break;
    if (S(i + 1) > S(i) + 1) {
      i += 1;
      continue;
    }
    if (S(i + 2) > S(i) + 2) {
      i += 2;
      continue;
    }
    if (S(i + 2) < S(i) - 4 && S(i + 2) < S(i + 1)) break;
    if (S(i + 3) > S(i) + 4) {
      i += 3;
      continue;
    }
    if (i + 5 > last_) break;
    if (S(i + 4) > S(i) + 4) {
      i += 3;
      continue;
    }
    if (S(i + 5) > S(i) + 4) {
      i += 3;
      continue;
    }
    break;
  }
  // U3: the bottom backward.
  for (;;) {
    if (j - 3 < first_) break;
    if (S(j - 1) < S(j) - 1) {
      j -= 1;
      continue;
    }
    if (S(j - 2) < S(j) - 2) {
      j -= 2;
      continue;
    }
    if (S(j - 2) > S(j) + 4 && S(j - 2) > S(j - 1)) break;
    if (S(j - 3) < S(j) - 8) {
      j -= 3;
      continue;
    }
    if (j - 5 < first_) break;
    if (S(j - 4) < S(j) - 4) {
      j -= 3;
      continue;
    }
    if (S(j - 5) < S(j) - 4) {
      j -= 3;
      continue;
    }
    break;
  }
  // U4.
  prevUp_ = lastUp_;
  lastUp_ = {i, j, amp(S(i) - S(j))};
}

void CycleWaves::downslope(long& i, long j) {
  for (bool again = true; again;) {
    again = false;
    // D1: the top forward over samples that are not lower.
    for (;;) {
      if (S(i + 1) >= S(i)) i += 1;
      else if (i + 2 <= j && S(i + 2) >= S(i)) i += 2;
      else break;
    }
    // D2: the bottom back over samples that are not higher.
    for (;;) {
      if (S(j - 1) <= S(j)) j -= 1;
      else if (j - 2 >= i && S(j - 2) <= S(j)) j -= 2;
      else break;
    }
    // D3: the top backward.
    again = topBackward(i);
  }
  // D4: the bottom forward.
  bottomForward(j);
  // D5: the main downslope, a lesser one near it, or nothing.
  const long D = amp(S(i) - S(j));
  const long n = j - i;
  const bool main =
      D > 1.5 * static_cast<double>(mainDrop_) ||
      (D > static_cast<double>(mainDrop_) / 1.1 && static_cast<double>(mainDuration_) / static_cast<double>(n) > 1.1 &&
       rVertex_ > 0 && S(i) > S(rVertex_));
  if (main) {
    if (mainDrop_ > 0 && i - rVertex_ < 25) prevMain_ = {rVertex_, sBottom_, mainDrop_};
    mainDrop_ = D;
    mainDuration_ = plat::chk16(n);
    rVertex_ = i;
    sBottom_ = j;
  } else if (i - rVertex_ < 30) {
    secondDown_ = {i, j, D};
  }
  i = j + 2;  // the next position examined is j + 3
}

// D3: the top i moved backward over higher samples; true when it jumped 10
// or 15 samples back and the top and bottom are examined again.
bool CycleWaves::topBackward(long& i) {
  bool again = false;
  for (;;) {
    const float L = level(i, kNoLevelLow);
    if (i - 3 < first_) break;
    if (S(i - 1) > S(i) && i > bound_) {
      i -= 1;
      continue;
    }
    if (S(i - 1) > S(i) + 1) {
      i -= 1;
      continue;
    }
    if (S(i - 2) > S(i) + 2) {
      i -= 2;
      continue;
    }
    if (S(i - 2) < S(i) - 4 && S(i - 2) < S(i - 1)) break;
    if (S(i - 3) > S(i) + 4) {
      i -= 3;
      continue;
    }
    if (i - 15 < first_ && S(i) > L - 12) break;
    if (i - 5 < first_) break;
    if (S(i - 4) > S(i) + 4) {
      i -= 3;
      continue;
    }
    if (S(i - 5) > S(i) + 4) {
      i -= 3;
      continue;
    }
    if (i - 20 < first_) break;
    auto dipsBetween = [&](long n) {
      for (long k = i - 1; k >= i - n; --k)
        if (S(k) < S(i) - 5) return true;
      return false;
    };
    if (S(i - 10) > S(i) + 5) {
      if (dipsBetween(9)) break;
      i -= 10;
      again = true;
      break;
    }
    if (i - 25 < first_) break;
    if (S(i - 15) > S(i) + 5) {
      if (dipsBetween(14)) break;
      i -= 15;
      again = true;
      break;
    }
    break;
  }
  return again;
}

// D4: the bottom j moved forward over lower samples.
void CycleWaves::bottomForward(long& j) {
  for (;;) {
    const float L = level(j, 600.0f);
    if (j + 3 > last_) break;
    if (S(j + 1) < S(j) - 1) {
      j += 1;
      continue;
    }
    if (S(j + 2) < S(j) - 2) {
      j += 2;
      continue;
    }
    if (S(j + 2) > S(j) + 4 && S(j + 2) > S(j + 1)) break;
    if (S(j + 3) < S(j) - 8) {
      j += 3;
      continue;
    }
    if (S(j + 1) < S(j) && (S(j + 2) > S(j + 1) + 3 || S(j + 3) > S(j + 1) + 3 || S(j + 4) > S(j + 1) + 3)) {
      j += 1;
      continue;
    }
    if (S(j + 2) < S(j) && (S(j + 3) > S(j + 2) + 3 || S(j + 4) > S(j + 2) + 3) && S(j + 5) > S(j + 2) - 4) {
      j += 2;
      continue;
    }
    if (S(j) < L) break;
    if (j + 5 > last_) break;
    if (S(j + 4) < S(j) - 4) {
      j += 3;
      continue;
    }
    if (S(j + 5) < S(j) - 4) {
      j += 3;
      continue;
    }
    break;
  }
}

void CycleWaves::slopeScan() {
  long i = first_;
  while (i < last_ - 5) {
    ++i;
    // The samples compared at i lie within four of it: read in place where
    // the copy holds them all.
    const bool held = samples_.Holds(i - 4, i + 4);
    const auto s = [&](long x) { return held ? samples_.Held(x) : S(x); };
    if (i > lastUp_.top + 4) {
      long k = 1;
      while (k <= 4 && !(s(i - k) + 5 < s(i))) ++k;
      if (k <= 4) {
        upslope(i, i - k);
        continue;
      }
    }
    long k = 1;
    while (k <= 4 && !(s(i + k) + 5 < s(i))) ++k;
    if (k <= 4) downslope(i, i + k);
  }
}

// ---------------------------------------------------------------------------
// Phase 2: the QRS onset.

void CycleWaves::findNotchPeak(long n, long& pos) {
  long best = -32000;
  for (long k = pos - 2; k >= pos - n; --k)
    if (S(k) > best) {
      best = S(k);
      preTop_ = k;
    }
  if (preTop_ > 0) {
    pos = preTop_ - 2;
    long low = S(preTop_);
    for (long k = preTop_ + 1; k <= rVertex_ - 1; ++k)
      if (S(k) < low) {
        low = S(k);
        preTrough_ = k;
      }
  }
  if (!(preTrough_ != 0 && S(preTop_) - S(preTrough_) >= 15)) {
    preTop_ = 0;
    preTrough_ = 0;
  }
}

bool CycleWaves::upslopeQualifies(const Slope& u, long i, float L, bool beforePrevMain) const {
  if (!(u.bottom > 0 && rStart_ - 25 < u.bottom)) return false;
  if (beforePrevMain ? !(u.bottom < prevMain_.top && rStart_ > u.top) : !(i > u.top)) return false;
  if (!(u.top > u.bottom)) return false;
  if (!(static_cast<double>(u.size) / static_cast<double>(u.top - u.bottom) > 2.0)) return false;
  return std::fabs(static_cast<float>(S(u.bottom)) - L) < std::fabs(static_cast<float>(S(i)) - L);
}

// Loop R: i moved down the R upstroke, over notches; the isoline level at
// the point reached.
float CycleWaves::downRUpstroke(long& i) {
  float L = kNoLevelLow;
  for (;;) {
    L = level(i, kNoLevelLow);
    auto within = [&](long v, float d) { return static_cast<float>(v) > L - d && static_cast<float>(v) < L + d; };
    if (i - 4 < first_) break;
    if (S(i - 1) < S(i) - 1) {
      i -= 1;
      continue;
    }
    if (S(i - 2) < S(i) - 2) {
      i -= 2;
      continue;
    }
    if (S(i - 3) < S(i) - 3) {
      i -= 3;
      continue;
    }
    if (S(i - 4) < S(i) - 3) {
      i -= 3;
      continue;
    }
    if (i - 5 < first_) break;
    if (within(S(i), 7) && within(S(i - 2), 7) && within(S(i - 5), 7)) break;
    if (S(i - 5) < S(i) - 4) {
      i -= 5;
      continue;
    }
    if (i - 7 < first_) break;
    if (S(i - 6) < S(i) - 10) {
      i -= 5;
      continue;
    }
    if (S(i - 7) <= S(i) - 20) {
      findNotchPeak(7, i);
      if (preTop_ > 0) continue;
    }
    if (i - 12 < first_) break;
    if (S(i - 10) < S(i) - 10) {
      i -= 5;
      continue;
    }
    if (i - 15 < first_) break;
    if (S(i - 15) <= S(i - 5) - 40) {
      findNotchPeak(15, i);
      if (preTop_ > 0) continue;
    }
    if (i - 20 < first_) break;
    if (S(i - 20) <= S(i - 10) - 40) {
      findNotchPeak(20, i);
      if (preTop_ > 0) continue;
    }
    if (i - 10 < first_) break;
    if (within(S(i - 10), 12) && within(S(i - 7), 12) && within(S(i - 5), 12)) break;
    if (i - 15 < first_) break;
    if (S(i - 15) < S(i) - 15 && (S(i - 15) < S(i - 10) - 10 || S(i - 15) < S(i - 5) - 20)) {
      i -= 10;
      continue;
    }
    if (S(i - 15) < S(i) - 5 && (S(i - 15) < S(i - 10) - 20 || S(i - 15) < S(i - 5) - 12)) {
      i -= 10;
      continue;
    }
    break;
  }
  return L;
}

void CycleWaves::onsetSearch() {
  long i = rVertex_ - 1 < first_ ? rVertex_ : rVertex_ - 1;
  // Loop R: down the R upstroke, over notches.
  const float L = downRUpstroke(i);
  // The R height: no upstroke at all.
  {
    const long d = amp(S(rVertex_) - S(i));
    const bool low = d < 2 || (d < 5 && static_cast<double>(d) / static_cast<double>(rVertex_ - i) < 0.9);
    if (low && static_cast<float>(S(i)) < L + 7) {
      rStart_ = rVertex_;
      onset_ = rVertex_;
      return;
    }
  }
  rStart_ = i;
  i = qDescent(i, true);  // loop Q: back up a descent that ends at RStart
  const long q = amp(S(i) - S(rStart_));

  // Earlier landmarks: a preceding main downslope or a steep upslope.
  if (L > kNoLevelLow) {
    const Slope& pm = prevMain_;
    if (pm.top > 0 && i > pm.top && rStart_ - 7 < pm.bottom && pm.bottom > pm.top &&
        static_cast<double>(pm.size) / static_cast<double>(pm.bottom - pm.top) > 1.9) {
      if (std::fabs(static_cast<float>(S(pm.top)) - L) < std::fabs(static_cast<float>(S(rStart_)) - L)) {
        onset_ = pm.top;
        return;
      }
      if (static_cast<float>(S(pm.top)) > L + 15 &&
          (upslopeQualifies(lastUp_, i, L, true) || upslopeQualifies(prevUp_, i, L, true))) {
        onset_ = pm.top;
        refineOnset(pm.top);
        return;
      }
    }
    if (static_cast<float>(S(i)) > L + 5) {
      for (const Slope* u : {&lastUp_, &prevUp_})
        if (upslopeQualifies(*u, i, L, false)) {
          onset_ = u->top;
          refineOnset(u->top);
          return;
        }
    }
  }
  // A Q wave.
  if (q >= 4 && rStart_ - i >= 2) {
    onset_ = i;
    if (i - 5 < first_) return;
    if (L > kNoLevelLow && static_cast<float>(S(i)) > L + 20) {
      refineOnset(i);
      return;
    }
    if (static_cast<float>(S(i - 1)) < L) return;
    for (long k = i - 5; k <= i - 1; ++k)
      if (S(k) < S(i) - 3 || (S(k) == S(i) - 3 && bound_ > 0 && k >= bound_)) {
        refineOnset(i);
        return;
      }
    return;
  }
  // No Q wave: past a flat or barely rising start.
  if (rVertex_ - rStart_ >= 10 || rVertex_ - rStart_ < 3 || S(rVertex_) - S(rStart_) > 10)
    while (rStart_ < rVertex_ && S(rStart_ + 1) <= S(rStart_) + 1) ++rStart_;
  onset_ = rStart_;
}

// Loop X: an earlier start where the signal rises into the complex; accepted
// or fallen back from.
void CycleWaves::refineOnset(long i) {
  const long O = onset_;
  float L = kNoLevelLow;
  for (;;) {
    L = level(i, kNoLevelLow);
    auto within = [&](long v, float d) { return static_cast<float>(v) > L - d && static_cast<float>(v) < L + d; };
    auto below = [&](long v) { return static_cast<float>(v) < L; };
    if (i - 1 < first_) break;
    if (S(i - 1) < S(i) - 1) {
      i -= 1;
      continue;
    }
    if (bound_ > 0 && i >= bound_ && S(i - 1) < S(i)) {
      i -= 1;
      continue;
    }
    if (i - 2 < first_) break;
    if (S(i - 2) <= S(i) - 4) {
      i -= 2;
      continue;
    }
    if (bound_ > 0 && i > bound_ && S(i - 2) < S(i) - 1) {
      i -= 2;
      continue;
    }
    if (i - 3 < first_) break;
    if (S(i - 3) <= S(i) - 6) {
      i -= 3;
      continue;
    }
    if (i - 4 < first_ || below(S(i - 4))) break;
    if (S(i - 4) <= S(i) - 8) {
      i -= 4;
      continue;
    }
    if (i - 5 < first_ || below(S(i - 5))) break;
    if (S(i - 5) <= S(i) - 8) {
      i -= 5;
      continue;
    }
    if (i - 10 < first_ || below(S(i - 10))) break;
    if (S(i - 10) <= S(i) - 20) {
      i -= 7;
      continue;
    }
    if (within(S(i - 10), 12) && within(S(i - 5), 12)) break;
    if (i - 15 < first_ || below(S(i - 15))) break;
    if (S(i - 15) < S(i) - 25 && (S(i - 15) < S(i - 10) - 10 || S(i - 15) < S(i - 5) - 20)) {
      i -= 10;
      continue;
    }
    if (S(i - 15) < S(i) - 5 && (S(i - 15) < S(i - 10) - 25 || S(i - 15) < S(i - 5) - 20)) {
      i -= 10;
      continue;
    }
    break;
  }
  const long d2 = S(O) - S(i);
  const double span = static_cast<double>(O - i);
  bool fallBack = rStart_ - i < 6 || O - i < 2 || d2 < 4 || (d2 < 6 && bound_ - 1 > i) ||
                  static_cast<double>(d2) / span < 1.0 || (static_cast<double>(d2) / span < 1.4 && bound_ - 1 > i);
  if (!fallBack && O - i < 5) {
    const long m = S(O) - q12e::round(static_cast<double>(d2) / 2.0);
    for (long k = std::max(O - 10, first_); k <= i - 1; ++k)
      if (S(k) > m) {
        fallBack = true;
        break;
      }
  }
  if (fallBack) {
    onset_ = S(i) > S(rStart_) + 7 ? q12e::round(static_cast<double>(O + i) / 2.0) : rStart_;
    return;
  }
  preTop_ = O;
  preTrough_ = rStart_;
  rStart_ = i;
  onset_ = i;
  qDescentFromNewStart(i, L);
}

// Walks back up a descent that ends at i (a Q wave before the R upstroke,
// loop Q; or before an accepted earlier start, loop Q2). Loop Q also takes
// smaller steps at and after the bound and compares a one-unit step with
// the sample before it.
long CycleWaves::qDescent(long i, bool first) const {
  for (;;) {
    if (i - 2 < first_) break;
    if (S(i - 1) > S(i) + 1) {
      i -= 1;
      continue;
    }
    if (first && bound_ > 0 && i >= bound_ && S(i - 1) > S(i)) {
      i -= 1;
      continue;
    }
    if (S(i - 1) == S(i) + 1 && S(i - 5) <= (first ? S(i - 1) : S(i)) + 1) {
      i -= 1;
      continue;
    }
    if (S(i - 2) >= S(i) + 4) {
      i -= 2;
      continue;
    }
    if (first && bound_ > 0 && i > bound_ && S(i - 2) > S(i) + 1) {
      i -= 2;
      continue;
    }
    if (i - 4 < first_) break;
    if (S(i - 3) >= S(i) + 6) {
      i -= 3;
      continue;
    }
    if (S(i - 4) >= S(i) + 8) {
      i -= 4;
      continue;
    }
    if (i - 5 < first_) break;
    if (S(i - 5) >= S(i) + 8) {
      i -= 5;
      continue;
    }
    break;
  }
  return i;
}

// Loop Q2: a descent before the accepted earlier start.
void CycleWaves::qDescentFromNewStart(long i, float L) {
  i = qDescent(i, false);
  const long q2 = amp(S(i) - S(rStart_));
  if ((q2 >= 4 && rStart_ - i >= 2) || static_cast<float>(S(i)) >= L + 10) onset_ = i;
  else onset_ = rStart_;
}

// ---------------------------------------------------------------------------
// Phase 3: the QRS end and further peaks.

// A peak at i is confirmed when the signal falls more than 2 below
// it shortly after the samples that stay near it.
bool CycleWaves::confirmPeak(long& i) const {
  long m = i;
  for (long k = i; k <= i + 4; ++k)
    if (k >= last_ || S(k) > S(i) - 2) m = k;
  for (long k = m + 2; k <= m + 4; ++k) {
    if (k >= last_) return false;
    if (S(k) < S(i) - 2) return true;
  }
  return false;
}

// Walks up from a bottom (loop E from the S bottom, loop E2 from the bottom
// after a further peak) while the signal rises, stopping at a level 30
// above the isoline (H, computed at every pass). Loop E also stops four
// samples ahead at the isoline itself, steps off the S bottom more readily
// and looks farther ahead for complexes whose S is deeper than twice the R.
void CycleWaves::upWalk(long& i, float& H, bool fromS) const {
  auto above = [&](long v) { return static_cast<float>(v) > H; };
  for (;;) {
    H = isoline_ ? level(i, 0) + 30.0f : kNoLevelHigh;
    if (i + 1 > last_ || above(S(i + 1))) break;
    if (fromS && i == sBottom_ && (S(i + 1) > S(i) || S(i + 2) > S(i)) &&
        (S(i + 3) > S(i) + 3 || S(i + 4) > S(i) + 4)) {
      i += 1;
      continue;
    }
    if (S(i + 1) > S(i) + 2) {
      i += 1;
      continue;
    }
    if (i + 2 > last_ || above(S(i + 2))) break;
    if (S(i + 2) > S(i) + 5) {
      i += 2;
      continue;
    }
    if (i + 4 > last_ || static_cast<float>(S(i + 4)) > (fromS ? H - 30 : H)) break;
    if (S(i + 3) > S(i) + 5) {
      i += 3;
      continue;
    }
    if (i + 5 > last_ || above(S(i + 5))) break;
    if (S(i + 4) > S(i) + 5) {
      i += 4;
      continue;
    }
    if (i + 6 > last_ || above(S(i + 5))) break;
    if (S(i + 5) > S(i) + 7) {
      i += 5;
      continue;
    }
    if (i + 11 > last_ || above(S(i + 10))) break;
    if (S(i + 10) > S(i) + 10 && S(i + 10) > S(i + 5) + 7) {
      i += 5;
      continue;
    }
    if (S(i + 7) > S(i + 3) + 5) {
      i += 3;
      continue;
    }
    if (i + 16 > last_ || above(S(i + 15))) break;
    if (fromS ? (S(i + 15) > S(i) + 17 && S(i + 15) > S(i + 10) + 13)
              : (S(i + 15) > S(i) + 20 && S(i + 15) > S(i + 10) + 20)) {
      i += 10;
      continue;
    }
    if (!fromS) break;
    if (2 * (S(rVertex_) - S(onset_)) >= S(rVertex_) - S(sBottom_)) break;
    if (i + 20 > last_ || above(S(i + 20))) break;
    if (S(i + 20) > S(i) + 17 && S(i + 20) > S(i + 15) + 15) {
      i += 10;
      continue;
    }
    if (i + 25 > last_ || above(S(i + 25))) break;
    if (S(i + 25) > S(i) + 17 && S(i + 25) > S(i + 20) + 15) {
      i += 10;
      continue;
    }
    break;
  }
}

void CycleWaves::endSearch() {
  float H = kNoLevelHigh;
  long i = sBottom_;
  upWalk(i, H, true);  // loop E: up the S upstroke
  end_ = S(i) - S(sBottom_) < 5 ? sBottom_ : i;

  // Loop P: climbing a following peak.
  bool peak = false;
  for (;;) {
    if (i + 2 > last_ || end_ + 10 < i) break;
    if (S(i + 1) > S(i)) {
      i += 1;
      continue;
    }
    if (S(i + 2) > S(i) + 1) {
      i += 2;
      continue;
    }
    if (S(i + 2) < S(i) - 4 && S(i + 2) < S(i + 1)) {
      peak = true;
      break;
    }
    if (i + 5 > last_) {
      peak = true;
      break;
    }
    if (S(i + 3) > S(i) + 2) {
      i += 3;
      continue;
    }
    if (S(i + 4) > S(i) + 3) {
      i += 4;
      continue;
    }
    if (S(i + 5) > S(i) + 3) {
      i += 5;
      continue;
    }
    peak = true;
    break;
  }
  if (peak && i == sBottom_) {
    if (i < secondDown_.top) i = secondDown_.top;
    else peak = false;
  }
  bool confirmed = peak && confirmPeak(i);
  while (confirmed) {
    // A confirmed peak at i: down its descent (loop D).
    const long P = i;
    end_ = P;
    if (noIsolineForEnd()) H = kNoLevelLow;
    for (;;) {
      if (i + 2 > last_) break;
      if (end_ + 12 < i && static_cast<float>(S(i)) < H) break;
      if (S(i + 1) <= S(i) - 1) {
        i += 1;
        continue;
      }
      if (S(i + 2) <= S(i) - 2) {
        i += 2;
        continue;
      }
      if (i + 5 > last_) break;
      if (S(i + 3) <= S(i) - 3) {
        i += 3;
        continue;
      }
      if (S(i + 4) <= S(i) - 4) {
        i += 4;
        continue;
      }
      if (S(i + 6) <= S(i) - 5) {
        i += 4;
        continue;
      }
      if (i + 11 > last_ || static_cast<float>(S(i + 10)) < H - 10 || S(i + 10) < S(onset_) - 10) break;
      if (S(i + 10) < S(i) - 10 || S(i + 10) < S(i + 5) - 7) {
        i += 5;
        continue;
      }
      if (S(i + 7) < S(i + 3) - 5) {
        i += 3;
        continue;
      }
      if (i + 16 > last_ || static_cast<float>(S(i + 15)) < H - 10 || S(i + 15) < S(onset_) - 10) break;
      if (S(i + 15) < S(i) - 20 || S(i + 15) < S(i + 10) - 20) {
        i += 10;
        continue;
      }
      break;
    }
    // Judge the peak.
    const long fall = S(P) - S(i);
    bool rejected = ((i - sBottom_ < 4 || i - P < 2) && fall < 10) || fall < 3;
    if (!rejected && i - P < 5 && fall < 20) {
      bool fallsAgain = false;
      for (long k = i + 3; k <= i + 15 && k < last_; ++k)
        if (S(k - 1) >= S(k)) {
          fallsAgain = true;
          break;
        }
      rejected = !fallsAgain;
    }
    if (rejected) {
      const long base = s2Bottom_ != 0 ? s2Bottom_ : sBottom_;
      end_ = S(i) > S(base) + 5 ? i : base;
      break;
    }
    r2Top_ = P;
    end_ = i;
    upWalk(i, H, false);  // loop E2: up from the bottom after the peak
    if (!(S(i) - S(end_) > 10)) break;
    s2Bottom_ = end_;
    end_ = i;
    confirmed = confirmPeak(i);
  }
  finalCorrections(H);
}

// ---------------------------------------------------------------------------
// Phase 4: the final corrections of the onset.

// k walks back while the signal still falls going back from it.
long CycleWaves::walkBackWhileFalling(long k, long limit) const {
  while (limit < k && k > 2 &&
         (S(k - 1) < S(k) || S(k - 2) < S(k) || (k > 4 && S(k - 3) < S(k) && S(k - 4) < S(k) - 1)))
    --k;
  return k;
}

void CycleWaves::finalCorrections(float H) {
  if (noIsolineForEnd()) H = kNoLevelLow;
  if (onset_ == 0) onset_ = rStart_;
  long V = amp(S(onset_) - S(end_));
  // Without an isoline: an upslope whose bottom matches the end level.
  if (H == kNoLevelLow && (V > 30 || V > 0.5 * static_cast<double>(mainDrop_))) {
    for (const Slope* u : {&lastUp_, &prevUp_})
      if (u->bottom > 0 && rStart_ - 25 < u->bottom && onset_ > u->top && u->top > u->bottom &&
          static_cast<double>(u->size) / static_cast<double>(u->top - u->bottom) > 2.0 &&
          std::labs(S(u->bottom) - S(end_)) < V) {
        onset_ = u->bottom;
        rStart_ = u->bottom;
        V = amp(S(onset_) - S(end_));
      }
  }
  // A small dip before the R that belongs to a preceding wave.
  if (onset_ + 4 <= rStart_ && rVertex_ - onset_ > 12 && V > 5 &&
      std::labs(S(rStart_) - S(end_)) < std::labs(S(onset_) - S(end_))) {
    const long k = walkBackWhileFalling(onset_ - 2, onset_ - 25);
    const long rise = amp(S(onset_) - S(k));
    const long dip = amp(S(onset_) - S(rStart_));
    if (rStart_ - k >= 18 && rise > 0.4 * static_cast<double>(dip) &&
        (3 * (rStart_ - onset_) > onset_ - k || onset_ - k < 20) && dip < 0.35 * static_cast<double>(mainDrop_) &&
        dip < 50) {
      onset_ = rStart_;
      rStart_ = 0;
      V = amp(S(onset_) - S(end_));
    }
  }
  // A small wave before the main R.
  if (onset_ + 3 < preTop_ && preTrough_ - onset_ > 10 && end_ - preTrough_ >= 20) {
    long k = std::max(rStart_, onset_);
    if (V > 0 && 2 * (preTrough_ - preTop_) > preTop_ - onset_) k = walkBackWhileFalling(k, onset_ - 20);
    const long rise = amp(S(preTop_) - S(k));
    const long fall = amp(S(preTop_) - S(preTrough_));
    if (preTrough_ - k >= 18 && rise > 0.5 * static_cast<double>(fall) && fall > 0.5 * static_cast<double>(rise) &&
        rise < 0.35 * static_cast<double>(mainDrop_) && rise < 50) {
      onset_ = preTrough_;
      rStart_ = 0;
      preTop_ = 0;
      preTrough_ = 0;
    }
  }
}

// ---------------------------------------------------------------------------

void CycleWaves::store() const {
  CycleWavePoints = {
      static_cast<std::int32_t>(onset_),     static_cast<std::int32_t>(rStart_),   static_cast<std::int32_t>(preTop_),
      static_cast<std::int32_t>(preTrough_), static_cast<std::int32_t>(rVertex_),  static_cast<std::int32_t>(sBottom_),
      static_cast<std::int32_t>(r2Top_),     static_cast<std::int32_t>(s2Bottom_), static_cast<std::int32_t>(end_)};
}

void CycleWaves::run() {
  isoline_ = IsolineLen[lead_][cycle_] > 0 && IsolineSlope[lead_][cycle_] > -100.0f && IsolinePos[lead_][cycle_] > 2;
  if (isoline_) {
    isoPos_ = IsolinePos[lead_][cycle_];
    isoSlope_ = IsolineSlope[lead_][cycle_];
    long sum = 0;
    for (long k = isoPos_ - 2; k <= isoPos_ + 2; ++k) sum += S(k);
    base_ = static_cast<float>(static_cast<double>(sum) / 5.0);
  }
  IsolineBase = base_;
  slopeScan();
  if (mainDrop_ > 0) {  // no downslope: all nine points stay 0
    onsetSearch();
    endSearch();
  }
  store();
}

} // namespace

void LocateCycleWaves(long first, long last, long bound, int lead, int cycle) {
  CycleWaves waves(first, last, bound, lead, cycle);
  waves.run();
}

} // namespace q12e
