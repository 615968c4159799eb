// The ventricular pacing spike at the start of the QRS of a paced ECG.
#pragma once

namespace q12e {

// AnalysePacingSpikes(lead, cycle): for the lead cycle in hand, whose QRS
// end (Points[13]) DelineateQRSEnd has just fixed, looks for a pacing spike:
// a narrow initial wave taken for the Q, the R or the R' (it is removed from
// the wave points: Points 7, 9, 10, 11 may change), or else the sharpest
// narrow peak of AnSignal between the QRS onset and the located complex's
// start. A spike found: DelinContext.PaceFlag := 2, the heights of up to three
// of its components in PaceInfo[2][1..3], its width (or its distance to the
// QRS onset) in PacingOffsets[2]; PacingOffsets[4] := 0. DelineateQRSEnd
// calls it only when PacemakerMode is set.
void AnalysePacingSpikes(int lead, int cycle);

} // namespace q12e
