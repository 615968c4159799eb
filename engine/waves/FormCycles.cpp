#include "engine/waves/FormCycles.h"

namespace q12e {

// SEAM: stage 2 (cardio-cycles) is built with the cycle formation. Until then
// it leaves the analysis state as it finds it, ErrorFlag 0.
void FormCycles() {}

} // namespace q12e
