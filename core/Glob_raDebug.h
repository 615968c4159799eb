// The debug line sink of the reference-table loader (unit Glob_ra): it
// accepts a line and discards it.
#pragma once
#include <string_view>

#include "core/Build.h"

namespace Q12_NS {

inline void FDebAddLine(std::string_view /*text*/) {}

} // namespace Q12_NS
