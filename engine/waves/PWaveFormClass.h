// The P-wave form of one lead from its row of the measurement record.
#pragma once

namespace q12e {

// ClassifyPWave(lead): the lead's P amplitude Tc[lead][TcP] := the larger of
// P+ and P- (Tc columns 1 and 2, P+ on ties); the P form code Tp[lead][TpP]:
// 1 no phase of 0.3 mm, 2 positive, 3 negative (wins over 2), 4 two-phase
// (both phases comparable, by the lead's own amplitudes or by its averaged
// amplitudes Ap1, Ap2); Tc[lead][TcOsP] (P sharpness) raised to that of the
// lead's representative cycle (WaveParams[lead][0][17]); Tp[lead][TpOsP] := 1
// when that sharpness is 90 degrees or more, else 2. The measurement stage
// calls it per lead, once or twice.
void ClassifyPWave(int lead);

} // namespace q12e
