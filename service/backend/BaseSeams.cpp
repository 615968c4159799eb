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

constexpr std::string_view kPatients = "patient lookup, lists, generic requests, upload and catalogue import";
constexpr std::string_view kRegistration = "measurement registration";
constexpr std::string_view kConclusions = "expert conclusions and measurement packages";

} // namespace

// Patients, lists and generic requests; upload and catalogue import.
std::string TFBase::GetPatientIDs(std::string_view) { notAvailable("GetPatientIDs", kPatients); }
std::string TFBase::GetPatient(std::string_view) { notAvailable("GetPatient", kPatients); }
std::string TFBase::GetHolterList(std::int32_t) { notAvailable("GetHolterList", kPatients); }
std::string TFBase::GetHolterList1(std::int32_t, std::string_view) { notAvailable("GetHolterList1", kPatients); }
std::string TFBase::GetHolterListByContext(std::string_view) { notAvailable("GetHolterListByContext", kPatients); }
std::string TFBase::GetHolterListByContext1(std::string_view, std::string_view) {
  notAvailable("GetHolterListByContext1", kPatients);
}
std::string TFBase::getFullServerList(std::string_view, std::string_view) {
  notAvailable("getFullServerList", kPatients);
}
std::string TFBase::GetMeasList(std::int32_t, std::string_view, std::string_view) {
  notAvailable("GetMeasList", kPatients);
}
std::string TFBase::GetObjectsList(std::int32_t) { notAvailable("GetObjectsList", kPatients); }
std::string TFBase::GetObjectsList1(std::int32_t, std::string_view) { notAvailable("GetObjectsList1", kPatients); }
std::string TFBase::GetObjectsList2(std::int32_t, std::int32_t, std::string_view) {
  notAvailable("GetObjectsList2", kPatients);
}
std::string TFBase::GetMeasListByParams(std::string_view) { notAvailable("GetMeasListByParams", kPatients); }
void TFBase::ProcRequest(std::string_view, std::string&) { notAvailable("ProcRequest", kPatients); }
std::string TFBase::Upload(std::string_view) { notAvailable("Upload", kPatients); }
std::string TFBase::AddKatalog(std::string_view) { notAvailable("AddKatalog", kPatients); }

// Measurement registration.
void TFBase::regqxw(std::string_view, bool) { notAvailable("regqxw", kRegistration); }

// Expert conclusions, packages and folder rebuilds.
std::vector<std::uint8_t> TFBase::GroupProcess(std::int32_t, std::int32_t) {
  notAvailable("GroupProcess", kConclusions);
}
void TFBase::UpdatePatient(std::string_view, bool, bool) { notAvailable("UpdatePatient", kConclusions); }
void TFBase::UpdateMeasurement(std::string_view, std::string_view) { notAvailable("UpdateMeasurement", kConclusions); }

} // namespace q12
