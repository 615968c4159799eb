// Re-delineation of the QRS complexes of one group cycle.
#pragma once

namespace q12e {

// For every lead of group g with an R vertex in cycle c: LocateCycleWaves in
// a window from the group's reference onset X6 (or the R vertex) to the S
// bottom or the group QRS end, the new points reconciled with the stored
// ones and with the neighbouring cycles (groups of up to four leads),
// stored in the nine point tables with the QRS measures recomputed (in a
// single-lead group also the R and S widths), lead complexes whose signal
// before the QRS lies off the isoline marked LeadCycleSkip 1, and complexes
// with a baseline step or a steep drift to the neighbouring onsets marked 5
// in QrsDriftMark (a single-lead group rejects such a cycle, CycleMark 3).
// A lead for which no onset or end is found keeps its stored points.
void RedelineateGroupCycle(int group, int cycle);

} // namespace q12e
