// The second P waves of the group cycles, from the per-lead results of the
// second P-wave search.
#pragma once

namespace q12e {

// GroupPWaves(): for every group cycle (CycleMark 0, a reference point)
// decides from the agreement of the group's leads whether it carries a
// second P wave and where (GroupSecondP, 0 = none); moves a lead's second P
// wave onto its T apex where the intervals to the P waves around it say it
// is the T; cuts the T end of the cycle (CycleTEnd and the T-wave points 18,
// 19, 20 of the group's leads) back to the start of a second P wave that
// lies late in the cycle, where the T wave ends, unless the slope to the
// next cycle shows the P wave in more than RowLimits[2] leads. The expected
// T end of the cycle examined last stays in ExpectedTEnd. Ends with the
// P-wave presence flags (SetPWaveFlags).
void GroupPWaves();

} // namespace q12e
