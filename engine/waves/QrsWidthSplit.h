// The companion of the QRS-width split of the cycles (SplitCyclesByQRSWidth,
// DelineationWorkers.h).
#pragma once

namespace q12e {

// CycleFormChanged(group, cycle): whether the stage-1 amplitude measures of
// the cycle's complexes (swing, R height, S depth) differ from the lead's
// reference values (LeadSwing2, LeadRHeight3, LeadSDepth3) in enough of the
// group's leads; also ShortPQLeads[cycle] := the leads (V1 and V2 aside, no
// atrial waves of 6 or more) with a notched QRS (WaveCodes[.][.][2] = 2) and
// a PQ below 0.15 s.
bool CycleFormChanged(int group, int cycle);

} // namespace q12e
