// Stage 3: the driver of the wave delineation (its two passes over the cycles,
// the pass control and the final checks).
#include "engine/waves/DelineateWaves.h"

#include "engine/state/BeatState.h"
#include "engine/state/LayoutState.h"
#include "engine/state/Stage1State.h"
#include "engine/state/Stage2State.h"
#include "engine/state/Stage3State.h"
#include "engine/waves/CycleFormComparison.h"
#include "engine/waves/CycleLoop.h"
#include "engine/waves/CycleSelection.h"
#include "engine/waves/DelineationSupport.h"
#include "engine/waves/DelineationWorkers.h"
#include "engine/waves/DominantForm.h"
#include "engine/waves/LeadReferenceParams.h"
#include "engine/waves/PWaveGrouping.h"

namespace q12e {

TDelineationWorkerSet DelineationWorkers;

namespace {

// Once per run, before pass 1. The wide-complex kind and class, the P-search
// values and levels are cleared as well: they belong to this ECG (a lead
// cycle never delineated holds 0, and the first dominant-form selection sees
// no class).
void ClearRun() {
  for (int g = 1; g <= GroupCount; ++g)
    for (int c = 1; c <= MaxCycles; ++c) {
      GroupPoint1[g][c] = 0;
      GroupPoint5[g][c] = 0;
      CycleRefPoint[g][c] = 0;
      GroupPoint6[g][c] = 0;
      GroupPoint13[g][c] = 0;
      GroupPoint15[g][c] = 0;
      GroupPoint18[g][c] = 0;
      GroupPoint20[g][c] = 0;
      CycleFormMatch[g][c] = 0;
      GroupPFlag1[g][c] = 0;
      GroupPFlag2[g][c] = 0;
    }
  plat::zeroFill(AverageExcluded);
  plat::zeroFill(WavePoints);
  DominantPointOffset = 0;
  PreRefWindow = 0;
  for (int l = 1; l <= MaxLeads; ++l) {
    for (int p = 1; p <= 30; ++p) WaveParams[l][0][p] = 0;
    LeadCycleReject[l][0] = 0;
  }
  CycleKindCode = 0;
  plat::zeroFill(CycleShapeCode);
  plat::zeroFill(CyclePSearchValue);
  plat::zeroFill(CyclePSearchLevel);
}

// At the start of each pass.
void ClearPass() {
  for (int l = 1; l <= MaxLeads; ++l)
    for (int c = 1; c <= MaxCycles; ++c) {
      for (int p = 1; p <= 30; ++p) WaveParams[l][c][p] = 0;
      for (int k = 1; k <= 15; ++k) WaveCodes[l][c][k] = 0;
      LeadCycleReject[l][c] = 0;
      CycleEndValue[l][c] = 0;
      CycleSecondPPoint1[l][c] = 0;
      CycleSecondPSize[l][c] = 0;
      CycleSecondPPoint2[l][c] = 0;
      CyclePSearchPoint[l][c] = 0;
      CycleEndPolarity[l][c] = 0;
      TSlope[l][c] = 0;
    }
  for (int g = 1; g <= GroupCount; ++g)
    for (int c = 1; c <= MaxCycles; ++c) GroupSecondP[g][c] = 0;
}

// The offsets of the group points from the reference point on the
// representative cycle of each group (the last group's remain), and the T
// end before cycle 1 for the next pass.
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
      if (rc > 0) offset = CycleRefPoint[g][rc] - table[g][rc];
    }
    if (RefOffset1 > 0 && X6[g][1] > 0) {
      long p = X6[g][1] - RefOffset1;
      if (p > 10) p -= 10;
      if (p > 0) {
        CycleTEnd[g][0] = static_cast<std::int32_t>(p);
        if (CycleRefPoint[g][1] == 0) CycleRefPoint[g][1] = X6[g][1];
      }
    }
  }
}

// After pass 1: a lead that kept fewer than 5 x F delineated cycles gets the
// doubled isoline angle limits.
void RelaxSparseLeads() {
  for (int g = 1; g <= GroupCount; ++g)
    for (int k = 1; k <= LeadsPerGroup; ++k) {
      const int l = LeadRank[g][k];
      int kept = 0;
      for (int c = 1; c <= Cikl[g]; ++c)
        if (LeadCycleReject[l][c] == 0) ++kept;
      if (kept < 5.0 * RecordUnits) ApproxFactor[l] = 2;
    }
}

// After the last pass: every group keeps delineated cycles with a T end
// (their mean distance from the reference point to the T end becomes
// RefOffset18 when no T offsets were learnt), and the leads II and V2..V6
// keep at least 2 x F delineated cycles. False when the stage stops.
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
    if (RefOffset18 == 0 && RefOffset20 == 0)
      RefOffset18 = -q12e::round(static_cast<double>(sum) / static_cast<double>(count));
  }
  for (int g = 1; g <= GroupCount; ++g)
    for (int k = 1; k <= LeadsPerGroup; ++k) {
      const int l = LeadRank[g][k];
      int kept = 0;
      for (int c = 1; c <= Cikl[g]; ++c)
        if (LeadCycleReject[l][c] == 0) ++kept;
      const bool reported = l == 2 || (l >= 8 && l <= 12);
      if (kept < 2.0 * RecordUnits && reported && ReportTooFewNormalComplexesInLead(l)) return false;
    }
  return true;
}

void SetPreRefWindow() {
  PreRefWindow = RefOffset1 > 0 ? RefOffset1 + 15 : 65;
  if (RefOffset18 < 0 && -RefOffset18 > 200 - PreRefWindow) PreRefWindow = 200 + RefOffset18;
}

} // namespace

void DelineateWaves() {
  ErrorFlag = 0;
  RemeasureMode = 0;
  RefOffset1 = RefOffset13 = RefOffset15 = RefOffset18 = RefOffset20 = 0;
  for (int l = 1; l <= MaxLeads; ++l) ApproxFactor[l] = 1;
  ClearRun();
  // The QRS-width split may give rejected cycles back in pass 2 and ask for
  // that pass once more; it is granted once.
  bool repeated = false;
  DelineationPass = 1;
  for (;;) {
    ClearPass();
    DelineateCycles(DelineationPass);
    if (!SelectDominantForms()) return;
    CycleKindCode = 0;
    const int pass = DelineationPass;
    if (MeanRR[1] > 90) DelineationWorkers.splitCyclesByQRSWidth();
    if (pass == 2 && DelineationPass == 1) {
      if (repeated)
        DelineationPass = 2;
      else
        repeated = true;
    }
    ComputeLeadReferenceParams();
    GroupPWaves();
    LearnOffsets();
    if (DelineationPass == 2) break;
    RelaxSparseLeads();
    DelineationPass = 2;
  }
  if (!FinalChecks()) return;
  SetPreRefWindow();
  DelineationWorkers.buildAveragedComplex();
  if (CycleKindCode == 0 && LeadsPerGroup <= 4) MarkFormChangedCycles();
}

} // namespace q12e
