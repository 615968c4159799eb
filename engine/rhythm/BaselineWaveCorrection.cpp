/*
 * Takes out of each lead's measured amplitudes the part that waves or tremor on the baseline could
 * explain. CorrectLead first forms a margin in millimetres, then shifts ST, Q and T by it, and
 * last derives the form codes from the corrected values. The rows are changed in place, so a
 * second run would correct them again.
 */
#include "engine/rhythm/BaselineWaveCorrection.h"

#include <algorithm>
#include <cmath>

#include "core/Glob.h"
#include "engine/qrs/Stage1Support.h"
#include "engine/rhythm/TWaveForm.h"
#include "engine/state/LayoutState.h"
#include "engine/state/RecordState.h"
#include "engine/state/Stage1State.h"
#include "engine/state/Stage2State.h"
#include "engine/state/Stage3State.h"
#include "engine/state/Stage4State.h"

namespace q12e {

namespace {

// value moved towards target by at most margin.
float Towards(float value, float target, float margin) {
  // Landing on the target prevents overshoot: 2.0 towards 1.2 gives 1.5 with a margin of 0.5, but
  // 1.2 with a margin of 1.
  if (std::fabs(target - value) <= margin) return target;
  return target > value ? value + margin : value - margin;
}

float MeanOfNormalCycles(int g, int l, int k) {
  double sum = 0;
  int n = 0;
  for (int c = 1; c <= Cikl[g]; ++c)
    if (CycleMark[g][c] < 2 && CycleShapeCode[g][c] == 0 && CycleRefPoint[g][c] > 0 && LeadCycleReject[l][c] == 0) {
      sum += WaveParams[l][c][k];
      ++n;
    }
  // Without a usable cycle the mean is 0, so the caller then moves the amplitude towards 0.
  return n > 0 ? static_cast<float>(sum / n) : 0.0f;
}

void CorrectLead(int g, int l) {
  auto& tc = tpr.Tc[l];
  auto& tp = tpr.Tp[l];
  const float h = static_cast<float>(AtrialWaveAmpMax) / 50;
  float f = 0;
  if (RhythmFlags[9] != 0 || RhythmFlags[12] != 0 || RhythmFlags[13] != 0 || RhythmFlags[14] != 0) {
    f = tc[TcA_fib];
    // The measured wave amplitude counts in full only with flag 12 or 13, otherwise by half.
    if (RhythmFlags[12] == 0 && RhythmFlags[13] == 0) f /= 2;
    f = std::max(f, static_cast<float>(AtrialWaveAmp[l]) / 10);
    if (h > 0.5f) f = std::max(f, tc[TcP]);
  }
  f = std::max(f, tc[TcTrem] / 2);
  if (f <= 0.1f) {
    if (tp[TpT] == 4 && tc[TcTMinus] < 1.0f && h > 0.5f) {
      tc[TcTMinus] = std::max(tc[TcTMinus] - h, 0.0f);
      tp[TpT] = tc[TcTPlus] <= 0.8f ? 7 : 2;
    }
  } else {
    const float st = tc[TcST];
    // The sign is kept and zero is not crossed: with a margin of 0.5, -1.5 becomes -1.0 and 0.4
    // becomes 0.
    tc[TcST] = f < std::fabs(st) ? (st > 0 ? st - f : st + f) : 0.0f;
    tc[TcQ] = Towards(tc[TcQ], MeanOfNormalCycles(g, l, TcQ), f);
    tc[TcTMinus] = Towards(tc[TcTMinus], MeanOfNormalCycles(g, l, TcTMinus), f);
    const float r = tc[TcR];
    if (r <= tc[TcTPlus]) tc[TcTPlus] = std::max(tc[TcTPlus] - f, r / 2);
    const float tPlus = tc[TcTPlus], tMinus = tc[TcTMinus];
    int code;
    // The first match wins, so two-phase comes before the one-sided codes. T+ 3 with T- 0.7 fails
    // both parts (0.7 is below 0.75 and below 0.9) and gets 2, while T+ 0.7 with T- 0.7 gets 4.
    if ((tPlus >= 0.6f && tMinus >= 0.6f && tMinus > tPlus / 4) || (tPlus >= 0.9f && tMinus >= 0.9f)) code = 4;
    else if (tPlus > 0.8f) code = 2;
    else if (tMinus > 2.0f) code = 3;
    else if (tMinus > tPlus && tMinus > 0.3f) code = 10;
    else code = 7;
    if (code == 2 && tPlus < 1.4f) {
      const bool lateral = l == 1 || l == 5 || l == 11 || l == 12;
      code = TOverRCode(l, tPlus, tMinus, r, lateral ? 12.0f : 10.0f);
    }
    tp[TpT] = code;
  }
  if (tc[TcR] > 7.0f && tc[TcVVO] > 0.04f) return;
  // Code 5 needs both R peaks to reach 1.8 times the margin: with 0.5, a peak below 0.9 drops it.
  if (tp[TpRS] == 5 && (1.8f * f > tc[TcR1] || 1.8f * f > tc[TcR2])) tp[TpRS] = 0;
  if (tp[TpRS] == 6 && f > 0.4f) tp[TpRS] = 0;
}

} // namespace

void CorrectForBaselineWaves() {
  for (int g = 1; g <= GroupCount; ++g)
    for (int j = 1; j <= LeadsPerGroup; ++j) CorrectLead(g, GroupLead(g, j));
}

} // namespace q12e
