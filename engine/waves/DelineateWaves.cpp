#include "engine/waves/DelineateWaves.h"

namespace q12e {

// SEAM: stage 3 (wave delineation) is built with the delineation. Until then
// it leaves the analysis state as it finds it, ErrorFlag 0.
void DelineateWaves() {}

} // namespace q12e
