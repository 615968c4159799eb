// The back-end operations of client requests whose parts are not built yet.
// Each raises TMyException with the operation's name and what is missing,
// so the request answers with a clear failure; the work that builds a part
// removes its lines here and defines the operation in the part's own unit.
#include "core/unitMyException.h"
#include "service/backend/Base.h"

namespace q12 {

namespace {

[[noreturn]] void notAvailable(std::string_view operation, std::string_view part) {
  const std::string name = "TFBase." + std::string(operation);
  throw TMyException(name, name + ": not available yet (" + std::string(part) + " is not built)");
}

constexpr std::string_view kConclusions = "expert conclusions and measurement packages";

} // namespace

// Expert conclusions and packages.
std::vector<std::uint8_t> TFBase::GroupProcess(std::int32_t, std::int32_t) {
  notAvailable("GroupProcess", kConclusions);
}

} // namespace q12
