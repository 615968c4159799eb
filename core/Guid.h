// New identifiers for names of files and packages the server makes.
#pragma once
#include <string>

#include "core/Build.h"

namespace Q12_NS {

// A new GUID in its 38-character braced upper-case text form
// ("{8BE0AD5F-88D3-42B7-A718-E1F9543565E0}"); std::runtime_error "could not
// create GUID" when the system gives none.
std::string GenerateGUID();

} // namespace Q12_NS
