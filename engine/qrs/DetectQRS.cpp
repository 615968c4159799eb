#include "engine/qrs/DetectQRS.h"

#include "engine/state/BeatState.h"

namespace q12e {

// SEAM: stage 1 (QRS detection) is built with the QRS detection stage. Until
// then it leaves the analysis state with no cycles and ErrorFlag 0: the
// cycle counts that the preparation's R-vertex search left are cleared, as
// stage 1 resets them before its own search, so that no later step reads
// cycles without their stage-1 tables (X6, RR).
void DetectQRS() {
  for (int g = 1; g <= MaxGroups; ++g) Cikl[g] = 0;
}

} // namespace q12e
