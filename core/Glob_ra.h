// Cycle tables of the current ECG: R-peak positions and RR intervals per
// row (the counts are in Cikl). The unit's debug line sink FDebAddLine is
// in core/Glob_raDebug.h.
#pragma once
#include <cstdint>

#include "core/Build.h"
#include "platform/Checked.h"

namespace Q12_NS {

extern plat::Arr2<std::int32_t, 1, 3, 1, 300> X6;  // R-peak positions
extern plat::Arr2<plat::I16, 1, 3, 0, 300> RR;      // RR intervals in samples at 250 Hz

} // namespace Q12_NS
