// Unit EcgStages, analysis stage 4: measurements and rhythm analysis. Fills
// the measurement record tpr (Tc, Tp, Tp0: axis, Sokolow index, P, PQ, QRS,
// QT and QTc, per-lead amplitudes) and the rhythm findings (fibrillation,
// flutter, ectopic episodes, pacemaker migration). No arguments; works on
// the analysis state; reports failure only through ErrorFlag.
#pragma once

namespace q12e {

void MeasureECG();

} // namespace q12e
