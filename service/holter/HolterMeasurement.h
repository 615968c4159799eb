// Creation of a long-term recording (its study, its measurement folder and
// the continuation folder of a recording that has filled a day), the readers
// of a measurement description file, and the helpers shared by the units of
// long-term recordings: the folder names of a recording and its description
// files.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/DateTime.h"

namespace q12 {
class TFBase;
}

namespace q12::holter {

// The study of a recording (request "CheckCreateMeasurement"), created when
// missing with its folder and description files; its id, also left in the
// base's MesID. The measurement type is not used.
std::int32_t CheckMeasurement(TFBase& base, std::int32_t PatientID, std::int32_t MeasurementType,
                              double MeasurementTimeID, std::int32_t MeasurementFormat);

// The continuation folder of a recording that has filled one day: the
// TimeID one day after the folder now receiving the recording (named by
// [Common] DirName of the main folder's Pacient.dta, the main folder when
// empty), created with the description files of that folder when missing.
// FragmFolder is a fragment folder "<TimeID>.<n>" or the main folder
// itself, two levels below the patient's object folder.
void CreateNewHolterDir(std::string_view FragmFolder, std::string& NewDirName);
// Readers of a measurement description file (DATA.xml): the TYPE (0 when
// absent; sets objectId, 0 first, from OBJECT/ID and Base::sparcFileName
// from FILENAME), whether it is a portion of a long-term recording
// (PORTIONNUMBER present), the operator's phone number.
std::int32_t IsLongTermMeasurement(std::string_view FName, std::int32_t& objectId);
bool IsFragmentMeasurement(std::string_view FName);
void GetOperatorPhoneNumber(std::string_view FName, std::string& OpPhNumber);

// The most bytes read of a measurement's description file (DATA.xml of a
// measurement or a fragment folder, Data.xml of an object folder,
// Pacient.dta): a few dozen short fields and a questionnaire never come
// near it.
inline constexpr std::uint64_t kDescriptionBytes = 16u << 20;

// The moment a TimeID names (ddmmyyhhnnss, the year counted from 2000);
// nullopt when the text is not twelve digits of an existing moment.
std::optional<plat::TDateTime> timeOfTimeId(std::string_view timeId);

// A recording's folder names from the path of a fragment folder
// "<TimeID>.<n>" or of its main folder: the main folder's name and the
// patient's Measurements folder (the path's grandparent + "Measurements/").
struct TRecordingNames {
  std::string MainDirName;
  std::string Portion;       // the text after the point ("" for the main folder)
  std::string Measurements;  // with a trailing separator
};
TRecordingNames recordingNames(std::string_view fragmentFolder);

// The patient's object folder and its Measurements folder under the data folder.
std::string objectFolder(std::int32_t patientId);

// [Common] DirName of the main folder's Pacient.dta, the main folder's own
// name when it is empty: the folder now receiving the recording. A value
// that is not a TimeID (it would name a folder elsewhere) is refused
// (TMyException).
std::string currentDirName(const std::filesystem::path& mainFolder, const std::string& mainDirName);

} // namespace q12::holter
