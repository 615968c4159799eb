// The lead reference parameters of stage 3: cycle 0 of WaveParams.
#pragma once

namespace q12e {

// ComputeLeadReferenceParams(): for every lead of every group and each of the
// 30 wave parameters, WaveParams[lead][0][p] := the mean of the two most
// typical values over the group's base cycles (CycleMark 0, a reference
// point, no wide-complex mark, GroupSpan13 > 0) in which the lead is
// delineated: the cycle whose value differs least in sum from the others
// (a later cycle winning a near tie) and the runner-up. The P parameters
// leave out deviating, premature and early beats; the T parameters 12 to 14
// leave out cycles followed by an early beat when enough cycles have a
// normal successor; the P width and PQ leave out cycles without them.
// Parameters 11 and 14 come from the two cycles chosen for 13. In a
// calibration recording every parameter but 6 is the plain mean. A
// parameter without any candidate cycle keeps its value.
void ComputeLeadReferenceParams();

} // namespace q12e
