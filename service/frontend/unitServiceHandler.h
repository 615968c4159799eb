// Unit unitServiceHandler: the request handler TServiceHandler, the layer
// between the TCP protocol and the back-end. One method per remote
// operation; each (but Initialize, Finalize and Check) runs in the request
// frame: operation-log lines at its start and end, the request's input in
// an in-flight file while it runs, the elapsed time logged when it reaches
// 30 seconds, and every failure raised again as TMyException with a source
// that names the operation. The methods take decoded texts and bytes; the
// dispatcher does the Base64. All run on the main thread, but the TCP
// handler's Check, which may run on any thread.
//
// Files and folders that a request names are confined to the allowed roots
// of the installation (ConfinedPath) before the back-end sees them.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace q12 {

struct TCPUUsageData;
class TFBase;

// How a request frame logs a call of 30 seconds or more.
enum class ElapsedForm {
  DateTime,  // the elapsed time as a date-time text: "30.12.1899 00:00:31"
  Seconds,   // whole seconds (halves to even) and " сек.": "31 сек."
};

// The slow-call message of an elapsed time, none below 30 seconds.
std::optional<std::string> SlowCallMessage(double seconds, ElapsedForm form);

// The frame of one remote request (shared by the TCP handler and the
// automation object, whose class names the log lines carry). The texts that
// differ from the frame's own are set before `run`; the source texts are
// read when they are written, so they may show values the call set.
class RequestFrame {
public:
  RequestFrame(std::string_view className, std::string_view method, std::string input, ElapsedForm form);

  // Runs the call: start line, in-flight file, call, slow line, deletion of
  // the in-flight file; the end line always; a failure of any of these
  // raised again as TMyException(failure source, failure message).
  void run(const std::function<void()>& call);

  // "Start <class>.<method>", "End <class>.<method>", "<class>.<method>"
  // unless set.
  std::function<std::string()> startSource, endSource, slowSource, failureSource;
  // The failure message from the caught one (unchanged unless set).
  std::function<std::string(const std::string&)> failureMessage;
  // The slow-line message from the form's text (unchanged unless set).
  std::function<std::string(const std::string&)> slowMessage;
  // The end line's message (empty unless set) from the elapsed seconds.
  std::function<std::string(double)> endMessage;
  // Sources that wrap the frame's steps before the call (in-flight file),
  // the call and after it (slow line, deletion) once more, for requests
  // whose failures name the step.
  std::string beforeStep, callStep, afterStep;

  const std::string& name() const { return name_; }
  double elapsedSeconds() const;

private:
  std::string prefix_;  // "<class>.<method>"
  std::string name_;    // the method: the in-flight file's prefix
  std::string input_;
  ElapsedForm form_;
  double start_ = 0;
};

// Runs the step and raises its failure again as TMyException(source,
// message) (the inner wrappers of a request).
void WrapStep(const std::string& source, const std::function<void()>& step);

// The back-end form the requests call; TMyException when the program has
// not made it.
TFBase& BackEnd();

// The process's working set in whole mebibytes (the remainder dropped);
// std::system_error when the system query fails.
std::int32_t CurrentProcessMemory();

// The request methods. The TCP handler (class name "TServiceHandler") and
// the automation object (TeleCom.h, "TcoZOROzuriv") share them: their log
// lines carry the class name, and the automation form differs where its
// calls differ (the lines of GetObjectMeasurementsList and
// GetHolterMeasurementsListByObjectName1, the in-flight file and counter of
// Check).
class TServiceHandler {
public:
  TServiceHandler(std::string className, bool automation) : cls_(std::move(className)), automation_(automation) {}

  void ProcessNewCGM(const std::string& MeasurementFolder);
  void GetPatientIDsList(const std::string& str, std::string& OutStr);
  void UpdatePatientFolder(const std::string& PatientFolder, bool UpdateFiles, bool UpdateSubFolders);
  void UpdateObjectMeasurementFolder(const std::string& PatientFolder, const std::string& TimeID);
  void GetMeasurementObject(std::int32_t MID, std::int32_t& OID);
  void CreatePatient(const std::string& str, std::string& OutStr);
  void ProcessMeasurementFolder(const std::string& MeasurementFolder, bool& flExpertProcessed,
                                std::int32_t& MesurementID);
  void ConvertMeasurementUIDToTimeID(const std::string& UID, std::string& TimeID);
  void SetMeasurementDiagnosys(std::int32_t MeasurementID, const std::string& Diagnosys, const std::string& ExpertName,
                               const std::string& ExpertSignature);
  void SetMeasurementDiagnosys1(std::int32_t MeasurementID, const std::string& Diagnosys, const std::string& ExpertName,
                                const std::string& ExpertSignature, const std::string& ExpertID);
  void UploadNewCGMs(const std::string& MeasurementsFolder);
  void UploadNewCGMs1(const std::string& MeasurementsFolder, std::string& OutStr);
  void UploadPacientsCGMs(const std::string& MeasurementsFolder);
  void UploadPacientsCGMs1(const std::string& MeasurementsFolder, std::string& OutStr);
  void ProcessMeasurementSpecifically(std::int32_t MeasurementID, std::int32_t ProcessType,
                                      std::vector<std::uint8_t>& ProcessResult);
  void GetHolterMeasurementsList(std::int32_t Count, std::string& Res);
  void GetObjectMeasurementsList(std::int32_t ObjectID, std::string& Res);
  void GetHolterMeasurementsListByObjectName(const std::string& ObjectName, std::string& Res);
  void GetPatientInfo(std::int32_t MeasurementID, std::string& Fam, std::string& sName, std::string& PName);
  void GetMeasurementInfo(std::int32_t MeasurementID, std::int32_t Version, std::string& OutStr);
  void AddExpertStatistic(const std::string& str);
  void GetMeasurementDiagnosys(std::int32_t MeasurementID, std::string& Diagnosys);
  void SetMeasurementHolterDiagnosys(std::int32_t MeasurementID, const std::vector<std::uint8_t>& Diagnosys,
                                     const std::string& ExpertName, const std::string& ExpertSignature);
  void GetMeasurementDatabaseStatistics(const std::string& Request, std::string& Responce);
  void GetHolterMeasurementsListByObjectName1(const std::string& ObjectName, const std::string& UserDomains,
                                              std::string& Res);
  void GetMeasurementsList(const std::string& InData, const std::string& UserDomains, std::string& Res);
  void GetObjectMeasurementsList1(std::int32_t ObjectID, const std::string& UserDomains, std::string& Res);
  void GetObjectMeasurementsList2(std::int32_t ObjectID, std::int32_t MeasurementType, const std::string& UserDomains,
                                  std::string& Res);
  void ProcessMeasurementFragmentFolder(const std::string& MeasurementFragmentFolder, std::string& ProcessResult,
                                        std::int32_t& MesurementID);
  void ProcessRequest(const std::string& Request, std::string& Response);
  // The back-end's set-up and tear-down (the back-end form's, then the
  // catalogue's); only start and end lines; a failure passes unchanged.
  void Initialize();
  void Finalize();
  void CheckCreateMeasurement(std::int32_t ObjectID, std::int32_t MeasurementType, double MeasurementTimeID,
                              std::int32_t MeasurementFormat, std::int32_t& MeasurementID);
  void ProcessMeasurementFragment(std::int32_t MeasurementID, const std::vector<std::uint8_t>& MeasurementFragment,
                                  std::string& MeasurementResult);
  void GetObjectMeasurementsList3(const std::string& Params, std::string& Res);
  // Code 1: the working set in mebibytes; 2: the CPU load in percent since
  // the previous reading (fraction cut off); any other code leaves oResult.
  // Writes no log. The TCP handler's may run on any thread (it touches no
  // back-end state).
  void Check(std::int32_t Code, std::int32_t& oResult);

private:
  std::string cls_;
  bool automation_;
};

// The Holter list requests' choice of list by the object name (both the TCP
// handler and the automation object): blank after trimming, the latest
// Holter studies; with UserDomains and a trimmed text holding "?xml", the
// server-wide search; otherwise by the upper-cased name.
std::string HolterListByObjectName(TFBase& base, const std::string& ObjectName);
std::string HolterListByObjectName1(TFBase& base, const std::string& ObjectName, const std::string& UserDomains);

namespace unitServiceHandler {
// The single handler; the first call (the start-up's) also makes the CPU
// usage counter of the program's own process.
TServiceHandler& ServiceHandler();
// The counter; none when the process's times cannot be read.
TCPUUsageData* CPUcnt();
} // namespace unitServiceHandler

} // namespace q12
