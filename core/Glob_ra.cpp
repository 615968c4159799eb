/*
 * Storage for the cycle tables; RR columns start at 0, X6 at 1.
 */
#include "core/Glob_ra.h"

namespace Q12_NS {

plat::Arr2<std::int32_t, 1, 3, 1, 300> X6;
plat::Arr2<plat::I16, 1, 3, 0, 300> RR;

} // namespace Q12_NS
