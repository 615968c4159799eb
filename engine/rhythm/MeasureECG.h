// Analysis stage 4: measurements and rhythm analysis. Fills the measurement
// record tpr (Tc, Tp, Tp0: per-lead amplitudes and durations, axis, Sokolow
// index, P, PQ, QRS, QT and QTc, heart rate and its class) and the rhythm
// findings (fibrillation, flutter, ectopic beats and episodes, pacemaker
// migration). No arguments; works on the analysis state; reports failure
// only through ErrorFlag (with the reason on conclusion channel 0).
#pragma once

namespace q12e {

void MeasureECG();

} // namespace q12e
