// Unit EcgStages, analysis stage 1: QRS detection. Finds the cardio-cycles of
// each lead group and delineates the QRS complex of every lead in every
// cycle, leaving the cycle tables (Cikl, X6, RR, ...) for the later stages.
// No arguments; works on the analysis state; reports failure only through
// ErrorFlag (and, in some cases, a conclusion text on channel 0).
#pragma once

namespace q12e {

void DetectQRS();

} // namespace q12e
