// Helpers shared by the units of long-term recordings: the folder names of
// a recording and its description files.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/DateTime.h"

namespace q12::holter {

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
