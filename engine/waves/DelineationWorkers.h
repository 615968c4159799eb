// The delineation workers of stage 3: the four routines that find the wave
// points of one lead cycle from the delineation context (DelinContext) and
// the polyline of CheckLeadQuality, the QRS-width split of the cycles after
// each pass and the averaged complexes after the last one. The stage-3
// driver (DelineateWaves) calls them in this order per lead cycle:
//   CheckLeadQuality(lead, cycle, -1), DelineateQRS, DelineatePWave,
//   CheckLeadQuality(lead, cycle, +1), DelineateQRSEnd, DelineateWaveEnds,
// skipping the rest of the lead cycle as soon as LeadCycleReject[lead][cycle]
// is not 0; the stage-4 measurement of the averaged complexes calls them
// again on cycle 0. All of them work on the analysis state only.
//
// The counter is one vertex counter of the caller per lead cycle (0 before
// DelineateQRS): each worker leaves the polyline vertex at which it stopped
// there and the next continues from it; the driver does not read it.
#pragma once

#include "engine/state/StateBase.h"

namespace q12e {

// The left part of the QRS complex: Points 6 to 11, Codes 2, 3 and 6,
// Heights[9], DelinContext.QrsFlag[lead]; may reject the lead cycle
// (LeadCycleReject[lead][cycle] := 1).
void DelineateQRS(I16& counter, int lead, int cycle);

// The P wave, from the vertex DelineateQRS left: Points 1 to 11, Params 1 to
// 3, 17, 24 and 25, Codes 1 to 3 and 7, Heights 1 to 11, WaveSign; may move
// the isoline of DelinContext; calls SearchPWaves (PWaveSearch.h) at most once
// and CheckNotchedPWave (NotchedPWave.h); may reject the lead cycle.
void DelineatePWave(int group, int lead, int cycle, I16& counter);

// The end of the QRS complex and the ST segment: Points 5 to 13, Params 2,
// Codes 2, 3, 4, 6 and 14, DelinContext.PaceInfo and PaceFlag; may reject
// the lead cycle.
void DelineateQRSEnd(I16& counter, int lead, int cycle);

// The T wave and the cycle end: Points 6 to 20, Params 4 to 14, 18 to 20, 22,
// 23 and 26 to 30, Codes 2 to 6, 12 and 14, DelinContext.EndValue and
// EndPolarity, TSlope[lead][cycle]; may move IsoRight, IsoRightEnd and the
// isoline; calls SearchSecondPWave (SecondPWaveSearch.h) once; may reject the
// lead cycle.
void DelineateWaveEnds(I16& counter, int group, int lead, int cycle);

// After each pass when MeanRR[1] > 90 (CycleKindCode is 0 on entry): the
// kind of wide complex dominating a group in CycleKindCode, its cycles in
// CycleShapeCode; may change CycleFormMatch and CycleMark, give rejected
// cycles back (LeadCycleReject, QrsDriftMark := 0) and then lower
// DelineationPass from 2 to 1, which makes the driver run pass 2 once more.
void SplitCyclesByQRSWidth();

// After the last pass: the 200-sample averaged complex of every lead over the
// cycles of the dominant form (AveragedComplex, AverageExcluded) and
// LeadCycleReject[lead][0] := 1 for a lead without any used cycle.
void BuildAveragedComplex();

// The workers the stage-3 driver calls: the routines above. A test of the
// driver may put its own in place for the time it runs (and must restore
// them); nothing else changes them.
struct TDelineationWorkerSet {
  void (*delineateQRS)(I16& counter, int lead, int cycle) = DelineateQRS;
  void (*delineatePWave)(int group, int lead, int cycle, I16& counter) = DelineatePWave;
  void (*delineateQRSEnd)(I16& counter, int lead, int cycle) = DelineateQRSEnd;
  void (*delineateWaveEnds)(I16& counter, int group, int lead, int cycle) = DelineateWaveEnds;
  void (*splitCyclesByQRSWidth)() = SplitCyclesByQRSWidth;
  void (*buildAveragedComplex)() = BuildAveragedComplex;
};
extern TDelineationWorkerSet DelineationWorkers;

} // namespace q12e
