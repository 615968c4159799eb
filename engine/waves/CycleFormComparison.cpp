/*
 * Grades how far the waves of one lead cycle differ from the lead's reference record, then turns
 * the grades of all leads into marks on whole cycles. CompareCycleForm yields four classes per
 * lead; MarkFormChangedCycles adds them up across the leads of group 1 and decides per cycle. A
 * held-out cycle leaves the loop at once, so the milder lead marks apply only to cycles that stay.
 * Cycles run in ascending order because MarkedAny, once set, changes the mark given to later ones.
 */
#include "engine/waves/CycleFormComparison.h"

#include <cmath>

#include "engine/state/BeatState.h"
#include "engine/state/LayoutState.h"
#include "engine/state/Stage1State.h"
#include "engine/state/Stage3State.h"

namespace q12e {

namespace {

using Real = long double;

// Ratio and difference must both be exceeded: the ratio alone would react to tiny waves, the
// difference alone to normal scatter of large ones.
bool up(Real x, Real x0, Real f, Real d) { return x > f * x0 && x > x0 + d; }
bool down(Real x, Real x0, Real f, Real d) { return x < x0 / f && x < x0 - d; }
bool changedBy(Real x, Real x0, Real f, Real d) { return up(x, x0, f, d) || down(x, x0, f, d); }
bool beyond(Real x, Real x0, Real f) { return x > f * x0 || x < x0 / f; }

// The six ratio tests of the R and the S amplitude.
bool amplitudeChanged(Real x, Real x0) {
  // The smaller the required difference, the larger the required ratio. From 0.5 to 2.1 only the
  // last test passes: 2.1 is above 1.5 and above 2.0.
  return up(x, x0, 1.4L, 3.5L) || down(x, x0, 1.4L, 3.0L) || changedBy(x, x0, 1.6L, 2.5L) || changedBy(x, x0, 3, 1.5L);
}

} // namespace

void CompareCycleForm(int l, int c, FormChange& change) {
  const auto& ref = WaveParams[l][0];
  const auto& cyc = WaveParams[l][c];
  const Real sum0 = static_cast<Real>(ref[TcR]) + ref[TcS], sum = static_cast<Real>(cyc[TcR]) + cyc[TcS];
  // The caller counts only classes above 0, so -3 adds nothing there.
  if (!(sum0 > 0) || !(sum > 0)) {
    change.sum = -3;
    return;
  }
  if (up(sum, sum0, 1.3L, 3.5L) || down(sum, sum0, 1.3L, 3.0L)) {
    change.sum = 1;
    // From 10 to 18 gives class 2: 18 is above 16 and differs by 8, but stays below 20.
    if (beyond(sum, sum0, 2) && std::fabs(sum - sum0) > 7) change.sum = 3;
    else if (beyond(sum, sum0, 1.6L) && std::fabs(sum - sum0) > 5) change.sum = 2;
  }

  const Real r0 = ref[TcR], r = cyc[TcR];
  if (amplitudeChanged(r, r0)) {
    change.rs = 1;
    if (beyond(r, r0, 2) && std::fabs(r - r0) > 7) change.rs = 3;
    else if (beyond(r, r0, 1.6L) && std::fabs(r - r0) > 5) change.rs = 2;
  }
  const Real s0 = ref[TcS], s = cyc[TcS];
  if (amplitudeChanged(s, s0)) {
    // S may only raise the class that R has left, so rs ends as the larger of the two.
    if (change.rs < 1) change.rs = 1;
    if (change.rs < 3 && beyond(s, s0, 2) && std::fabs(s - s0) > 7) change.rs = 3;
    else if (change.rs < 2 && beyond(s, s0, 1.6L) && std::fabs(s - s0) > 5) change.rs = 2;
  }

  // This difference can be negative; with a negative reference the ratio tests hold whenever the
  // difference tests do, so the differences alone decide.
  const Real t0 = static_cast<Real>(ref[TcTPlus]) - ref[TcTMinus], t = static_cast<Real>(cyc[TcTPlus]) - cyc[TcTMinus];
  if (changedBy(t, t0, 1.4L, 3) || changedBy(t, t0, 1.6L, 2)) {
    change.t = 1;
    if (beyond(t, t0, 2) && std::fabs(t - t0) > 6) change.t = 3;
    else if (beyond(t, t0, 1.6L) && std::fabs(t - t0) > 4) change.t = 2;
  }

  const Real q0 = ref[TcQRS], q = cyc[TcQRS], w = GroupQrsWidthScaled;
  // Only widening counts, and it must show against both widths. With both at 0.08, a duration of
  // 0.12 gives class 2, being above 0.112 but not 0.128.
  if (q > 1.25L * q0 && q > q0 + 0.024L && q > 1.25L * w && q > w + 0.024L) {
    change.qrs = 1;
    if (q > 1.6L * q0 && q > 1.6L * w) change.qrs = 3;
    else if (q > 1.4L * q0 && q > 1.4L * w) change.qrs = 2;
  }
}

void MarkFormChangedCycles() {
  const int perGroup = LeadsPerGroup;
  const float mean = static_cast<float>(GlobalMeanRR.v);
  for (int c = 1; c <= Cikl[1]; ++c) {
    if (CycleMark[1][c] != 0) continue;
    const long before = RR[1][c - 1], after = RR[1][c];
    const bool intervals = before != 0 && after != 0 && mean != 0;
    bool premature = false;
    if (intervals) {
      const float pair = static_cast<float>(before + after) / mean;
      const float a = static_cast<float>(before) / mean, b = static_cast<float>(after) / mean;
      premature = (pair > 0.85f && pair < 1.3f) || a < 0.8f || (a < 0.85f && b > 1.05f) || (a < 0.9f && b > 1.1f);
    }

    // Built anew for each cycle, so leads skipped below keep class 0 and can neither vote nor be
    // marked later.
    FormChange changes[MaxLeads + 1];
    long nSum = 0, nRS = 0, nQrs = 0, nT = 0, strong = 0, changed = 0;
    for (int j = 1; j <= perGroup; ++j) {
      const int l = LeadOrder[j];
      FormChange& f = changes[j];
      if (QrsPeak[l][c] == 0 || QrsDriftMark[l][c] > 3 || LeadCycleReject[l][c] != 0) continue;
      CompareCycleForm(l, c, f);
      // Class 3 counts twice for the sum, R/S and T; QRS widening counts once whatever its class.
      nSum += (f.sum > 0) + (f.sum > 2);
      nRS += (f.rs > 0) + (f.rs > 2);
      nT += (f.t > 0) + (f.t > 2);
      nQrs += f.qrs > 0;
      if (f.sum + f.rs > 2 || (f.sum + f.rs > 0 && f.qrs + f.t > 0)) ++strong;
      if (f.sum > 0 || f.rs > 0 || f.qrs > 0) ++changed;
    }
    const long total = nSum + nRS + nQrs + nT;
    bool holdOut;
    // Two leads with sum 2 and rs 1 each give nSum 2, nRS 2 and total 4: enough to hold out a
    // premature cycle, not another one.
    if (perGroup == 1 && strong > 0) holdOut = true;
    else if (premature)
      holdOut = (strong > 0 || changed >= 2) && (nSum > 1 || nRS > 1 || (nQrs > 0 && nT > 0) || total > 3);
    else holdOut = (strong > 1 || changed > 2) && (nSum > 2 || nRS > 2 || nQrs + nT > 2 || total > 4);
    if (holdOut) {
      CycleMark[1][c] = 4;
      MarkedAny = 1;
      continue;
    }

    long strongLeads = 0;
    for (int j = 1; j <= perGroup; ++j)
      if (changes[j].sum == 3 || changes[j].rs == 3 || changes[j].qrs == 3) ++strongLeads;
    if (strongLeads < 1) continue;
    for (int j = 1; j <= perGroup; ++j)
      if (changes[j].sum > 1 || changes[j].rs > 1 || changes[j].qrs > 1) QrsDriftMark[LeadOrder[j]][c] = 3;
    if (intervals && c > 1 && Cikl[1] > c && static_cast<float>(before + after) / mean < 1.2f)
      CycleMark[1][c] = MarkedAny == 1 ? 4 : 3;
  }
}

} // namespace q12e
