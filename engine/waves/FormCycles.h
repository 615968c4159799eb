// Unit EcgStages, analysis stage 2: cardio-cycles. Forms the cycles of each
// lead group from the detected complexes: QT and the end of T, the baseline
// stretches and the lead-cycle marks. No arguments; works on the analysis
// state; reports failure only through ErrorFlag.
#pragma once

namespace q12e {

void FormCycles();

} // namespace q12e
