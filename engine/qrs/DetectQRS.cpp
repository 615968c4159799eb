#include "engine/qrs/DetectQRS.h"

namespace q12e {

// SEAM: stage 1 (QRS detection) is built with the QRS detection stage. Until
// then it leaves the analysis state as it finds it: no cycles, ErrorFlag 0.
void DetectQRS() {}

} // namespace q12e
