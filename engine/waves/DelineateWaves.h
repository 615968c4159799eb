// Unit EcgStages, analysis stage 3: wave delineation. Finds the P, QRS and T
// boundaries of every lead cycle by approximation and rejects the leads too
// broken to analyse. No arguments; works on the analysis state; reports
// failure only through ErrorFlag (with its own conclusion text on channel 0).
#pragma once

namespace q12e {

void DelineateWaves();

} // namespace q12e
