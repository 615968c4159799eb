// Analysis state, group "beats": what the signal preparation and its
// R-vertex search leave for the stages. The per-beat tables are
// [lead][cycle 0..300]: the line of a lead holds one complex per slot (slot
// 0 belongs to the lead's averaged complex or reference record); after the
// search slot k is the lead's complex in cycle k of its row. Stage 1
// searches again and rewrites them.
#pragma once

#include "engine/state/StateBase.h"

namespace q12e {

// The nine points of the lead's complex in a cycle, in this order (the order
// of CycleWavePoints): onset; start of the R upstroke (Q nadir); top and
// trough of a small wave before R; R vertex (> 0 = the lead has a complex in
// the cycle); S bottom; R' top; S' bottom; QRS end (J).
extern LeadCycleSlots<std::int32_t> QrsOnset;
extern LeadCycleSlots<std::int32_t> RStart;
extern LeadCycleSlots<std::int32_t> PreTop;
extern LeadCycleSlots<std::int32_t> PreTrough;
extern LeadCycleSlots<std::int32_t> QrsPeak;
extern LeadCycleSlots<std::int32_t> QrsTrough;
extern LeadCycleSlots<std::int32_t> R2Top;
extern LeadCycleSlots<std::int32_t> S2Bottom;
extern LeadCycleSlots<std::int32_t> QrsOffset;

// Point k (1..9, the order above) of a lead's complex: the tables as one
// three-index table.
std::int32_t& ComplexPoint(int k, long lead, long cycle);

// Measures of the complex: largest - smallest sample; sample at the peak - at
// the onset (>= 0); QrsSwing - QrsRHeight (>= 0); offset - onset; widths at
// 0.4 of the R height and of the S depth.
extern LeadCycleSlots<I16> QrsSwing;
extern LeadCycleSlots<I16> QrsRHeight;
extern LeadCycleSlots<I16> QrsSDepth;
extern LeadCycleSlots<I16> QrsWidth;
extern LeadCycleSlots<I16> QrsRWidth;
extern LeadCycleSlots<I16> QrsSWidth;

// Cycle of the row that the complex belongs to (0 = none).
extern LeadCycleSlots<I16> QrsCycle;

// Usability of the lead's complex: 0 usable; 3 rejected by the lead's form
// check; 4 strong baseline shift, amplitude outlier or disturbed in the
// preparation; 5 baseline shift or disturbed complex.
extern LeadCycleSlots<plat::U8> QrsDriftMark;

// Largest clean one-sample step around each beat (0 = none).
extern LeadCycleTable<I16> BeatStep;

// Length of the baseline stretch before the complex, and the turning swing
// (MeanSwing) of that stretch.
extern LeadCycleTable<I16> TPLength;
extern LeadCycleTable<I16> TPSwing;

// Cycle time (founding complex's peak, or trough when the S is deeper) and
// the onset and end the leads agree on (0 = no agreement), for the row
// searched last; index 0 unused.
extern plat::Arr<std::int32_t, 0, MaxCycles> CycleTime;
extern plat::Arr<std::int32_t, 0, MaxCycles> CycleOnset;
extern plat::Arr<std::int32_t, 0, MaxCycles> CycleOffset;

// Noise beside each complex of the group searched last (signal units).
extern plat::Arr<I16, 1, MaxCycles> QrsNoise;

// The cycles of each row (lead group), 0..300, are Glob's `Cikl` [1..3]; the
// state dump also writes them under the name CycleCount.

// Slots in use in the lead's line of the per-beat tables.
extern PerLead<I16> QrsCount;

// Swing below which small candidates are rejected (0 while learning).
extern PerLead<std::int32_t> LeadSwingFloor;

// One cell per lead with three meanings in turn: the R-vertex search's
// second-largest learning swing and third-largest R height / S depth (0 = none); the
// template values of the template selection (-32000 in the height and depth =
// no template); the means over the normal cycles.
extern PerLead<std::int32_t> LeadSwing2;
extern PerLead<std::int32_t> LeadRHeight3;
extern PerLead<std::int32_t> LeadSDepth3;

// Ripple score of the lead (sum of the smallest steps of fast ripples).
extern PerLead<std::int32_t> RippleScore;

// Largest deviation between the loaded and the filtered signal.
extern PerLead<I16> MainsTemplateMax;

// Waviness (noise, tremor) of the lead's baseline, signal units.
extern PerLead<I16> BaselineSwing;

// The group's leads by amplitude level from the R-vertex search; [g][1] = main
// lead.
extern plat::Arr2<plat::U8, 1, MaxGroups, 1, MaxLeads> GroupLeadOrder;

// Pacemaker stimuli found in each row and their first and last samples.
extern PerGroup<I16> StimulusCount;
extern GroupCycleTable<I16> StimulusStart;
extern GroupCycleTable<I16> StimulusEnd;

// Mean interval between the cycles of the row searched last (R-vertex search).
extern I16 MeanCycleRR;

// Typical beat interval of a single analysed lead (0 = not learned).
extern I16 TypicalRR;

// End of the searchable part of the lead.
extern std::int32_t ScanEnd;

// Scan start and window margin; matching window of complexes to cycles.
inline constexpr std::int16_t SearchMargin = 20;
inline constexpr std::int16_t MatchTolerance = 40;

// Result of the last turning-point measure.
extern I16 MeanSwing;

// Scratch cells shared by several routines.
extern I16 ScratchSwing;
extern float ScratchReal;

} // namespace q12e
