// Cycle removal and the group mean interval.
#pragma once

namespace q12e {

// Deletes cycle k of group g: the later cycles move down by one in the lead
// tables of the group's leads (the nine points, the six measures and
// QrsDriftMark), in QrsNoise and in the group tables RR, CycleMark, X6 and
// CycleQrsEnd (the isoline tables, LeadCycleSkip and RhythmCode stay); the
// interval before the cycle now at k is measured again between the R
// vertices of the group's main lead GroupLeadOrder[g][1] (RR[g][0] := its R
// vertex when k = 1); Cikl[g] goes down by one and the former last X6 is 0.
void RemoveCycle(int group, int cycle);

// MeanRR[g] := the rounded mean of the intervals between usable cycles
// (CycleMark < 3; in a first pass only normal cycles, mark 0), leaving out a
// premature interval with its compensatory pause and long pauses, relative
// to the mean the group had. Unchanged when fewer than two intervals count.
void RecomputeMeanRR(int group);

} // namespace q12e
