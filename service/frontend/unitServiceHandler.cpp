/*
 * Carries remote requests from the protocol layer to the back-end and brings the results back
 * through output parameters. Most TServiceHandler methods build a RequestFrame, adjust its log
 * texts where the defaults do not fit, and hand it a lambda that makes the back-end call. The
 * frame writes the log lines, keeps the in-flight record, times the call and turns a failure into
 * a TMyException naming the operation. Initialize, Finalize and Check do without the frame. The
 * back-end form must exist before a request reaches it, and one handler object, made on first use
 * together with the CPU counter, serves the TCP side.
 */
#include "service/frontend/unitServiceHandler.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <mutex>
#include <system_error>

#include "core/BaseLog.h"
#include "core/PatientPassword.h"
#include "core/uCpuUsage.h"
#include "core/unitMyException.h"
#include "platform/Cp1251.h"
#include "platform/DateTime.h"
#include "platform/FloatText.h"
#include "platform/Round.h"
#include "platform/Text.h"
#include "service/backend/Base.h"
#include "service/backend/BaseSettings.h"
#include "service/backend/katalog.h"
#include "service/conclusions/ExpertConclusion.h"
#include "service/conclusions/FolderRebuild.h"
#include "service/conclusions/MeasurementPackage.h"
#include "service/frontend/TeleCom.h"
#include "service/holter/HolterMeasurement.h"
#include "service/holter/HolterPortions.h"
#include "service/intake/BaseRequests.h"
#include "service/intake/Registration.h"
#include "service/intake/Upload.h"

namespace q12 {

namespace {

// Reads the steady clock, so a change of the system time during a request cannot distort its
// elapsed time. Only differences between two readings mean anything.
double monotonicSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string num(std::int64_t n) { return std::to_string(n); }

// A folder or file that the client named, checked against the allowed roots.
std::string confined(const std::string& path) { return ConfinedPath(path, "ConfinedPath"); }

} // namespace

std::optional<std::string> SlowCallMessage(double seconds, ElapsedForm form) {
  // The negated comparison also turns away NaN, which would pass a plain "seconds < 30" test.
  // Exactly 30 is already slow.
  if (!(seconds >= 30)) return std::nullopt;
  // Halves go to the even second: 30.5 gives "30 сек." and 31.5 gives "32 сек.".
  if (form == ElapsedForm::Seconds) return num(plat::roundHalfEven64(seconds)) + " сек.";
  // A date-time value counts days, hence the division: 90 seconds become 90 / 86400, about 0.00104
  // of a day, which prints as 00:01:30 on the zero date.
  return plat::formatDateTime("ddddd hh:nn:ss", seconds / 86400.0);
}

RequestFrame::RequestFrame(std::string_view className, std::string_view method, std::string input, ElapsedForm form)
    : prefix_(std::string(className) + "." + std::string(method)),
      name_(method),
      input_(std::move(input)),
      form_(form) {}

// Meaningful only once run has set start_; before that it is the bare clock reading, because
// start_ is 0.
double RequestFrame::elapsedSeconds() const { return monotonicSeconds() - start_; }

// Runs everything inside one try block, keeps a failure aside, writes the end line and only then
// raises the failure again. The source callbacks are called at the moment their line is written,
// so whatever they capture by reference must stay alive until run returns, and output parameters
// show the values they hold by then.
void RequestFrame::run(const std::function<void()>& call) {
  start_ = monotonicSeconds();
  // Without a source the step runs bare and its exception reaches the frame unchanged. With one,
  // the exception is first wrapped under the step's name, and the frame then wraps that again
  // under the operation's.
  const auto step = [](const std::string& source, const std::function<void()>& f) {
    if (source.empty()) f();
    else WrapStep(source, f);
  };
  // Shared by success and failure, so an endMessage callback also gets the elapsed seconds of a
  // failed call.
  const auto writeEnd = [&] {
    BaseLog::SaveToLog(endSource ? endSource() : "End " + prefix_, endMessage ? endMessage(elapsedSeconds()) : "");
  };
  // Holding the exception here lets the end line be written before the caller sees the failure.
  std::exception_ptr failure;
  try {
    BaseLog::SaveToLog(startSource ? startSource() : "Start " + prefix_, "");
    // Declared outside the steps because it has to live from the step before the call to the one
    // after it. It still belongs to the try block, so a failure destroys it without completed(),
    // and the in-flight file stays behind with the input of the failed request.
    std::optional<BaseLog::InFlightRequest> inFlight;
    step(beforeStep, [&] { inFlight.emplace(name_, "", input_); });
    step(callStep, call);
    step(afterStep, [&] {
      // The time is measured from the top of run, so writing the start line and the in-flight file
      // counts towards the 30 seconds.
      if (const auto m = SlowCallMessage(elapsedSeconds(), form_))
        BaseLog::SaveToLog(slowSource ? slowSource() : prefix_, slowMessage ? slowMessage(*m) : *m);
      // Comes last in the step: if writing the slow line fails, the request is not marked as
      // completed.
      inFlight->completed();
    });
  } catch (...) {
    failure = std::current_exception();
  }
  writeEnd();
  if (!failure) return;
  // Raised while the failure is handled, so that it stays the cause.
  const auto wrapped = [&](const std::string& m) {
    // Built only when the failure is raised, so failureSource can include values the call managed
    // to set before it failed.
    return TMyException(failureSource ? failureSource() : prefix_, failureMessage ? failureMessage(m) : m);
  };
  try {
    // Throwing the stored exception again is the way to sort it by type: a standard exception
    // passes on its text, anything else gets a fixed one.
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    throw wrapped(e.what());
  } catch (...) {
    throw wrapped("unknown failure");
  }
}

// Catches only standard exceptions. Any other type passes through without the step's source, and a
// surrounding frame then reports it as an unknown failure. The source is a finished string, so it
// cannot show values that the step itself changes.
void WrapStep(const std::string& source, const std::function<void()>& step) {
  try {
    step();
  } catch (const std::exception& e) {
    throw TMyException(source, e.what());
  }
}

// The request methods call this inside the frame's lambda, so a missing form is logged and
// reported under the operation's name like any other failure.
TFBase& BackEnd() {
  if (!Base::FBase) throw TMyException(ErrorKind::Internal, "BackEnd", "the back-end form has not been created");
  return *Base::FBase;
}

// Takes the second field of statm, the resident pages, and multiplies it by the page size. With
// 4096-byte pages, 25,700 resident pages are 105,267,200 bytes, or 100.39 MiB, and the result is
// 100.
std::int32_t CurrentProcessMemory() {
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  if (!f) throw std::system_error(errno, std::generic_category(), "/proc/self/statm");
  unsigned long long size = 0, resident = 0;
  const int got = std::fscanf(f, "%llu %llu", &size, &resident);
  std::fclose(f);
  // A short read need not set errno, so EIO is given explicitly. The file is already closed here,
  // on both outcomes.
  if (got != 2) throw std::system_error(EIO, std::generic_category(), "/proc/self/statm");
  const auto bytes = resident * static_cast<unsigned long long>(::sysconf(_SC_PAGESIZE));
  return static_cast<std::int32_t>(bytes / 1048576ull);
}

// Trimming only decides whether the name is blank. The search gets the upper-cased name with its
// outer spaces still in place.
std::string HolterListByObjectName(TFBase& base, const std::string& ObjectName) {
  if (plat::trimDelphi(ObjectName).empty()) return base.GetHolterList(1000);
  return base.GetHolterListByContext(plat::upperRu(ObjectName));
}

// The tests run in a fixed order: blank text, then a request document, then a name. The document
// goes on trimmed and in its own letter case, since upper-casing would alter its markup, while a
// name goes on upper-cased but untrimmed.
std::string HolterListByObjectName1(TFBase& base, const std::string& ObjectName, const std::string& UserDomains) {
  const std::string t = plat::trimDelphi(ObjectName);
  if (t.empty()) return base.GetHolterList1(200, UserDomains);
  if (t.find("?xml") != std::string::npos) return base.getFullServerList(t, UserDomains);
  return base.GetHolterListByContext1(plat::upperRu(ObjectName), UserDomains);
}

// ------------------------------------------------------------------ the methods

namespace {
// Shortens the building of a frame in the methods below. Their lambdas capture parameters and
// locals by reference, which works because run finishes before the method returns.
RequestFrame frame(const std::string& cls, std::string_view method, std::string input, ElapsedForm form) {
  return RequestFrame(cls, method, std::move(input), form);
}
constexpr auto kT = ElapsedForm::DateTime;
constexpr auto kS = ElapsedForm::Seconds;
} // namespace

void TServiceHandler::ProcessNewCGM(const std::string& MeasurementFolder) {
  // The folder is checked inside the lambda, so a refused path still leaves start and end lines
  // and comes back as this operation's failure. The in-flight input holds the name as the client
  // sent it. The methods below that take a folder follow the same pattern.
  frame(cls_, "ProcessNewCGM", MeasurementFolder, kT).run([&] {
    TRegistration reg;
    regqxw(BackEnd(), reg, confined(MeasurementFolder));
  });
}

void TServiceHandler::GetPatientIDsList(const std::string& str, std::string& OutStr) {
  frame(cls_, "GetPatientIDsList", str, kT).run([&] { OutStr = BackEnd().GetPatientIDs(str); });
}

void TServiceHandler::UpdatePatientFolder(const std::string& PatientFolder, bool UpdateFiles, bool UpdateSubFolders) {
  RequestFrame f = frame(cls_, "UpdatePatientFolder", PatientFolder, kT);
  // The flags follow the folder as digits: updating files but not subfolders gives "<folder> 1 0".
  // The start line leaves them out; the end, slow and failure lines show them.
  const std::string flags = PatientFolder + " " + (UpdateFiles ? "1" : "0") + " " + (UpdateSubFolders ? "1" : "0");
  f.startSource = [&] { return "Start " + cls_ + ".UpdatePatientFolder " + PatientFolder; };
  f.endSource = [&] { return "End " + cls_ + ".UpdatePatientFolder " + flags; };
  f.slowSource = f.failureSource = [&] { return cls_ + ".UpdatePatientFolder " + flags; };
  f.run([&] { UpdatePatient(BackEnd(), confined(PatientFolder), UpdateFiles, UpdateSubFolders); });
}

void TServiceHandler::UpdateObjectMeasurementFolder(const std::string& PatientFolder, const std::string& TimeID) {
  RequestFrame f = frame(cls_, "UpdateObjectMeasurementFolder", PatientFolder + " " + TimeID, kT);
  // Each phase has its own source, so a failure tells whether it came from preparing the in-flight
  // file, from the update itself or from the closing work. The frame's failureSource then adds the
  // folder and time ID around it.
  f.beforeStep = cls_ + ".UpdateObjectMeasurementFolder before UpdateMeasurement";
  f.callStep = cls_ + ".UpdateObjectMeasurementFolder  UpdateMeasurement";
  f.afterStep = cls_ + ".UpdateObjectMeasurementFolder after UpdateMeasurement";
  f.failureSource = [&] {
    return cls_ + ".UpdateObjectMeasurementFolder PatientFolder=" + PatientFolder + " TimeID=" + TimeID;
  };
  f.run([&] { UpdateMeasurement(BackEnd(), confined(PatientFolder), TimeID); });
}

void TServiceHandler::GetMeasurementObject(std::int32_t MID, std::int32_t& OID) {
  frame(cls_, "GetMeasurementObject", num(MID), kT).run([&] { OID = BackEnd().GetPacID(MID); });
}

void TServiceHandler::CreatePatient(const std::string& str, std::string& OutStr) {
  // The patient's password stays out of the in-flight file and the error text.
  const std::string shown = PatientPassword::WithoutPassword(str);
  RequestFrame f = frame(cls_, "CreatePatient", shown, kT);
  f.failureMessage = [&](const std::string& m) { return m + " " + shown; };
  // The back-end gets the full text, password included; only the logged copy is shortened.
  f.run([&] { OutStr = BackEnd().GetPatient(str); });
}

void TServiceHandler::ProcessMeasurementFolder(const std::string& MeasurementFolder, bool& flExpertProcessed,
                                               std::int32_t& MesurementID) {
  RequestFrame f = frame(cls_, "ProcessMeasurementFolder", MeasurementFolder, kS);
  // Evaluated when a line is written, not here. The end line of a successful call therefore shows
  // the new ID, while a failed one shows whatever the caller's variable held before. The start
  // line omits the ID because it is not yet known.
  const auto withId = [&] { return MeasurementFolder + " " + num(MesurementID); };
  f.startSource = [&] { return "Start " + cls_ + ".ProcessMeasurementFolder " + MeasurementFolder; };
  f.endSource = [&] { return "End " + cls_ + ".ProcessMeasurementFolder " + withId(); };
  f.slowSource = f.failureSource = [&] { return cls_ + ".ProcessMeasurementFolder " + withId(); };
  f.failureMessage = [&](const std::string& m) { return m + " " + MeasurementFolder; };
  f.run([&] {
    TFBase& base = BackEnd();
    const std::string folder = confined(MeasurementFolder);
    TRegistration reg;
    // Caught by hand instead of through WrapStep, because the source must be put together after
    // the failure: it then shows the ID that the registration had reached in reg.MesID beside the
    // caller's still unchanged value.
    try {
      regqxw(base, reg, folder);
      MesurementID = reg.MesID;
    } catch (const std::exception& e) {
      throw TMyException("regqxw " + num(MesurementID) + " MesID " + num(reg.MesID), e.what());
    }
    // Set only after a successful registration, and inverted: without a computer conclusion in the
    // registration record, the measurement is reported as processed by an expert. After a failure
    // the flag keeps the caller's value.
    flExpertProcessed = !reg.ComputerConclusion;
    MesurementID = reg.MesID;
  });
}

void TServiceHandler::ConvertMeasurementUIDToTimeID(const std::string& UID, std::string& TimeID) {
  frame(cls_, "ConvertMeasurementUIDToTimeID", UID, kS).run([&] { TimeID = BackEnd().ConvertID(UID); });
}

void TServiceHandler::SetMeasurementDiagnosys(std::int32_t MeasurementID, const std::string& Diagnosys,
                                              const std::string& ExpertName, const std::string& ExpertSignature) {
  frame(cls_, "SetMeasurementDiagnosys",
        num(MeasurementID) + " " + Diagnosys + " " + ExpertName + " " + ExpertSignature, kS)
      .run([&] { SetDiagnosys(BackEnd(), MeasurementID, Diagnosys, ExpertName, ExpertSignature); });
}

void TServiceHandler::SetMeasurementDiagnosys1(std::int32_t MeasurementID, const std::string& Diagnosys,
                                               const std::string& ExpertName, const std::string& ExpertSignature,
                                               const std::string& ExpertID) {
  RequestFrame f =
      frame(cls_, "SetMeasurementDiagnosys1",
            num(MeasurementID) + " " + Diagnosys + " " + ExpertName + " " + ExpertSignature + " " + ExpertID, kS);
  // Names the measurement and the expert but leaves out the diagnosis text, which the in-flight
  // input does hold.
  f.failureSource = [&] {
    return cls_ + ".SetMeasurementDiagnosys1 MeasurementID=" + num(MeasurementID) + " ExpertName=" + ExpertName +
           " ExpertSignature=" + ExpertSignature + " ExpertID=" + ExpertID;
  };
  f.run([&] {
    std::string name = ExpertName;  // the operation may change it; the change is not used
    SetDiagnosys1(BackEnd(), MeasurementID, Diagnosys, name, ExpertSignature, ExpertID);
  });
}

void TServiceHandler::UploadNewCGMs(const std::string& MeasurementsFolder) {
  frame(cls_, "UploadNewCGMs", MeasurementsFolder, kS).run([&] { Upload(BackEnd(), confined(MeasurementsFolder)); });
}

// Does the same work as UploadNewCGMs, but hands the text returned by Upload to the caller instead
// of dropping it.
void TServiceHandler::UploadNewCGMs1(const std::string& MeasurementsFolder, std::string& OutStr) {
  frame(cls_, "UploadNewCGMs1", MeasurementsFolder, kS).run([&] {
    OutStr = Upload(BackEnd(), confined(MeasurementsFolder));
  });
}

// The process-wide date and number formats that the catalogue import relies
// on are the fixed server formats of the platform (plat::serverFormat), so
// setting them again before it changes nothing.
void TServiceHandler::UploadPacientsCGMs(const std::string& MeasurementsFolder) {
  frame(cls_, "UploadPacientsCGMs", MeasurementsFolder, kS).run([&] {
    AddKatalog(BackEnd(), confined(MeasurementsFolder));
  });
}

// The same import as UploadPacientsCGMs, with the result text of AddKatalog returned.
void TServiceHandler::UploadPacientsCGMs1(const std::string& MeasurementsFolder, std::string& OutStr) {
  frame(cls_, "UploadPacientsCGMs1", MeasurementsFolder, kS).run([&] {
    OutStr = AddKatalog(BackEnd(), confined(MeasurementsFolder));
  });
}

void TServiceHandler::ProcessMeasurementSpecifically(std::int32_t MeasurementID, std::int32_t ProcessType,
                                                     std::vector<std::uint8_t>& ProcessResult) {
  RequestFrame f = frame(cls_, "ProcessMeasurementSpecifically", num(MeasurementID) + " " + num(ProcessType), kS);
  // The log and failure lines carry only the measurement ID; the process type appears only in the
  // in-flight input.
  const std::string text = cls_ + ".ProcessMeasurementSpecifically MeasurementID " + num(MeasurementID);
  f.startSource = [&] { return "Start " + text; };
  f.endSource = [&] { return "End " + text; };
  f.slowSource = f.failureSource = [&] { return text; };
  f.run([&] { ProcessResult = GroupProcess(BackEnd(), MeasurementID, ProcessType); });
}

void TServiceHandler::GetHolterMeasurementsList(std::int32_t Count, std::string& Res) {
  frame(cls_, "GetHolterMeasurementsList", num(Count), kS).run([&] { Res = BackEnd().GetHolterList(Count); });
}

void TServiceHandler::GetObjectMeasurementsList(std::int32_t ObjectID, std::string& Res) {
  RequestFrame f = frame(cls_, "GetObjectMeasurementsList", num(ObjectID), kS);
  // The TCP handler's lines name the back-end operation; the automation
  // object's only its failure does.
  if (!automation_) {
    f.startSource = [this] { return "Start " + cls_ + ".GetObjectsList"; };
    f.endSource = [this] { return "End " + cls_ + ".GetObjectsList"; };
    f.slowSource = [this] { return cls_ + ".GetObjectsList"; };
  }
  f.failureSource = [this] { return cls_ + ".GetObjectsList"; };
  f.run([&] { Res = BackEnd().GetObjectsList(ObjectID); });
}

void TServiceHandler::GetHolterMeasurementsListByObjectName(const std::string& ObjectName, std::string& Res) {
  frame(cls_, "GetHolterMeasurementsListByObjectName", ObjectName, kS).run([&] {
    Res = HolterListByObjectName(BackEnd(), ObjectName);
  });
}

void TServiceHandler::GetPatientInfo(std::int32_t MeasurementID, std::string& Fam, std::string& sName,
                                     std::string& PName) {
  frame(cls_, "GetPatientInfo", num(MeasurementID), kS).run([&] {
    BackEnd().GetPatInfo(MeasurementID, Fam, sName, PName);
  });
}

void TServiceHandler::GetMeasurementInfo(std::int32_t MeasurementID, std::int32_t Version, std::string& OutStr) {
  frame(cls_, "GetMeasurementInfo", num(MeasurementID) + " " + num(Version), kS).run([&] {
    BackEnd().GetMeasurementInfo(MeasurementID, Version, OutStr);
  });
}

void TServiceHandler::AddExpertStatistic(const std::string& str) {
  frame(cls_, "AddExpertStatistic", str, kS).run([&] { BackEnd().AddExpertStat(str); });
}

void TServiceHandler::GetMeasurementDiagnosys(std::int32_t MeasurementID, std::string& Diagnosys) {
  RequestFrame f = frame(cls_, "GetMeasurementDiagnosys", num(MeasurementID), kS);
  f.startSource = [this] { return "Start " + cls_ + ".GetMeasurementDiagnosys "; };
  f.endSource = [this] { return "End " + cls_ + ".GetMeasurementDiagnosys "; };
  // Read after the call, so a slow line shows the diagnosis just fetched. The failure source uses
  // the ID instead, because after a failure there may be no diagnosis to show.
  f.slowSource = [&] { return cls_ + ".GetMeasurementDiagnosys " + Diagnosys; };
  f.failureSource = [&] { return cls_ + ".GetMeasurementDiagnosys MeasurementID=" + num(MeasurementID); };
  f.run([&] { Diagnosys = GetDiagnosys(BackEnd(), MeasurementID); });
}

void TServiceHandler::SetMeasurementHolterDiagnosys(std::int32_t MeasurementID,
                                                    const std::vector<std::uint8_t>& Diagnosys,
                                                    const std::string& ExpertName, const std::string& ExpertSignature) {
  // Written before the frame exists, so it comes ahead of the start line, and a failure here is
  // not wrapped by the frame.
  BaseLog::SaveToTempLog("SetMeasurementHolterDiagnosys", "MeasurementID=" + num(MeasurementID));
  RequestFrame f =
      frame(cls_, "SetMeasurementHolterDiagnosys", num(MeasurementID) + " " + ExpertName + " " + ExpertSignature, kS);
  // Puts the ID before the time, for example "MeasurementID=7 31 сек.". The diagnosis bytes appear
  // in none of this request's log texts.
  f.slowMessage = [&](const std::string& seconds) { return "MeasurementID=" + num(MeasurementID) + " " + seconds; };
  f.run([&] { SetHolterDiagnosys(BackEnd(), MeasurementID, Diagnosys, ExpertName, ExpertSignature); });
}

void TServiceHandler::GetMeasurementDatabaseStatistics(const std::string& Request, std::string& Responce) {
  frame(cls_, "GetMeasurementDatabaseStatistics", Request, kS).run([&] {
    Responce = BackEnd().GetStatistics(Request);
  });
}

void TServiceHandler::GetHolterMeasurementsListByObjectName1(const std::string& ObjectName,
                                                             const std::string& UserDomains, std::string& Res) {
  RequestFrame f = frame(cls_, "GetHolterMeasurementsListByObjectName1", ObjectName + " " + UserDomains, kS);
  // Built once because the TCP handler writes the same line twice, before and after the call.
  const std::string start = "Start " + cls_ + ".GetHolterMeasurementsListByObjectName1 ObjectName=" + ObjectName +
                            " UserDomains=" + UserDomains;
  f.startSource = [&] { return start; };
  // The TCP handler repeats its start line after the call and ends with the
  // seconds taken.
  if (!automation_) f.endMessage = [](double seconds) { return num(plat::roundHalfEven64(seconds)) + " сек."; };
  f.run([&] {
    Res = HolterListByObjectName1(BackEnd(), ObjectName, UserDomains);
    // Part of the call, so the repeated line appears only when the list was obtained, and before
    // any slow line and the end line.
    if (!automation_) BaseLog::SaveToLog(start, "");
  });
}

void TServiceHandler::GetMeasurementsList(const std::string& InData, const std::string& UserDomains, std::string& Res) {
  frame(cls_, "GetMeasurementsList", InData + " " + UserDomains, kS).run([&] {
    Res = BackEnd().GetMeasList(100, InData, UserDomains);
  });
}

void TServiceHandler::GetObjectMeasurementsList1(std::int32_t ObjectID, const std::string& UserDomains,
                                                 std::string& Res) {
  frame(cls_, "GetObjectMeasurementsList1", num(ObjectID) + " " + UserDomains, kS).run([&] {
    Res = BackEnd().GetObjectsList1(ObjectID, UserDomains);
  });
}

void TServiceHandler::GetObjectMeasurementsList2(std::int32_t ObjectID, std::int32_t MeasurementType,
                                                 const std::string& UserDomains, std::string& Res) {
  frame(cls_, "GetObjectMeasurementsList2", num(ObjectID) + " " + num(MeasurementType) + " " + UserDomains, kS)
      .run([&] { Res = BackEnd().GetObjectsList2(ObjectID, MeasurementType, UserDomains); });
}

// Works in two stages: the fragment folder is first turned into a Holter folder, which is then
// registered like an ordinary measurement. Each stage has its own wrapper, so the failure shows
// which one broke.
void TServiceHandler::ProcessMeasurementFragmentFolder(const std::string& MeasurementFragmentFolder,
                                                       std::string& ProcessResult, std::int32_t& MesurementID) {
  RequestFrame f = frame(cls_, "ProcessMeasurementFragmentFolder", MeasurementFragmentFolder, kS);
  f.failureSource = [&] { return cls_ + ".ProcessMeasurementFragmentFolder " + MeasurementFragmentFolder; };
  f.run([&] {
    TFBase& base = BackEnd();
    std::string folder;
    WrapStep(cls_ + ".ProcessMeasurementFragmentFolder fbase.CreateHolterDir " + MeasurementFragmentFolder,
             [&] { folder = holter::CreateHolterDir(base, confined(MeasurementFragmentFolder), ProcessResult); });
    // No folder is an ordinary outcome, not a failure: the caller gets ID 0, nothing is
    // registered, and ProcessResult keeps what CreateHolterDir left in it.
    if (folder.empty()) {
      MesurementID = 0;
      return;
    }
    TRegistration reg;
    // Has to be set before regqxw, which receives this record.
    reg.CheckFragment = false;
    WrapStep(cls_ + ".ProcessMeasurementFragmentFolder fbase.regqxw(str) " + folder,
             [&] { regqxw(base, reg, folder); });
    MesurementID = reg.MesID;
  });
}

void TServiceHandler::ProcessRequest(const std::string& Request, std::string& Response) {
  RequestFrame f = frame(cls_, "ProcessRequest", Request, kS);
  f.failureSource = [&] { return cls_ + ".ProcessRequest " + Request; };
  f.run([&] { ProcRequest(BackEnd(), Request, Response); });
}

void TServiceHandler::Initialize() {
  BaseLog::SaveToLog("Start " + cls_ + ".Initialize", "");
  // The destructor writes the end line on every way out, including an exception, which then passes
  // on without the frame's wrapping.
  struct End {
    const std::string& cls;
    ~End() { BaseLog::SaveToLog("End " + cls + ".Initialize", ""); }
  } end{cls_};
  BackEnd().Initialize();
  // Checked after the back-end's own set-up, so when this throws the back-end form has already
  // been initialized.
  if (!katalog::FKatalog)
    throw TMyException(ErrorKind::Internal, cls_ + ".Initialize", "the catalogue form has not been created");
  katalog::FKatalog->Initialize();
}

void TServiceHandler::Finalize() {
  BaseLog::SaveToLog("Start " + cls_ + ".Finalize", "");
  struct End {
    const std::string& cls;
    ~End() { BaseLog::SaveToLog("End " + cls + ".Finalize", ""); }
  } end{cls_};
  BackEnd().Finalize();
  // Unlike Initialize, a missing catalogue form is simply skipped, so tear-down also works after a
  // start that never got that far. An exception from the back-end's Finalize skips this step.
  if (katalog::FKatalog) katalog::FKatalog->Finalize();
}

void TServiceHandler::CheckCreateMeasurement(std::int32_t ObjectID, std::int32_t MeasurementType,
                                             double MeasurementTimeID, std::int32_t MeasurementFormat,
                                             std::int32_t& MeasurementID) {
  RequestFrame f = frame(cls_, "CheckCreateMeasurement",
                         num(ObjectID) + " " + plat::floatToStr(MeasurementTimeID) + " " + num(MeasurementFormat), kS);
  f.failureSource = [this] { return cls_ + ".CheckCreateMeasurement "; };
  // Adds the object to the caught text, for example "<message> ObjectID = 12".
  f.failureMessage = [&](const std::string& m) { return m + " ObjectID = " + num(ObjectID); };
  f.run([&] {
    MeasurementID =
        holter::CheckMeasurement(BackEnd(), ObjectID, MeasurementType, MeasurementTimeID, MeasurementFormat);
  });
}

void TServiceHandler::ProcessMeasurementFragment(std::int32_t MeasurementID,
                                                 const std::vector<std::uint8_t>& MeasurementFragment,
                                                 std::string& MeasurementResult) {
  // Only the ID goes into the in-flight input; the fragment's bytes are left out of it.
  RequestFrame f = frame(cls_, "ProcessMeasurementFragment", num(MeasurementID), kS);
  f.failureSource = [this] { return cls_ + ".ProcessMeasurementFragment "; };
  f.run([&] { MeasurementResult = holter::addFragment(BackEnd(), MeasurementID, MeasurementFragment); });
}

void TServiceHandler::GetObjectMeasurementsList3(const std::string& Params, std::string& Res) {
  RequestFrame f = frame(cls_, "GetObjectMeasurementsList3", Params, kS);
  f.failureSource = [this] { return cls_ + ".GetObjectMeasurementsList3 "; };
  f.run([&] { Res = BackEnd().GetMeasListByParams(Params); });
}

void TServiceHandler::Check(std::int32_t Code, std::int32_t& oResult) {
  // The automation object keeps the call's input in an in-flight file (left
  // behind when it fails) and reads the back-end's counter, which exists
  // once the back-end is set up; the TCP handler logs nothing and has a
  // counter of its own from start-up.
  std::optional<BaseLog::InFlightRequest> inFlight;
  // Stays empty for the TCP handler, so that handler creates no in-flight file.
  if (automation_) inFlight.emplace("Check", "", "code=" + num(Code));
  if (Code == 1) {
    oResult = CurrentProcessMemory();
  } else if (Code == 2 && automation_) {
    oResult = TeleCom::CurrentCPUUsage();
  } else if (Code == 2) {
    // The TCP request runs on its connection's thread: one reading of the
    // counter at a time.
    static std::mutex reading;
    // The lock covers both getting the counter and reading it. The load is measured since the
    // previous reading, so two overlapping readings would disturb each other's interval.
    const std::lock_guard<std::mutex> one(reading);
    TCPUUsageData* counter = unitServiceHandler::CPUcnt();
    if (!counter)
      throw TMyException(ErrorKind::Internal, cls_ + ".Check", "the CPU usage of the process cannot be read");
    // Cuts the fraction off instead of rounding: 37.9 becomes 37.
    oResult = static_cast<std::int32_t>(std::trunc(wsGetCpuUsage(*counter)));
  }
  // Reached for an unknown code too, which counts as completed with oResult untouched. An
  // exception above skips it.
  if (inFlight) inFlight->completed();
}

namespace unitServiceHandler {

namespace {
// Owns the counter for the rest of the program's run; CPUcnt gives out only a plain pointer, which
// callers must not delete.
std::unique_ptr<TCPUUsageData> counter;
}

TServiceHandler& ServiceHandler() {
  static TServiceHandler handler("TServiceHandler", false);
  // Initializing a local static runs the lambda exactly once, even when several threads arrive
  // together. An empty counter is therefore final: later calls do not try to make it again.
  static const bool counted = [] {
    counter = wsCreateUsageCounter(static_cast<std::uint32_t>(::getpid()));
    return true;
  }();
  (void)counted;
  return handler;
}

TCPUUsageData* CPUcnt() {
  // Called for its side effect: it makes sure the attempt to create the counter has been made,
  // even if nobody has asked for the handler yet.
  ServiceHandler();
  return counter.get();
}

} // namespace unitServiceHandler

} // namespace q12
