// The test of an upright P wave for two humps.
#pragma once

namespace q12e {

// CheckNotchedPWave(lead): the upright P wave of the lead cycle in hand
// (DelinContext.Points 1 onset, 4 apex, 5 end; Params[1] its height) has two
// humps when, on AnSignal, a hump found from the onset rightwards (more than
// 5 above the chord from onset to end and above half of Params[1]) and a
// hump found from the end leftwards (more than 9 above the chord and above
// half of Params[1]) lie more than 8 samples apart: then Codes[7] := 5.
// Otherwise nothing changes. The P-wave worker calls it when WaveSign > 0,
// Params[1] > 5, Codes[7] is not 5 and Points 1, 4 and 5 are positive.
void CheckNotchedPWave(int lead);

} // namespace q12e
