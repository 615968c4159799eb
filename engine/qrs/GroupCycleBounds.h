// The group QRS onset of a cycle and the isoelectric runs before it, shared
// by the QRS detection and the cycle formation.
#pragma once

namespace q12e {

// RefineGroupOnset(group, cycle): X6[group][cycle] from the QRS onsets of the
// group's leads in LeadRank order that lie on their isoline (within 15
// signal units of the line IsolinePos/IsolineSlope): the second-smallest
// such onset, or the smallest when the two lie within 6 samples or fewer
// than 4 leads qualify. A seed onset (the first ranked lead whose onset lies
// within 30 samples before its R vertex and after the previous cycle's QRS)
// bounds the onsets taken. Leaves X6 as it is when no lead qualifies.
void RefineGroupOnset(int group, int cycle);

// FindGroupIsolineRuns(fromSparse, group, cycle): per lead of the group the
// longest run of 5-sample steps before X6 that follows the baseline drift
// IsolineSlope[lead][cycle - 1] within 1 (then 2) signal units: IsolinePos
// (the run's end) and IsolineLen (5 x its steps; 0 below 2 steps). The runs
// are searched in SparseSignal back to the previous cycle's T end when
// fromSparse is set, else in AnSignal back to 0.4 mean RR after the previous
// R vertex. LeadWorkBuf is left holding the group's last lead.
void FindGroupIsolineRuns(bool fromSparse, int group, int cycle);

} // namespace q12e
