// Classification of the ventricular premature beats (class 4): premature
// beats keep class 4; others get their QRS-pattern class (7 right-chest, 8
// left-lateral, 9 notched or with their own P rhythm), the class of the PQ
// before them (10 short or none, 11 usual), or class 0 when their form is
// unchanged; an escape beat after a long pause sets Tp0[Tp0VyskZh]. The record then
// keeps one dominant pattern class.
#include "core/Glob.h"
#include "engine/rhythm/EctopicSupport.h"
#include "engine/rhythm/RhythmAnalysis.h"

namespace q12e {

namespace {

bool Agree(long a, long b) { return a > 0.93f * b && b > 0.93f * a; }

// The P waves keep their own rhythm through the beat: the P-P intervals
// before it agree, and so do those around it.
bool OwnPRhythm(int g, int c) {
  const bool before = c <= 2 || Agree(PPInterval[g][c - 1], PPInterval[g][c - 2]);
  const bool around = c == 1 || c == Cikl[g] || Agree(PPInterval[g][c], PPInterval[g][c - 1]);
  return before && around;
}

// The treatment of one class-4 cycle; the cycle's new class.
int ClassifyBeat(int g, int c, long count4) {
  const float n = GlobalMeanRR;
  const float before = static_cast<float>(Rr(g, c)), after = static_cast<float>(Rr(g, c + 1));
  const float pq = Dpq[g][c];
  const bool early =
      c >= 2 && before < 0.9f * n &&
      (after > 1.08f * n || before < 0.8f * n || (c < Cikl[g] - 1 && after < 0.92f * n && Rr(g, c + 2) > 1.05f * n));
  const bool irregular = (c < Cikl[g] && after < 0.8f * n) || after > 1.15f * n || before < 0.85f * after;
  if (early || irregular) {
    if (n - before > 20) return 4;
    const int q = NotchedLeads(g, c);
    if (!(q >= RowLimits[5] || (q > RowLimits[2] && pq < dpq0 - 0.07f) || (q >= RowLimits[4] && HeartRate > 150)))
      return 4;
  }
  if (MigClass[g][c] >= 2 || (MigClass[g][c] == 1 && LeadsPerGroup > 4)) return 4;
  if (AfterLongPause(g, c)) {
    tpr.Tp0[Tp0VyskZh] = EscapeCode(g, c);
    return 4;
  }

  int right = 0, left = 0;
  for (int j = 1; j <= LeadsPerGroup; ++j) {
    const int L = GroupLead(g, j);
    if (LeadCycleReject[L][c] != 0 || !SplitPattern(L, c, true)) continue;
    if (L == 7 || L == 8) ++right;
    if (L == 1 || L == 5 || L == 11 || L == 12) ++left;
  }
  const int q = NotchedLeads(g, c);
  if ((q >= RowLimits[4] || (q >= RowLimits[2] && pq < dpq0 - 0.01f && pq < 0.125f)) && OwnPRhythm(g, c)) return 9;

  int cls = 4;
  if (q >= RowLimits[2] && count4 > 0) return 9;
  if (q >= RowLimits[4] && HeartRate > 150 && dpq0 == 0) return 9;
  if (before < 0.93f * after || (before < 1.03f * n && after > 1.1f * before)) return 4;
  if (right > RowLimits[2] && right > left) cls = 7;
  else if (left > RowLimits[2] && left > right) cls = 8;

  const bool shortPQ = pq < dpq0 - 0.025f;
  if (cls == 7 || cls == 8) return shortPQ ? 10 : cls;
  if (FormUnchanged[g][c] == 1) return 0;
  return shortPQ ? 10 : 11;
}

} // namespace

void ClassifyVentricularBeats() {
  long count4 = 0;
  for (int g = 1; g <= GroupCount; ++g)
    for (int c = 1; c <= Cikl[g]; ++c) count4 += CycleShapeCode[g][c] == 4;

  for (int g = 1; g <= GroupCount; ++g)
    for (int c = 1; c <= Cikl[g]; ++c)
      if (CycleMark[g][c] == 4) CycleMark[g][c] = ClassifyBeat(g, c, count4);

  // One dominant pattern class for the record.
  MarkedAny = 0;
  long m[11] = {};
  for (int g = 1; g <= GroupCount; ++g)
    for (int c = 1; c <= Cikl[g]; ++c) {
      const int cls = CycleMark[g][c];
      if (cls == 4) MarkedAny = 2;
      if (cls >= 7 && cls <= 10) ++m[cls];
    }
  const int kinds = (m[7] > 0) + (m[8] > 0) + (m[9] > 0) + (m[10] > 0);
  auto exceedsOthers = [&](int k) {
    for (int o = 7; o <= 10; ++o)
      if (o != k && m[k] <= m[o]) return false;
    return true;
  };
  int dominant = 0;
  if (kinds < 2) {
    if (m[9] > 0) dominant = 9;
  } else {
    if (exceedsOthers(7)) dominant = 7;
    else if (exceedsOthers(8)) dominant = 8;
    else if (exceedsOthers(9)) dominant = 9;
    else dominant = m[9] == 0 ? 0 : 9;
    for (int g = 1; g <= GroupCount; ++g)
      for (int c = 1; c <= Cikl[g]; ++c) {
        const int cls = CycleMark[g][c];
        if (cls < 7 || cls > 10) continue;
        if (dominant == 0) {
          if (cls != 10) CycleMark[g][c] = 4;
        } else {
          CycleMark[g][c] = dominant;
        }
      }
  }
  if (dominant == 9 && MarkedAny == 2) {
    for (int g = 1; g <= GroupCount; ++g)
      for (int c = 2; c <= Cikl[g]; ++c)
        if (CycleMark[g][c] == 4 && Rr(g, c) > GlobalMeanRR + 250 * dpq0 && NotchedLeads(g, c) > RowLimits[2])
          CycleMark[g][c] = 9;
  }
  MarkedAny = 0;
  for (int g = 1; g <= GroupCount; ++g)
    for (int c = 1; c <= Cikl[g]; ++c)
      if (IsVentricularPremature(CycleMark[g][c])) MarkedAny = 2;
}

} // namespace q12e
