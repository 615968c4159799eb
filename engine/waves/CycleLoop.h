// The loop of stage 3 over the group cycles of one pass, with the
// cross-lead consensus of the reference point and the wave points.
#pragma once

namespace q12e {

// DelineateCycles(pass): for every group cycle that is not skipped
// (CycleMark 3) or dropped (no T end of the previous cycle, or in pass 1 no
// reference position X6: CycleMark := 3 when below 4, the group's leads
// LeadCycleReject 2), sets DelinContext.RefPoint (X6 in pass 1,
// CycleRefPoint in pass 2) and the search bounds (in pass 2 from the
// RefOffset values), delineates every lead of the group (DelineateLeadCycle)
// in rounds, and after each round moves RefPoint to the consensus wave point
// 6 of the leads (SelectPointLead; with more than 4 leads per group to the
// second-earliest close point 6), rejects leads whose Q or R apex lies more
// than 10 samples before RefPoint, and takes the consensus of the wave points
// 1, 5, 13, 15, 18, 20 as the new bounds. Pass 1 repeats the round until
// RefPoint moves by at most 1 sample (at most 3 rounds), pass 2 runs one.
// Stores CycleRefPoint, GroupPoint1 .. GroupPoint20 (GroupPoint6 only when
// the consensus moved the reference point).
void DelineateCycles(int pass);

} // namespace q12e
