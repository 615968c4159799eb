// The upload of new measurements and the answer it shares with the
// catalogue import.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "platform/DateTime.h"
#include "service/backend/RegisteredStudy.h"

namespace q12 {

// The date-time of a TimeID folder name "ddmmyyhhnnss" (blanks trimmed;
// years 2000 to 2099, milliseconds 0). TMyException for a name that is no
// valid date and time.
plat::TDateTime GetDateTime(std::string_view Name);

// The answer of an upload or import: "" without records; otherwise a
// windows-1251 document whose ROOT holds, per record in order, ID<n>,
// AREA<n>, PATIENTID<n> and EXAMNUMBER<n>, n its local id.
std::string RegisteredList(const std::vector<TIDRecord>& records);

} // namespace q12
