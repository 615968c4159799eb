// The cycle tables of a study row.
#pragma once
#include "platform/Checked.h"

namespace q12 {

// Cycle tables kept in the study row (byte images, little-endian): R-peak
// positions of three cycle rows (column x6, 1,800 bytes) and their RR
// intervals in samples at 250 Hz (column rr, 1,806 bytes).
using TX6 = plat::Arr2<plat::I16, 1, 3, 1, 300>;
using TRR = plat::Arr2<plat::I16, 1, 3, 0, 300>;
static_assert(sizeof(TX6) == 1800 && sizeof(TRR) == 1806);

} // namespace q12
