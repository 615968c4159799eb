// The generic request "ProcessRequest" of the small XML command language
// and of request folders.
#pragma once
#include <string>
#include <string_view>

namespace q12 {

class TFBase;

// One request of the generic XML request protocol; fills Response.
void ProcRequest(TFBase& base, std::string_view Request, std::string& Response);

} // namespace q12
