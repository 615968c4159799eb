// The upload of new measurements, the catalogue import of patient folders
// and the answer they share.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "platform/DateTime.h"
#include "service/backend/RegisteredStudy.h"

namespace q12 {

class TFBase;

// Registers every measurement sub-folder of the folder; the XML list of
// what was registered.
std::string Upload(TFBase& base, std::string_view Folder);
// Imports the catalogue of patient folders under the folder.
std::string AddKatalog(TFBase& base, std::string_view Folder);

// The date-time of a TimeID folder name "ddmmyyhhnnss" (blanks trimmed;
// years 2000 to 2099, milliseconds 0). TMyException for a name that is no
// valid date and time.
plat::TDateTime GetDateTime(std::string_view Name);

// The answer of an upload or import: "" without records; otherwise a
// windows-1251 document whose ROOT holds, per record in order, ID<n>,
// AREA<n>, PATIENTID<n> and EXAMNUMBER<n>, n its local id.
std::string RegisteredList(const std::vector<TIDRecord>& records);

} // namespace q12
