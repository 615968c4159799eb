// Analysis state, group "stage1": QRS detection. The group cycles of each
// lead group (reference positions, intervals, marks), the templates and
// rhythm values of the detection, and its work cells.
#pragma once

#include "engine/state/StateBase.h"

namespace q12e {

// 1 = the complex is not used as a template.
extern LeadCycleSlots<plat::U8> LeadCycleSkip;

// Baseline drift per sample from cycle c to c+1 (-100 = not measured); end and
// length (samples, 0 = none) of the isoelectric run before the QRS.
extern LeadCycleSlots<float> IsolineSlope;
extern LeadCycleSlots<std::int32_t> IsolinePos;
extern LeadCycleSlots<I16> IsolineLen;

// Template candidate cycles per lead, widest QRS first.
extern LeadCycleTable<I16> CandidateCycles;

// Reference position of the group cycle: the group QRS onset.
extern GroupCycleTable<std::int32_t> X6;

// Beat intervals: RR[g][0] start margin -> cycle 1; RR[g][k] cycle k -> k+1;
// RR[g][Cikl[g]] last cycle -> end margin; entries above Cikl are 0.
extern GroupCycleSlots<I16> RR;

// CycleRR[g][c], c = 1..301: the interval that ends at cycle c.
I16& CycleRR(long group, long cycle);

// Group QRS end ("position after the QRS").
extern GroupCycleTable<std::int32_t> CycleQrsEnd;

// Status of the group cycle. Stages 1 to 3: 0 normal, 1 and 2 usable, 3
// rejected, 4 held out. Stage 4: 0 normal, 1 supraventricular premature, 2
// episode beat, 3 unusable, 4 ventricular premature, 5 aberrant, 6
// ventricular-episode beat, 7/8/9 ventricular by QRS pattern, 10/11 by PQ.
extern GroupCycleTable<plat::U8> CycleMark;

// Rhythm code of cycle k+1 (the cycle that ends interval k): 1 deviating, 5
// premature, 6 pause, 7 early beat in a short pair, 8 long interval.
extern GroupCycleTable<plat::U8> RhythmCode;

// Widths of the lead's template cycle.
extern PerLead<std::int32_t> TemplateQrsWidth;
extern PerLead<std::int32_t> TemplateRWidth;
extern PerLead<std::int32_t> TemplateSWidth;

// The group's leads by mean R height / S depth over the normal cycles,
// largest first; [g][1] = main lead.
extern plat::Arr2<plat::U8, 1, MaxGroups, 1, MaxLeads> LeadRank;

// Mean beat interval of the group and its first estimate.
extern PerGroup<I16> MeanRR;
extern PerGroup<I16> InitialMeanRR;

// Template QRS width of the representative lead of the group selected last,
// and the same in seconds (single cells).
extern I16 GroupQrsWidth;
extern float GroupQrsWidthScaled;

// The record's mean (dominant) beat interval.
extern I16 GlobalMeanRR;

// Mean RR over the intervals between two normal cycles (0 = none).
extern std::int32_t MeanNormalRR;

// Stage-1 copies: mean of the groups' first estimates and its rate.
extern I16 InitialGlobalMeanRR;
extern I16 InitialHeartRate;

// Heart rate per minute.
extern I16 HeartRate;

// Lowest and highest heart rate per minute (MaxHeartRate = 15 when no normal
// interval exists).
extern I16 MinHeartRate;
extern I16 MaxHeartRate;

// While stage 1 runs: the longest and the shortest normal interval in
// samples (start 0 and 1000); stage 1 turns them into MinHeartRate and
// MaxHeartRate at its end.
extern I16 LongestNormalRR;
extern I16 ShortestNormalRR;

// 1 = consecutive normal RR differ by more than 62 samples.
extern plat::U8 IrregularRR;

// 1 once a cycle has been held out; stage 4 uses the cell as the ventricular
// level (presence 0/1/2, then pattern level 2..6).
extern plat::U8 MarkedAny;

// Result of one cycle-wave location (0 = not found), stored into the nine
// point tables (RVertex -> QrsPeak, SBottom -> QrsTrough, QrsEnd ->
// QrsOffset).
struct TCycleWavePoints {
  std::int32_t QrsOnset, RStart, PreTop, PreTrough, RVertex, SBottom, R2Top, S2Bottom, QrsEnd;
};
extern TCycleWavePoints CycleWavePoints;

// Mean of 5 samples around IsolinePos (0 = isoline not usable).
extern float IsolineBase;

// First sample of the missed-beat window; the lead's level for the search.
extern std::int32_t SearchStart;
extern I16 SearchLevel;

// The missed complex found per lead (all 0 = nothing found).
extern PerLead<I16> CandidateSwing;
extern PerLead<I16> CandidateWidth;
extern PerLead<I16> CandidateRHeight;
extern PerLead<I16> CandidateSDepth;
extern PerLead<I16> CandidateRWidth;
extern PerLead<I16> CandidateSWidth;
extern PerLead<std::int32_t> CandidateRVertex;
extern PerLead<std::int32_t> CandidateSBottom;
extern PerLead<std::int32_t> CandidateQrsEnd;
extern PerLead<std::int32_t> CandidateQrsOnset;

// Stage-1 form checks: 1 while they repeat; 1 before / 2 after the slopes.
extern plat::U8 SecondRound;
extern plat::U8 FormCheckPhase;

} // namespace q12e
