#include "engine/rhythm/MeasureECG.h"

namespace q12e {

// SEAM: stage 4 (measurements and rhythm) is built with the measurement
// stage. Until then it leaves the measurement record with the start values
// RunAnalysis gave it, ErrorFlag 0.
void MeasureECG() {}

} // namespace q12e
