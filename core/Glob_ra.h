// Cycle tables of the current ECG: R-peak positions and RR intervals per
// row (the counts are in Cikl), and the unit's debug line sink.
#pragma once
#include <cstdint>
#include <string_view>

#include "core/Build.h"
#include "platform/Checked.h"

namespace Q12_NS {

extern plat::Arr2<std::int32_t, 1, 3, 1, 300> X6;  // R-peak positions
extern plat::Arr2<plat::I16, 1, 3, 0, 300> RR;      // RR intervals in samples at 250 Hz

// Debug line sink of the reference-table loader: accepts the line and
// discards it.
inline void FDebAddLine(std::string_view /*text*/) {}

} // namespace Q12_NS
