// The P-wave presence flags of the group cycles.
#pragma once

namespace q12e {

// SetPWaveFlags(): GroupPFlag1[g][c] := 1 for the group cycles c >= 2
// (CycleMark 0, a reference point) in which enough leads show a P wave of
// their own before the QRS, separate from the T wave of the cycle before
// (more than RowLimits[6] leads, or more than RowLimits[2] leads with at
// most half as many against), and GroupPFlag2[g][c] := 1 as well when it is
// clearly formed in more than half of those leads. Flags are only ever set.
void SetPWaveFlags();

} // namespace q12e
