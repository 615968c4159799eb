// Small rules that the ectopic-beat and episode steps share: the pause
// before an escape beat, the fibrillation findings, the split (bundle-branch
// like) QRS pattern of a lead cycle and the notched complexes of a cycle.
#pragma once

#include "engine/qrs/Stage1Support.h"
#include "engine/rhythm/PauseClassification.h"
#include "engine/state/LayoutState.h"
#include "engine/state/RecordState.h"
#include "engine/state/Stage1State.h"
#include "engine/state/Stage2State.h"
#include "engine/state/Stage3State.h"
#include "engine/state/Stage4State.h"

namespace q12e {

// Interval ending at cycle c of group g, in samples.
inline long Rr(int g, int c) { return CycleRR(g, c); }

// The cycle follows a long pause: not the first cycle, its predecessor
// usable, the interval longer than 1.2 normal intervals (1.7 for cycle 2).
inline bool AfterLongPause(int g, int c) {
  if (c <= 1 || CycleMark[g][c - 1] == 3) return false;
  const float n = GlobalMeanRR, rr = static_cast<float>(Rr(g, c));
  return rr > 1.2f * n && (c >= 3 || rr > 1.7f * n);
}

// The escape code of a pause: 4 beyond 1.85 group intervals, else 2.
inline int EscapeCode(int g, int c) { return Rr(g, c) > 1.85f * MeanRR[g] ? 4 : 2; }

// A beat after a long pause: `code` into column `column` of Tp0, and the
// pause classified (ClassifyPause; its counter is not used).
inline void MarkEscape(int g, int c, int column, int code) {
  tpr.Tp0[column] = code;
  I16 counter = 0;
  ClassifyPause(g, c, false, counter);
}

// Flutter or fibrillation was found (rhythm findings 3, 9, 12, 13).
inline bool InFibrillation() {
  return RhythmFlags[3] != 0 || RhythmFlags[9] != 0 || RhythmFlags[12] != 0 || RhythmFlags[13] != 0;
}

// A ventricular premature beat (classes 4 and 10).
inline bool IsVentricularPremature(int cls) { return cls == 4 || cls == 10; }

// The lead cycle shows a split or double-peaked QRS with a small second S:
// form code 6 = 6, or code 6 = 5 with the second R close to the first, or a
// late intrinsicoid deflection with a long R-S; `strict` adds an R above
// 1.8 mm and an intrinsicoid deflection above 0.04 s.
inline bool SplitPattern(int L, int c, bool strict) {
  const auto& p = WaveParams[L][c];
  const int code6 = WaveCodes[L][c][6];
  const bool split = code6 == 6 || (code6 == 5 && p[TcR1] - 8 < p[TcR2]) ||
                     (p[TcVVO] > tpr.Tc[L][TcVVO] + 0.04f && p[TcRMinusS] > 0.1f);
  if (!split || !(p[TcS2] < p[TcR] / 2)) return false;
  return !strict || (p[TcR] > 1.8f && p[TcVVO] > 0.04f);
}

// Leads of the group usable in the cycle whose QRS is notched (form code 2 = 2).
inline int NotchedLeads(int g, int c) {
  int n = 0;
  for (int j = 1; j <= LeadsPerGroup; ++j) {
    const int L = GroupLead(g, j);
    if (LeadCycleReject[L][c] == 0 && WaveCodes[L][c][2] == 2) ++n;
  }
  return n;
}

} // namespace q12e
