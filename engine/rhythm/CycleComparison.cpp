/*
 * Decides whether a beat has the form of a reference beat or of the lead means, by grading the
 * change of R, S, T and deflection time in each lead of a group. T amplitudes pass through the
 * globals TAmplitude and TReference: before CompareWithReference is given a reference cycle,
 * SetReferenceT or AddReferenceBeat must have filled TReference for it. RunFirst and RunSecond
 * hold up to two reference beats for MatchesReferencePair. IsFormUnchanged takes a separate route
 * through CompareCycleForm and votes over the leads.
 */
#include "engine/rhythm/CycleComparison.h"

#include <cstdlib>

#include "core/Glob.h"
#include "engine/qrs/Stage1Support.h"
#include "engine/state/BeatState.h"
#include "engine/state/LayoutState.h"
#include "engine/state/RecordState.h"
#include "engine/state/SignalState.h"
#include "engine/state/Stage2State.h"
#include "engine/state/Stage3State.h"
#include "engine/state/Stage4State.h"
#include "engine/waves/CycleFormComparison.h"

namespace q12e {

// The signed result is left in TAmplitude, where 0 means not measurable. It is the deviation of
// three-sample means from a straight line between the onset of the complex and the end of the
// search.
void MeasureTAmplitude(int g, int L, int c) {
  TAmplitude = 0;
  if (g < 1 || g > MaxGroups) plat::throwRangeError(g, 1, MaxGroups);
  if (QrsDriftMark[L][c] >= 4) return;
  const std::int32_t start = ComplexPoint(9, L, c);
  if (start == 0) return;
  std::int32_t end = QtNormLimit + ComplexPoint(6, L, c);
  if (end > SampleCount) end = SampleCount;
  // The search must stop at the next beat's onset, or its complex would be taken for a T wave.
  if (c < Cikl[g]) {
    const std::int32_t next = ComplexPoint(1, L, c + 1);
    if (next > 0 && next < end) end = next;
  }
  const std::int32_t base = ComplexPoint(1, L, c) > 0 ? ComplexPoint(1, L, c) : start;
  if (base >= end) return;
  const auto& an = AnSignal[L];
  const float slope = static_cast<float>(an[end] - an[base]) / static_cast<float>(end - base);
  long hi = 0, lo = 0;
  for (std::int32_t i = start; i < end - 2; ++i) {
    const long line = round(static_cast<float>(i - base) * slope);
    const long v = round((an[i] + an[i + 1] + an[i + 2]) / 3.0 - static_cast<double>(an[base] + line));
    if (v > hi) hi = v;
    if (v < lo) lo = v;
  }
  // A one-sided or clearly dominant deflection gives its own signed height: 50 and -10 give 50.
  // When both phases matter the result is their full span, positive in either order: 50 and -40
  // give 90.
  long t;
  if (hi < 1 || lo >= 0) {
    t = hi < 1 ? lo : hi;
  } else if (-static_cast<double>(hi) / lo <= 0.3 || -static_cast<double>(lo) / hi <= 0.3) {
    t = hi > -lo ? hi : lo;
  } else {
    t = hi - lo;
  }
  // A measured amplitude of exactly 0 becomes 1, as 0 is reserved for not measurable.
  TAmplitude = t == 0 ? 1 : t;
}

namespace {

// Change class -3..+3 of an amplitude x against its reference m, with the
// difference limits d1 < d2 < d3; `rise` adds the condition of the first
// rising grade (the intrinsicoid deflection needs a reference of 0.02 s).
int ChangeGrade(float x, float m, float d1, float d2, float d3, bool rise = true) {
  // With limits 4, 8, 12 and a reference of 10, 15 gives 1, 19 gives 2 and 23 gives 3; 5 gives -1
  // and 3 gives -2. From a reference of 0 any rise above d1 is at least grade 2, since it exceeds
  // twice the reference.
  int grade = 0;
  if (x > 1.3f * m && x - m > d1 && rise) {
    grade = 1;
    if ((x > 1.6f * m && x - m > d2) || x > 2 * m) grade = 2;
    if (x > 2 * m && x - m > d3) grade = 3;
  }
  const float diff = std::abs(x - m);
  if (x < m / 1.4f && diff > d1) {
    grade = -1;
    if ((x < m / 2 && diff > d2) || x < m / 3) grade = -2;
    if (x < m / 3 && diff > d3) grade = -3;
  }
  return grade;
}

} // namespace

// With r = 0 the lead means are the reference, otherwise cycle r. On return sum holds the total of
// all grades, big the clearly changed leads and small the nearly unchanged ones; skipped leads
// enter none of them.
void CompareWithReference(int g, int c, int r, I16& sum, I16& big, I16& small) {
  sum = 0;
  big = 0;
  small = 0;
  // All leads are cleared, not just the group's, so that skipped leads do not show grades from an
  // earlier comparison.
  for (int k = 1; k <= LeadCount; ++k) {
    const int L = LeadOrder[k];
    ChangeR[L] = 0;
    ChangeS[L] = 0;
    ChangeT[L] = 0;
    ChangeVAT[L] = 0;
  }
  long total = 0, marked = 0, unchanged = 0;
  for (int j = 1; j <= LeadsPerGroup; ++j) {
    const int L = GroupLead(g, j);
    if (LeadCycleReject[L][c] != 0) continue;
    if (r > 0 && LeadCycleReject[L][r] != 0) continue;
    const auto& x = WaveParams[L][c];
    const float mR = r > 0 ? WaveParams[L][r][TcR] : tpr.Tc[L][TcR];
    const float mS = r > 0 ? WaveParams[L][r][TcS] : tpr.Tc[L][TcS];
    ChangeR[L] = ChangeGrade(x[TcR], mR, 4, 8, 12);
    ChangeS[L] = ChangeGrade(x[TcS], mS, 4, 8, 12);
    if (r == 0) {
      const float mV = tpr.Tc[L][TcVVO];
      ChangeVAT[L] = ChangeGrade(x[TcVVO], mV, 0.02f, 0.04f, 0.06f, mV >= 0.02f);
    }
    MeasureTAmplitude(g, L, c);
    const long G = TAmplitude;
    // Without a T amplitude the lead keeps its R and S grades but does not enter the totals.
    if (G == 0) continue;
    long F;
    if (r > 0) {
      F = TReference[L];
      if (F == 0) continue;
    } else {
      // Brings the row's millimetres to the tenths of the signal: T+ 3 and T- 1 give 20.
      F = round((tpr.Tc[L][TcTPlus] - tpr.Tc[L][TcTMinus]) * 10.0);
    }
    TDiff = F - G;
    int t = 0;
    // A reversed T is always negative: 40 to -50 gives -1, 60 to -60 gives -2. With the direction
    // kept, the sign tells growth from loss: 30 to 100 gives 1, 100 to 30 gives -1.
    if ((F > 10 && G < -30) || (F < -10 && G > 30)) t = std::labs(F - G) > 110 ? -2 : -1;
    else if (std::labs(F - G) > 60) t = std::labs(G) < std::labs(F) ? -1 : 1;
    ChangeT[L] = t;
    const int aR = std::abs(ChangeR[L]), aS = std::abs(ChangeS[L]), aT = std::abs(t), aV = std::abs(ChangeVAT[L]);
    const int leadSum = aR + aS + aT + aV;
    // Two grades of 1 sum to 2 and make the lead neither marked nor unchanged.
    if (aR >= 2 || aS >= 2 || aT >= 2 || aV >= 2 || leadSum >= 3) ++marked;
    else if (leadSum < 2) ++unchanged;
    total += leadSum;
  }
  sum = total;
  big = marked;
  small = unchanged;
}

// Returns 1 for unchanged and 0 for changed. In groups of six or more leads all four conditions at
// the end must hold for a change, so doubt favours unchanged.
std::int16_t IsFormUnchanged(int g, int c) {
  long bad = 0, chest = 0, changed = 0, nQ = 0, nA = 0, nD = 0;
  for (int j = 1; j <= LeadsPerGroup; ++j) {
    const int L = GroupLead(g, j);
    FormChange f;
    bool evaluable = QrsPeak[L][c] != 0 && QrsDriftMark[L][c] != 4;
    if (evaluable) {
      CompareCycleForm(L, c, f);
      evaluable = f.sum >= 0;
    }
    if (!evaluable) {
      ++bad;
      // Leads above 6 are the chest leads; one that cannot be evaluated still counts towards the
      // chest condition.
      if (L > 6) ++chest;
      continue;
    }
    nQ += (f.sum > 0) + (f.sum > 2);
    nA += (f.rs > 0) + (f.rs > 2);
    nD += f.qrs > 0;
    const int qa = f.sum + f.rs, td = f.t + f.qrs;
    if (qa >= 3 || (qa > 0 && td > 0) || td >= 4) {
      ++changed;
      if (L > 6) ++chest;
    }
  }
  const long n = LeadsPerGroup;
  const long all = nQ + nA + nD;
  if (n < 6) {
    if (changed > 0 && (changed >= RowLimits[6] || nQ > RowLimits[5] || nA > RowLimits[5] || all > RowLimits[6] ||
                        (all > 0 && bad > 0)))
      return 0;
    return 1;
  }
  const bool chestChanged = chest > 1 || (chest == 1 && n == 6);
  // Leads that cannot be evaluated lower the demand: with 6 leads and 2 of them bad, 2 changed
  // leads exceed 1.6 and suffice.
  const bool enough = changed > 2 || (changed > 1 && changed > 0.6 * n - bad);
  const bool wider = nD > 1 || changed > 0.4 * n - bad;
  const bool strong = nQ > 4 || nA > 4 || all > 6 || (all > 3 && bad > 4);
  return chestChanged && enough && wider && strong ? 0 : 1;
}

void SetReferenceT(int g, int c) {
  for (int j = 1; j <= LeadsPerGroup; ++j) {
    const int L = GroupLead(g, j);
    MeasureTAmplitude(g, L, c);
    TReference[L] = TAmplitude;
  }
}

void CompareWithCycle(int g, int c, int r, I16& sum, I16& big, I16& small) {
  // The stored reference is put back afterwards, so a single comparison does not disturb the
  // averages built by AddReferenceBeat.
  const PerLead<I16> kept = TReference;
  SetReferenceT(g, r);
  CompareWithReference(g, c, r, sum, big, small);
  TReference = kept;
}

bool FormMatches(int g, int c, int r, bool refreshT) {
  I16 sum, big, small;
  if (refreshT) CompareWithCycle(g, c, r, sum, big, small);
  else CompareWithReference(g, c, r, sum, big, small);
  return big <= RowLimits[4] && sum < RowFactors[1];
}

void ClearReferencePair() {
  RunFirst = 0;
  RunSecond = 0;
}

void AddReferenceBeat(int g, int c) {
  if (RunFirst == 0) {
    RunFirst = c;
    SetReferenceT(g, c);
    return;
  }
  // A further beat takes the second place and is averaged in with half the weight: 40, 60 and 80
  // give 50, then 65.
  RunSecond = c;
  for (int j = 1; j <= LeadsPerGroup; ++j) {
    const int L = GroupLead(g, j);
    MeasureTAmplitude(g, L, c);
    if (TAmplitude != 0) TReference[L] = round((TReference[L] + TAmplitude) / 2.0);
  }
}

// One matching beat of the pair is enough; without a first beat the answer is false.
bool MatchesReferencePair(int g, int c) {
  return RunFirst != 0 && (FormMatches(g, c, RunFirst) || (RunSecond != 0 && FormMatches(g, c, RunSecond)));
}

} // namespace q12e
