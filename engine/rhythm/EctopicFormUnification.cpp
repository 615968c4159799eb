// One ectopic morphology for the record: the dominant pattern class among 7,
// 8, 9 and 11; pattern-classed beats in the minority that match a plain
// ventricular (class 4 or 6) or an aberrant beat (class 5) go back to that
// class; the dominant class spreads to the other ectopic beats that match
// its first two beats.
#include "core/Glob.h"
#include "engine/rhythm/CycleComparison.h"
#include "engine/rhythm/EctopicSupport.h"

namespace q12e {

namespace {

bool PatternClass(int cls) { return cls == 7 || cls == 8 || cls == 9 || cls == 11; }

// Pattern-classed beats that match a beat of the reference classes take the
// class `to` (through the transient mark `mark`). The references' own T is
// measured for each comparison.
void BackTo(int to, int mark, bool (*reference)(int), int dominant, long& best) {
  for (int g = 1; g <= GroupCount; ++g) {
    for (int c = 1; c <= Cikl[g]; ++c) {
      const int cls = CycleMark[g][c];
      if (!PatternClass(cls)) continue;
      long minSum = 1000;
      for (int r = 1; r <= Cikl[g]; ++r) {
        if (!reference(CycleMark[g][r])) continue;
        I16 sum, big, small;
        CompareWithCycle(g, c, r, sum, big, small);
        if (big <= RowLimits[4] && sum < minSum) minSum = sum;
      }
      if (minSum < RowFactors[1]) {
        CycleMark[g][c] = mark;
        if (cls == dominant) --best;
      }
    }
    for (int c = 1; c <= Cikl[g]; ++c)
      if (CycleMark[g][c] == mark) CycleMark[g][c] = to;
  }
}

} // namespace

void UnifyEctopicForms() {
  long count[12] = {};
  for (int g = 1; g <= GroupCount; ++g)
    for (int c = 1; c <= Cikl[g]; ++c) {
      const int cls = CycleMark[g][c] == 10 ? 4 : static_cast<int>(CycleMark[g][c]);
      if (cls <= 11) ++count[cls];
    }
  int dominant = 0;
  long best = 0;
  for (int k : {7, 8, 9, 11})
    if (count[k] > 0 && count[k] >= best) {
      best = count[k];
      dominant = k;
    }
  if (best > 0 && best < count[4] + count[6])
    BackTo(
        4, 40, [](int cls) { return cls == 4 || cls == 6; }, dominant, best);
  if (best > 0 && best < count[5])
    BackTo(
        5, 50, [](int cls) { return cls == 5; }, dominant, best);
  if (best <= 1) return;

  for (int g = 1; g <= GroupCount; ++g) {
    ClearReferencePair();
    for (int c = 1; c <= Cikl[g] - 1 && RunSecond == 0; ++c)
      if (CycleMark[g][c] == dominant && !(c == 1 && Rr(g, 1) < 61)) AddReferenceBeat(g, c);
    for (int c = 1; c <= Cikl[g]; ++c) {
      const int cls = CycleMark[g][c];
      if (cls >= 4 && cls != dominant && MatchesReferencePair(g, c)) CycleMark[g][c] = dominant;
    }
  }
}

} // namespace q12e
