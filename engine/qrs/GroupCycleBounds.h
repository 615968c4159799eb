// Group cycle bounds and isoline runs: the reference position (group QRS
// onset) X6 and the group QRS end CycleQrsEnd of one cycle of a lead group,
// taken from the onsets and ends of its leads, and the isoelectric run
// before the cycle's QRS onset in every lead of the group.
//
// Onset and end rules pick, among the qualifying leads, the extreme (the
// smallest onset, the largest end) and the second extreme: the second
// stands for the group unless it lies within 6 samples of the extreme, or
// the group has one lead or fewer than 4 qualifying leads, when the
// extreme stands.
#pragma once

namespace q12e {

// X6[g][k] and CycleQrsEnd[g][k] from the leads with a complex in the cycle
// and a lead mark below 4 (QrsPeak > 0, QrsDriftMark < 4), seeded by the
// first such lead of GroupLeadOrder whose onset lies within 30 samples
// before its R vertex and after the previous cycle's end (the first
// RowLimits[6] leads are tried, 3 with four leads per group). Without a
// seed the value concerned is left as it is.
void SetGroupCycleBounds(int group, int cycle);

// Refines X6[g][k] with the leads in LeadRank order: a lead's onset takes
// part only when its signal there lies within 15 units of the lead's
// isoline extrapolated from IsolinePos with IsolineSlope. Leaves X6 when no
// seed onset is found.
void RefineGroupOnset(int group, int cycle);

// In every lead of the group: the longest stretch before X6[g][k] over which
// the signal follows the drift IsolineSlope[lead][k-1] of the previous
// interval, in steps of 5 samples; IsolinePos[lead][k] := its end and
// IsolineLen[lead][k] := its length (0 below 2 steps). The samples come from
// AnSignal, or from SparseSignal when fromSparse (the search then starts at
// the previous cycle's T end CycleTEnd[g][k-1] and stops at a sample without
// a point). Nothing happens when X6[g][k] is 0; cycle 1, a rejected cycle
// (CycleMark 3) and a lead without a drift value or an R vertex get
// IsolineLen 0 and keep IsolinePos. LeadWorkBuf holds the group's last lead.
void FindGroupIsolineRuns(bool fromSparse, int group, int cycle);

} // namespace q12e
