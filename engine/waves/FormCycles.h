// Analysis stage 2: the cardio-cycles. For every cycle of every lead group
// it fixes the group QRS onset (X6), finds the end of T and the QT with the
// record's QT norms, and the robust QT of the record (the medoid MedianQT)
// towards which outlying T ends are pulled; it measures the waviness of every
// lead's baseline (TPLength, TPSwing, BaselineSwing), builds the reduced
// point signal SparseSignal on which the wave delineation works (5-sample
// means between the complexes, the samples of each complex), prunes
// negligible waves at the QRS edges, searches every lead group for regular
// atrial (flutter) waves (AtrialWaveAmp, AtrialWaveRate, ...) and redoes the
// isoline runs of the group cycles on SparseSignal. No arguments; works on
// the analysis state; never sets ErrorFlag.
#pragma once

namespace q12e {

void FormCycles();

} // namespace q12e
