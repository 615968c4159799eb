// The P-wave candidates the leads of a group agree on, and the second P
// waves halfway along the RR interval of fast rhythms.
#pragma once

namespace q12e {

// Per group cycle: the P candidate before the QRS (CyclePSearchPoint, searched
// again by FindPauseWave for an eligible lead without one) that most leads of
// the group agree on within 16 samples, LateP and its weight LatePWeight (0
// when fewer than RowLimits[2] leads agree), and the P candidate of the
// interval after the cycle (CycleSecondPPoint1) the leads agree on, its onset
// GapPOnset and weight GapPWeight (only where GroupSecondP is set). Leads I to
// V1 and V6 propose candidates (every lead in groups of fewer than 6); every
// lead agrees.
void ConsensusPWaves();

// PAmplitudeSum := the sum of Tc P+ and P- over the leads; per lead without
// regular atrial waves (AtrialWaveAmp 0) at a heart rate above 110, strong P
// candidates after the cycles, many of them halfway along the RR interval:
// AtrialWaveAmpSum grows by the lead's P amplitude in tenths of a mm,
// AtrialWaveRate := twice the heart rate when it is 0, RhythmFlags[3] := 1;
// PAmplitudeSumClear := the same sum over the other leads without atrial
// waves.
void FindHalfIntervalPWaves();

} // namespace q12e
