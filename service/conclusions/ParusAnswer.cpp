// The answer to the outside PARUS system in the study's PARUS file.
#include "core/unitMyException.h"
#include "service/backend/Base.h"

namespace q12 {

void TFBase::ChangeParusXMLFile(const std::string& FName, const Bytes&, std::int32_t, std::string_view) {
  throw TMyException("ChangeParusXMLFile",
                     "The answer to PARUS in " + FName + " is not built (it needs the protocol composition)");
}

} // namespace q12
