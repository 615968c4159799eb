/*
 * Carries timing learnt in one pass into the next and checks that enough cycles survived. The
 * steps share the RefOffset values: LearnOffsets sets them from representative cycles, FinalChecks
 * fills in the T offset if none was learnt, and SetPreRefWindow derives the window from them, so
 * it needs them up to date.
 */
#include "engine/waves/PassControl.h"

#include "engine/state/LayoutState.h"
#include "engine/state/Stage1State.h"
#include "engine/state/Stage2State.h"
#include "engine/state/Stage3State.h"
#include "engine/waves/CycleSelection.h"
#include "engine/waves/DelineationSupport.h"

namespace q12e {

namespace {

// The cycles of group g in which lead l is delineated (LeadCycleReject 0; the
// cycles the loop skipped for CycleMark 3 keep that from the pass clear).
int DelineatedCycles(int g, int l) {
  int kept = 0;
  for (int c = 1; c <= Cikl[g]; ++c)
    if (LeadCycleReject[l][c] == 0) ++kept;
  return kept;
}

} // namespace

void LearnOffsets() {
  const struct {
    int point;
    I16& offset;
    GroupCycleTable<std::int32_t>& table;
  } learnt[] = {{1, RefOffset1, GroupPoint1},
                {13, RefOffset13, GroupPoint13},
                {15, RefOffset15, GroupPoint15},
                {18, RefOffset18, GroupPoint18},
                {20, RefOffset20, GroupPoint20}};
  for (int g = 1; g <= GroupCount; ++g) {
    for (const auto& [point, offset, table] : learnt) {
      const int rc = static_cast<int>(SelectRefCycle(g, point));
      // Offsets are reference minus point, so points before the reference are positive: reference
      // 500 with point 1 at 440 gives 60, with point 18 at 560 gives -60.
      if (rc > 0) offset = CycleRefPoint[g][rc] - table[g][rc];
    }
    if (RefOffset1 > 0 && X6[g][1] > 0) {
      long p = X6[g][1] - RefOffset1;
      // With X6 at 90 and an offset of 60, p is 30 and becomes 20; a p of 8 stays 8.
      if (p > 10) p -= 10;
      if (p > 0) {
        CycleTEnd[g][0] = static_cast<std::int32_t>(p);
        if (CycleRefPoint[g][1] == 0) CycleRefPoint[g][1] = X6[g][1];
      }
    }
  }
}

void RelaxSparseLeads() {
  for (int g = 1; g <= GroupCount; ++g)
    for (int k = 1; k <= LeadsPerGroup; ++k) {
      const int l = LeadRank[g][k];
      if (DelineatedCycles(g, l) < 5.0 * RecordUnits) ApproxFactor[l] = 2;
    }
}

bool FinalChecks() {
  for (int g = 1; g <= GroupCount; ++g) {
    long long sum = 0, otherSum = 0;
    long count = 0, otherCount = 0;
    for (int c = 1; c <= Cikl[g]; ++c) {
      if (CycleRefPoint[g][c] <= 0 || CycleMark[g][c] != 0) continue;
      const long distance = CycleTEnd[g][c] - CycleRefPoint[g][c];
      if (CycleShapeCode[g][c] == 0) {
        sum += distance;
        ++count;
      } else {
        otherSum += distance;
        ++otherCount;
      }
    }
    if (count == 0 && otherCount > 0) {
      sum = otherSum;
      count = otherCount;
    }
    if (count == 0) {
      if (ReportTooFewNormalComplexes()) return false;
      continue;  // a calibration recording goes on; the offset is not taken from nothing
    }
    // The mean is negated to match the learnt offsets: 160 samples give -160. Once this is
    // nonzero, later groups are still checked but no longer change it.
    if (RefOffset18 == 0 && RefOffset20 == 0)
      RefOffset18 = -q12e::round(static_cast<double>(sum) / static_cast<double>(count));
  }
  for (int g = 1; g <= GroupCount; ++g)
    for (int k = 1; k <= LeadsPerGroup; ++k) {
      const int l = LeadRank[g][k];
      const bool reported = l == 2 || (l >= 8 && l <= 12);
      if (reported && DelineatedCycles(g, l) < 2.0 * RecordUnits && ReportTooFewNormalComplexesInLead(l)) return false;
    }
  return true;
}

void SetPreRefWindow() {
  PreRefWindow = RefOffset1 > 0 ? RefOffset1 + 15 : 65;
  // Keeps the window plus the T distance within 200: offsets 50 and -160 give 65 first, then 160 >
  // 135 cuts it to 40.
  if (RefOffset18 < 0 && -RefOffset18 > 200 - PreRefWindow) PreRefWindow = 200 + RefOffset18;
}

} // namespace q12e
