// The operation logs of the back-end (the TFBase log functions) and of the
// study record, all Windows-1251 text, CR LF after each line:
// - Operations.log in the program folder: each line appended at its end
//   (oldest line first); once it passes 200,000 bytes it is renamed as a
//   whole to its name + "DDMMYYYYHHNNSS" (+ "_2", "_3", ... when a copy of
//   that second exists) and the next line starts a new file (the error log,
//   core/unitMyException.h, rolls over alike);
// - temp_<instance>.log in the LOGs folder two levels above the program
//   folder, newest line first, copied aside with "_" + catalogue stamp once
//   over 300,000 bytes;
// - the in-flight request files <name>.log in the program folder, left behind
//   by a request that failed or was interrupted; of those the newest
//   kKeptInFlightFiles stay.
// Of the rolled-over copies of a log the newest kKeptLogCopies stay. A line
// keeps at most kLogLineMaxText bytes of its text (an in-flight file
// kInFlightMaxInput of the request's input): a longer text keeps its start
// and says how long it was. Writers may be on any thread (one at a time).
// Errors of reading or writing a log are raised to the caller (FileError).
#pragma once
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/Build.h"
#include "platform/DateTime.h"

namespace Q12_NS {

namespace BaseLog {

inline constexpr std::size_t kLogLineMaxText = 8192;
inline constexpr std::size_t kInFlightMaxInput = 65536;
inline constexpr long long kOperationsLogMaxSize = 200000;
inline constexpr std::size_t kKeptLogCopies = 50;
inline constexpr std::size_t kKeptInFlightFiles = 200;

// The text as a log keeps it: whole up to `limit` bytes; else its first
// bytes (never half a UTF-8 character) and "... (обрезано, всего N байт)".
std::string LoggedText(std::string_view text, std::size_t limit = kLogLineMaxText);

// stamp "DD/MM/YYYY HH:NN:SS.ZZZ" + ": " + source + ", " + mess at the end of Operations.log.
void SaveToLog(std::string_view source, std::string_view mess);
// Appends the line (Windows-1251, CR LF) at the end of the log file; once
// the file passes maxSize bytes it is renamed as a whole to its name +
// "DDMMYYYYHHNNSS" (+ "_2", ... for another copy of that second), and of its
// copies the newest kKeptLogCopies stay. The caller keeps its writers one
// at a time.
void AppendToRollingLog(const std::filesystem::path& file, std::string_view line, long long maxSize);
// stamp + ": " + source + ", instName=" + instance + " " + mess at the top of the per-instance log.
void SaveToTempLog(std::string_view source, std::string_view mess);
// stamp + ": " + source + ", " + mess at the top of program folder + FName + ".log".
void SaveOperationToLog(std::string_view FName, std::string_view source, std::string_view mess);
// Deletes program folder + FName + ".log" when it exists; a failure is not reported.
void DeleteOperationLog(std::string_view FName);
// Day, month, year mod 100, hour, minute, second as two digits each, then the
// milliseconds without leading zeros.
std::string GetCatalogNameFromDT(plat::TDateTime dt);

// The request methods of the server: the only names an in-flight file is
// written under, so a method name that arrives from outside never becomes
// part of a path of its own making. The one list of them; the request
// handler of the front end adds its methods here.
inline constexpr std::string_view kRequestMethods[] = {
    "ProcessNewCGM",
    "GetPatientIDsList",
    "UpdatePatientFolder",
    "UpdateObjectMeasurementFolder",
    "GetMeasurementObject",
    "CreatePatient",
    "ProcessMeasurementFolder",
    "ConvertMeasurementUIDToTimeID",
    "SetMeasurementDiagnosys",
    "SetMeasurementDiagnosys1",
    "UploadNewCGMs",
    "UploadNewCGMs1",
    "UploadPacientsCGMs",
    "UploadPacientsCGMs1",
    "ProcessMeasurementSpecifically",
    "GetHolterMeasurementsList",
    "GetObjectMeasurementsList",
    "GetHolterMeasurementsListByObjectName",
    "GetPatientInfo",
    "GetMeasurementInfo",
    "AddExpertStatistic",
    "GetMeasurementDiagnosys",
    "SetMeasurementHolterDiagnosys",
    "GetMeasurementDatabaseStatistics",
    "GetHolterMeasurementsListByObjectName1",
    "GetMeasurementsList",
    "GetObjectMeasurementsList1",
    "GetObjectMeasurementsList2",
    "ProcessMeasurementFragmentFolder",
    "ProcessRequest",
    "CheckCreateMeasurement",
    "ProcessMeasurementFragment",
    "GetObjectMeasurementsList3",
    "Check",
};
bool IsRequestMethod(std::string_view method);

// The in-flight file of one request: written at the start under the method
// name + "_Start_" + the catalogue stamp of the start time (+ "_2", "_3",
// ... when a file of that name is left from an earlier request), removed by
// `completed` only; a request that throws leaves it behind with its input,
// and of the files left behind in the program folder the oldest beyond
// kKeptInFlightFiles then go. A method that is not one of kRequestMethods
// raises std::invalid_argument and writes nothing.
class InFlightRequest {
public:
  InFlightRequest(std::string_view method, std::string_view source, std::string_view input,
                  plat::TDateTime start = plat::now());
  ~InFlightRequest();
  InFlightRequest(const InFlightRequest&) = delete;
  InFlightRequest& operator=(const InFlightRequest&) = delete;
  void completed();
  const std::string& name() const { return name_; }

private:
  std::string name_;
  bool completed_ = false;
};

} // namespace BaseLog

namespace PacientInfoLog {
// The study record's Operations.log line (appended): stamp without
// milliseconds, no roll-over.
void SaveToLog(std::string_view source, std::string_view mess);
} // namespace PacientInfoLog

} // namespace Q12_NS
