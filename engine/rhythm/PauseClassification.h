// What explains the pause before one cycle of a lead group: a progressive PQ
// (second-degree AV block of the first type), a P wave in the pause without
// its QRS, a premature P wave not conducted, or a pause of about two basic
// intervals without a P wave.
#pragma once

#include "engine/state/StateBase.h"

namespace q12e {

// ClassifyPause(group, cycle 2..Cikl, countOnly, counter) on the interval
// CycleRR(group, cycle). Counting mode (countOnly): a pause with a P wave in
// it adds 1 to counter (and to StrongTPCount with strong deflections in the
// TP segment); a long pause of a progressive PQ (MigState 2) sets
// RhythmFlags[10]. Classifying mode: RhythmFlags[10] (progressive PQ; MigState
// := 2 and the record's PQ, PQmin and PQmax in Tc[0][25, 37, 38]), [8] (a P
// wave in the pause; PausePPos) or [15] (a premature one), or [7] (a pause of
// about two intervals without a P wave). A finding with a P wave adds 1 (2 for
// the progressive PQ) to BlockedBeatCount and clears form code 2 of the cycle
// in the group's leads. With RhythmFlags[9] set, a pause among fibrillation
// waves is left alone.
void ClassifyPause(int group, int cycle, bool countOnly, I16& counter);

} // namespace q12e
