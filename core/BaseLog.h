// The operation logs of the back-end (the TFBase log functions) and of the
// study record, all Windows-1251 text, newest line first, each call rereading
// and rewriting its file:
// - Operations.log in the program folder, copied aside with a
//   "DDMMYYYYHHNNSS" stamp once it passes 200,000 bytes;
// - temp_<instance>.log in the LOGs folder two levels above the program
//   folder, copied aside with "_" + catalogue stamp once over 300,000 bytes;
// - the in-flight request files <name>.log in the program folder, left behind
//   by a request that failed or was interrupted.
// Errors of reading or writing a log are raised to the caller (FileError).
#pragma once
#include <string>
#include <string_view>

#include "core/Build.h"
#include "platform/DateTime.h"

namespace Q12_NS {

namespace BaseLog {

// stamp "DD/MM/YYYY HH:NN:SS.ZZZ" + ": " + source + ", " + mess at the top of Operations.log.
void SaveToLog(std::string_view source, std::string_view mess);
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
// name + "_Start_" + the catalogue stamp of the start time, removed by
// `completed` only; a request that throws leaves it behind with its input.
// A method that is not one of kRequestMethods raises std::invalid_argument
// and writes nothing.
class InFlightRequest {
public:
  InFlightRequest(std::string_view method, std::string_view source, std::string_view input,
                  plat::TDateTime start = plat::now());
  void completed() const;
  const std::string& name() const { return name_; }

private:
  std::string name_;
};

} // namespace BaseLog

namespace PacientInfoLog {
// The study record's Operations.log line: stamp without milliseconds, no roll-over.
void SaveToLog(std::string_view source, std::string_view mess);
} // namespace PacientInfoLog

} // namespace Q12_NS
