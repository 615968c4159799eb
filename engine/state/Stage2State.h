// Analysis state, group "stage2": cardio-cycles. The reduced point signal,
// T ends and QT of the group cycles, the QT norms, and the atrial-wave
// detectors' tables and measures.
#pragma once

#include "engine/state/StateBase.h"

namespace q12e {

// Reduced point signal built by stage 2 (-32000 = no point).
extern SampleBuffer SparseSignal;

// End of T of the group cycle; [g][0] = estimated T end before cycle 1.
extern GroupCycleSlots<std::int32_t> CycleTEnd;

// QT = T end - X6 of the group cycle.
extern GroupCycleTable<I16> CycleQT;

// Weighted mean T position of the cycle from cycle formation.
extern GroupCycleTable<I16> CycleTMeasure;

// Mean amplitude of the lead's regular atrial (flutter) waves (0 = none).
extern PerLead<I16> AtrialWaveAmp;

// A mark of the lead set by cycle formation (> 0 = marked); no stage writes
// it yet, so it stays 0; the series counts it.
extern PerLead<I16> Stage2LeadMark;

// Medoid QT of the usable cycles (0 = none).
extern I16 MedianQT;

// QT bounds for the heart rate, samples.
extern I16 QtNormLow;
extern I16 QtNormHigh;

// QTc norm (s, 0.22..0.50) for the rate, age and sex.
extern float QtcNorm;

// QT norm in samples; once the measurement stage has measured the record
// QT, that QT (250 x QTWork) when it is above 0.
extern I16 QtNormLimit;

// Copy of QtNormLimit taken by the atrial analysis.
extern I16 QtNormLimitCopy;

// Summed and largest accepted atrial-wave amplitude, and the rate per minute
// of the run that set the maximum.
extern I16 AtrialWaveAmpSum;
extern I16 AtrialWaveAmpMax;
extern I16 AtrialWaveRate;

// Offsets from the QRS onset bounding the second-T-phase region; the
// record's reference T measure.
extern I16 TSearchOffset1;
extern I16 TSearchOffset2;
extern I16 TMeasureRef;

// Wave table of the atrial detectors (fields reused with other meanings by
// the half-RR check and the peak search).
struct TAtrialWave {
  std::int32_t Top, Bottom, Length, FallWidth, RiseWidth, Interval, GapAfter, GapBefore;
  std::int32_t TopValue, BottomValue, Rise, Fall, RiseSlope, FallSlope, Prominence, Class;
};
extern plat::Arr<TAtrialWave, 1, 1800> AtrialWaves;

// Dominant wave measures kept between the detectors' steps.
extern std::int32_t TypicalRise, TypicalFall, TypicalLength, TypicalFallWidth;
extern std::int32_t TypicalRiseWidth, TypicalInterval, TypicalProminence;

// Atrial search state kept between waves.
extern std::int32_t PrevBottom, PrevBottomValue, MaxGap, MinGap;

} // namespace q12e
