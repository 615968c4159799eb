// Stage 3: the driver of the wave delineation and its two passes over the
// cycles.
#include "engine/waves/DelineateWaves.h"

#include <algorithm>

#include "engine/state/LayoutState.h"
#include "engine/state/Stage1State.h"
#include "engine/state/Stage2State.h"
#include "engine/state/Stage3State.h"
#include "engine/waves/CycleFormComparison.h"
#include "engine/waves/CycleLoop.h"
#include "engine/waves/DelineationWorkers.h"
#include "engine/waves/DominantForm.h"
#include "engine/waves/LeadReferenceParams.h"
#include "engine/waves/PWaveGrouping.h"
#include "engine/waves/PassControl.h"

namespace q12e {

TDelineationWorkerSet DelineationWorkers;

namespace {

// Once per run, before pass 1. The wide-complex kind and class, the P-search
// values and levels are cleared as well: they belong to this ECG (a lead
// cycle never delineated holds 0, and the first dominant-form selection sees
// no class).
void ClearRun() {
  for (int g = 1; g <= GroupCount; ++g) {
    plat::zeroFill(GroupPoint1[g]);
    plat::zeroFill(GroupPoint5[g]);
    plat::zeroFill(CycleRefPoint[g]);
    plat::zeroFill(GroupPoint6[g]);
    plat::zeroFill(GroupPoint13[g]);
    plat::zeroFill(GroupPoint15[g]);
    plat::zeroFill(GroupPoint18[g]);
    plat::zeroFill(GroupPoint20[g]);
    plat::zeroFill(CycleFormMatch[g]);
    plat::zeroFill(GroupPFlag1[g]);
    plat::zeroFill(GroupPFlag2[g]);
  }
  plat::zeroFill(AverageExcluded);
  plat::zeroFill(WavePoints);
  DominantPointOffset = 0;
  PreRefWindow = 0;
  for (int l = 1; l <= MaxLeads; ++l) {
    plat::zeroFill(WaveParams[l][0]);
    LeadCycleReject[l][0] = 0;
  }
  CycleKindCode = 0;
  plat::zeroFill(CycleShapeCode);
  plat::zeroFill(CyclePSearchValue);
  plat::zeroFill(CyclePSearchLevel);
}

// At the start of each pass: the values of every lead cycle (the lead
// references in cycle slot 0 stay).
void ClearPass() {
  for (int l = 1; l <= MaxLeads; ++l) {
    for (int c = 1; c <= MaxCycles; ++c) plat::zeroFill(WaveParams[l][c]);
    std::fill(LeadCycleReject[l].begin() + 1, LeadCycleReject[l].end(), plat::U8{});
    std::fill(TSlope[l].begin() + 1, TSlope[l].end(), 0.0f);
  }
  plat::zeroFill(WaveCodes);
  plat::zeroFill(CycleEndValue);
  plat::zeroFill(CycleSecondPPoint1);
  plat::zeroFill(CycleSecondPSize);
  plat::zeroFill(CycleSecondPPoint2);
  plat::zeroFill(CyclePSearchPoint);
  plat::zeroFill(CycleEndPolarity);
  for (int g = 1; g <= GroupCount; ++g) plat::zeroFill(GroupSecondP[g]);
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
      if (repeated) DelineationPass = 2;
      else repeated = true;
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
