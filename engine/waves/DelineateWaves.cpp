// Stage 3: the driver of the wave delineation and its two passes over the
// cycles.
#include "engine/waves/DelineateWaves.h"

#include "engine/state/LayoutState.h"
#include "engine/state/Stage1State.h"
#include "engine/state/Stage2State.h"
#include "engine/state/Stage3State.h"
#include "engine/waves/CycleFormComparison.h"
#include "engine/waves/CycleLoop.h"
#include "engine/waves/DelineationWorkers.h"
#include "engine/waves/DominantForm.h"
#include "engine/waves/LeadReferenceParams.h"
#include "engine/waves/PassControl.h"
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
