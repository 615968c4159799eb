// Analysis state, group "stage4": measurements and rhythm analysis. The P
// waves and PQ of the group and lead cycles, the comparison with the lead
// references, the per-lead P and ST values, and the record's rhythm,
// interval and episode findings.
#pragma once

#include "engine/state/StateBase.h"

namespace q12e {

// Consensus position of the cycle's own P and its weight.
extern GroupCycleTable<std::int32_t> LateP;
extern GroupCycleTable<float> LatePWeight;

// Onset of the consensus P candidate after cycle c and its weight.
extern GroupCycleTable<std::int32_t> GapPOnset;
extern GroupCycleTable<float> GapPWeight;

// GroupSpan13 / 250 (seconds).
extern GroupCycleTable<float> CycleQRSSeconds;

// 1 = the form of a ventricular premature cycle is unchanged.
extern GroupCycleTable<I16> FormUnchanged;

// Counters of the comparison with the lead references: summed change;
// leads with marked change; leads with at most one step.
extern GroupCycleTable<I16> ChangeSum;
extern GroupCycleTable<I16> ChangeBig;
extern GroupCycleTable<I16> ChangeSmall;

// 1 = the cycle carries a characteristic P wave.
extern GroupCycleTable<I16> CharCycle;

// PQ of the cycle (s; 0 = none) and its weight.
extern GroupCycleTable<float> Dpq;
extern GroupCycleTable<float> wes;

// 2 = Dpq came from a P-wave candidate.
extern GroupCycleTable<I16> PQCandidateFlag;

// P duration of the cycle (s) and the support of its PQ.
extern GroupCycleTable<float> Dp;
extern GroupCycleTable<float> PQSupport;

// P reference position of the cycle and the P-P interval to the next cycle.
extern GroupCycleTable<std::int32_t> PPosition;
extern GroupCycleTable<I16> PPInterval;

// Migration class of the cycle (-1, 0..3).
extern GroupCycleTable<I16> MigClass;

// Summed P deviation of the cycle's leads; summed P amplitude of its unchanged
// leads.
extern GroupCycleTable<float> MigWeight;
extern GroupCycleTable<float> MigBaseAmp;

// Length and turning swing of the stretch before the complex.
extern LeadCycleTable<I16> PreComplexLength;
extern LeadCycleTable<I16> PreComplexSwing;

// P mark per lead cycle: -1 not judged, 0 same P, 1..4 changed, 5 PQ shifted.
extern LeadCycleTable<std::int32_t> LeadMigClass;

// 1 = the lead cycle's P matches the lead's reference P.
extern LeadCycleTable<I16> SimilarCycle;

// Averaged positive / negative P amplitude of the lead (mm).
extern PerLead<float> Ap1;
extern PerLead<float> Ap2;

// Mean P+ / P- of the lead; 1.0 when set from a characteristic pair; the
// lead's score in that pair.
extern PerLead<float> Ap1_har;
extern PerLead<float> Ap2_har;
extern PerLead<float> HarFlag;
extern PerLead<float> wes_har;

// Cycles whose P matches the lead's reference P.
extern PerLead<I16> SimilarCycleCount;

// Mean PQ over the pair; averaged PQ; averaged P duration; mean P sharpness.
extern PerLead<float> PQ_har;
extern PerLead<float> LeadPQ;
extern PerLead<float> LeadPDur;
extern PerLead<float> OsPMean;

// Reference T amplitude for the cycle comparison.
extern PerLead<I16> TReference;

// Change classes of the last cycle comparison.
extern PerLead<I16> ChangeR;
extern PerLead<I16> ChangeS;
extern PerLead<I16> ChangeT;
extern PerLead<I16> ChangeVAT;

// Cycles averaged into the rebuilt averaged complex (0..2).
extern PerLead<I16> AvgPWaveCount;

// ST norms per lead (mm): elevation and depression (the depression norm is
// also the negative-T threshold; the record stores it negated).
inline constexpr plat::Arr<float, 1, MaxLeads> ElevationNorm{
    {0.8f, 0.8f, 0.8f, 0.8f, 0.8f, 0.8f, 2.0f, 2.0f, 2.0f, 1.0f, 0.6f, 0.6f}};
inline constexpr plat::Arr<float, 1, MaxLeads> DepressionNorm{
    {0.6f, 0.6f, 0.6f, 0.6f, 0.6f, 0.6f, 0.6f, 0.6f, 0.6f, 0.8f, 1.0f, 1.0f}};

// Characteristic cycles of the group.
extern PerGroup<I16> CharCycleCount;

// Presence of supraventricular / aberrant premature beats, later the
// pattern levels.
extern plat::U8 SupraventricularLevel;
extern plat::U8 AberrantLevel;

// 1 = the aberrant-beat detection asks to run again.
extern plat::U8 AberrantRecheck;

// Record QT: samples while it is measured, seconds afterwards.
extern float QTWork;

// QT norm handed on by the record summary (s).
extern float QTNormOut;

// One flag per rhythm finding, indexed like the rhythm code 0..15; [11] is a
// count, [6] may be 2.
extern plat::Arr<plat::U8, 0, 15> RhythmFlags;

// One flag per episode kind: 1..3 pacemaker migration, 3..5 supraventricular,
// 5..9 ventricular.
extern plat::Arr<plat::U8, 1, 9> EpisodeKind;

// PQ pattern: 0 steady, 1 moderate variation, 2 progressive lengthening, 3
// wide variation.
extern plat::U8 MigState;

// Largest MigClass of the counted cycles.
extern plat::U8 MigMaxClass;

// Leads whose clear P stays stable; those of them with a tall P.
extern plat::U8 StablePLeads;
extern plat::U8 MigVeto;

// 1 after a sudden R-R lengthening or certain marked cycles.
extern plat::U8 RRJumpMark;

// Typical and smallest P-P interval.
extern I16 PPMean;
extern I16 PPMin;

// Reference P duration (s, 0 = none).
extern float PDurationRef;

// Reference PQ of the record (s, 0 = none) and its weight.
extern float dpq0;
extern float wespq;

// PQ extremes over the characteristic cycles (s).
extern float PQmin1;
extern float PQmax1;
extern float Pqmi2;
extern float Pqma2;

// P-duration extremes over the characteristic cycles; mean narrow-P duration.
extern float DpMin1;
extern float DpMax1;
extern float Dpmi2;
extern float Dpma2;
extern float NarrowPDur;

// Non-zero when narrow and wide P waves differ by more than 0.03 s.
extern float PDurationSplit;

// Sum of the narrow-P durations.
extern float NarrowPDurSum;

// Sum of P+ and P- of the measurement record over the leads; over the leads
// without second P waves.
extern float PAmplitudeSum;
extern float PAmplitudeSumClear;

// Mean P-to-QRS distance of hidden P waves, then the mean P-P interval.
extern std::int32_t AtrialInterval;

// Shortest / longest counted RR; the longest normal one (lowest rate).
extern I16 RRShortest;
extern I16 RRLongest;
extern I16 RRLongestNormal;

// RR statistics handed on to the rhythm analysis: class-0 cycles after a
// class-0 cycle; the irregularity count; cycles of class 1 or 4 (ek_);
// class-0 cycles among 2..Cikl-1 (ci0); class-1 cycles.
extern I16 NormalPairCount;
extern plat::U8 Ar_;
extern I16 ek_;
extern I16 ci0;
extern I16 Class1Count;

// Leads with a regular P wave and the sum of their P amplitudes.
extern plat::U8 Amerc;
extern float AmercPSum;

// Record totals of the fibrillation vote: the summed per-cycle fibrillation
// and normal-P scores, the weighted counts of cycles voting for
// fibrillation and for a normal P, and the cycles with wave findings. The
// Cyrillic names of the fibrillation vote refer to the same cells.
extern float FibrillationScore;
extern float NormalPScore;
extern I16 FibrillationVotes;
extern I16 NormalPVotes;
extern I16 WaveCycleCount;
inline float& Мерц = FibrillationScore;
inline float& мерцN = NormalPScore;
inline I16& Ме = FibrillationVotes;
inline I16& меN = NormalPVotes;
inline I16& Волн = WaveCycleCount;

// Tremor score of a single-channel record (0..80).
extern std::int32_t TremorScore;

// Pauses counted, pauses with strong TP deflections, blocked beats.
extern I16 PauseCounter;
extern I16 StrongTPCount;
extern I16 BlockedBeatCount;

// Mean QRS (s) of the class-0 cycles (0 = none).
extern float MeanNormalQRS;

// Position of the P wave found in a pause; class of a cycle's interval.
extern std::int32_t PausePPos;
extern I16 RRClass;

// Result of the last T-amplitude measurement (signed).
extern I16 TAmplitude;

// Reference T - measured T of the last lead compared; a work cell of the
// extrasystole patterns.
extern I16 TDiff;

// The run's reference interval of the ventricular episodes (second-shortest
// interval; 1,000 = none); a cell of its own, apart from TDiff.
extern I16 RunRefRR;

// T/R margin and transition-zone work value.
extern float TMarginWork;

// The run's first two characteristic beats (0 = none).
extern I16 RunFirst;
extern I16 RunSecond;

// Calibration recordings: per cell of the measurement record Tc, 1 when the
// measured value lies below the nominal window of the test signal, 2 above
// it, 0 inside it or not compared.
extern plat::Arr2<plat::U8, 0, 12, 1, n_pa> CalibrationOutside;

// Findings counted by the series conclusion: rhythm code below 2 with a weakly
// supported PQ; a second flag that no stage sets.
extern plat::U8 WeakPQFlag;
extern plat::U8 SeriesFlag2;

} // namespace q12e
