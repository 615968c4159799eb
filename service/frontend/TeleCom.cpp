/*
 * Puts a COM-style face on the server's request handler: an interface method wraps one handler
 * operation in a lambda, and the helper `call` runs that lambda on the main thread and turns its
 * outcome into a status code. The objects carry no data, so whatever one of them changes through
 * the single shared handler is there for the others too. Creating and destroying objects feeds the
 * live-object count, on which the end of a server started by COM depends. The rest supplies the
 * class's registration record and the two process figures, of which the CPU load can be read only
 * once the back-end has made its counter.
 */
#include "service/frontend/TeleCom.h"

#include <cmath>
#include <functional>

#include "core/uCpuUsage.h"
#include "core/unitMyException.h"

#include "platform/MainThread.h"
#include "service/backend/ProcessCpu.h"
#include "service/frontend/unitServiceHandler.h"

namespace q12 {

// The class identifier stays a plain array of bytes in the program's data:
// the instance manager rewrites two of them in a copy of the program, and
// the copy must use what it finds there.
const plat::com::Guid LIBID_Velunor12 = {0xFD, 0xE5, 0xDB, 0xF7, 0x96, 0x68, 0x54, 0x4F,
                                         0xBC, 0xF4, 0x27, 0xAB, 0xF0, 0xEF, 0x93, 0xFC};
// A const object at namespace scope would be private to this source file; the extern declarations
// in Velunor12_TLB.h give these identifiers external linkage, which the start-up code needs when
// it builds the AppID key from the class identifier.
const plat::com::Guid IID_IZOROzuriv = {0x17, 0xE1, 0x39, 0xA5, 0x11, 0xD1, 0x53, 0x40,
                                        0x83, 0xBA, 0x10, 0x6E, 0xFD, 0x40, 0x91, 0x81};
const plat::com::Guid CLASS_ZOROzuriv = {0x5F, 0xAD, 0xE0, 0x8B, 0xD3, 0x88, 0xB7, 0x42,
                                         0xA7, 0x18, 0xE1, 0xF9, 0x54, 0x35, 0x65, 0xE0};

namespace {

using plat::com::RPC_E_SERVERFAULT;
using plat::com::S_OK;

// The handler is built on first use. Since `call` evaluates this inside the lambda it hands over,
// construction happens on the main thread as well, and an exception from the constructor becomes a
// fault status like any other; the next call then tries the construction again.
TServiceHandler& automation() {
  static TServiceHandler handler("TcoZOROzuriv", true);
  return handler;
}

// One call: on the main thread; a failure writes its Errors.log line, where
// the call ends, and becomes the server-fault status.
HRESULT call(const std::function<void(TServiceHandler&)>& body) {
  try {
    // The lambdas capture the caller's arguments and out parameters by reference, so this relies
    // on the executor returning only after the body has ended and on its passing the body's
    // exception back to this thread. Merely queuing the body would leave dangling references and
    // answer S_OK too early.
    plat::mainThread().call([&] { body(automation()); });
    return S_OK;
  } catch (const std::exception& e) {
    LogFailure("TcoZOROzuriv", e);
    return RPC_E_SERVERFAULT;
  } catch (...) {
    // A thrown value that is not a std::exception has no text to log, so a fixed kind and message
    // stand in. Without this branch such a value would leave the interface method as an exception
    // instead of a status.
    LogFailure(ErrorKind::Internal, "TcoZOROzuriv", "unknown failure");
    return RPC_E_SERVERFAULT;
  }
}

// Compares with zero and not with VARIANT_TRUE: a caller that passes 1 means true, but 1 is not
// equal to -1.
bool isTrue(VARIANT_BOOL b) { return b != 0; }

// Adapter without fields; a new method has to go through `call`, or it would touch the back-end
// outside the main thread and let exceptions out to the client.
class TcoZOROzuriv final : public IZOROzuriv {
public:
  // Paired with the destructor: one count up and one down per object. The count that falls here
  // may end the main loop when COM started the program, through the callback that the start-up
  // code registers.
  TcoZOROzuriv() { plat::com::serverObjects().created(); }
  ~TcoZOROzuriv() override { plat::com::serverObjects().released(); }

  HRESULT ProcessNewCGM(const std::string& MeasurementFolder) override {
    return call([&](TServiceHandler& h) { h.ProcessNewCGM(MeasurementFolder); });
  }
  HRESULT GetPatientIDsList(const std::string& str, std::string& OutStr) override {
    // Clearing comes before the input is read, so the input and the output must be different
    // strings; passing one string for both would hand the handler an empty input. The same holds
    // for the other methods with a text output.
    OutStr.clear();
    return call([&](TServiceHandler& h) { h.GetPatientIDsList(str, OutStr); });
  }
  HRESULT UpdatePatientFolder(const std::string& PatientFolder, VARIANT_BOOL UpdateFiles,
                              VARIANT_BOOL UpdateSubFolders) override {
    return call([&](TServiceHandler& h) {
      h.UpdatePatientFolder(PatientFolder, isTrue(UpdateFiles), isTrue(UpdateSubFolders));
    });
  }
  HRESULT CreatePatient(const std::string& str, std::string& OutStr) override {
    OutStr.clear();
    return call([&](TServiceHandler& h) { h.CreatePatient(str, OutStr); });
  }
  HRESULT ProcessMeasurementFolder(const std::string& MeasurementFolder, VARIANT_BOOL& flExpertProcessed,
                                   std::int32_t& MesurementID) override {
    return call([&](TServiceHandler& h) {
      // The handler reports a C++ bool, the interface an automation Boolean, so a local takes the
      // value and is converted after the handler returns: true becomes -1, false 0. If the handler
      // throws, flExpertProcessed keeps the caller's value, while MesurementID may already have
      // been written.
      bool expert = false;
      h.ProcessMeasurementFolder(MeasurementFolder, expert, MesurementID);
      flExpertProcessed = expert ? plat::com::VARIANT_TRUE : plat::com::VARIANT_FALSE;
    });
  }
  HRESULT ConvertMeasurementUIDToTimeID(const std::string& UID, std::string& TimeID) override {
    TimeID.clear();
    return call([&](TServiceHandler& h) { h.ConvertMeasurementUIDToTimeID(UID, TimeID); });
  }
  HRESULT SetMeasurementDiagnosys(std::int32_t MeasurementID, const std::string& Diagnosys,
                                  const std::string& ExpertName, const std::string& ExpertSignature) override {
    return call(
        [&](TServiceHandler& h) { h.SetMeasurementDiagnosys(MeasurementID, Diagnosys, ExpertName, ExpertSignature); });
  }
  HRESULT UploadNewCGMs(const std::string& MeasurementsFolder) override {
    return call([&](TServiceHandler& h) { h.UploadNewCGMs(MeasurementsFolder); });
  }
  HRESULT ProcessMeasurementSpecifically(std::int32_t MeasurementID, std::int32_t ProcessType,
                                         std::vector<std::uint8_t>& ProcessResult) override {
    return call([&](TServiceHandler& h) {
      // The bytes are collected in a local and moved out only on success, so a failure leaves the
      // caller's old ProcessResult in place, unlike the text outputs, which are empty by then.
      std::vector<std::uint8_t> package;
      h.ProcessMeasurementSpecifically(MeasurementID, ProcessType, package);
      ProcessResult = std::move(package);
    });
  }
  HRESULT UploadPacientsCGMs(const std::string& MeasurementsFolder) override {
    return call([&](TServiceHandler& h) { h.UploadPacientsCGMs(MeasurementsFolder); });
  }
  HRESULT GetHolterMeasurementsList(std::int32_t Count, std::string& Result) override {
    Result.clear();
    return call([&](TServiceHandler& h) { h.GetHolterMeasurementsList(Count, Result); });
  }
  HRESULT GetPatientInfo(std::int32_t MeasurementID, std::string& Fam, std::string& Name, std::string& PName) override {
    // All three parts are emptied before the call, so a failed lookup cannot leave the name of a
    // previously queried patient in the caller's strings.
    Fam.clear();
    Name.clear();
    PName.clear();
    return call([&](TServiceHandler& h) { h.GetPatientInfo(MeasurementID, Fam, Name, PName); });
  }
  HRESULT GetMeasurementInfo(std::int32_t MeasurementID, std::int32_t Version, std::string& OutStr) override {
    OutStr.clear();
    return call([&](TServiceHandler& h) { h.GetMeasurementInfo(MeasurementID, Version, OutStr); });
  }
  HRESULT AddExpertStatistic(const std::string& str) override {
    return call([&](TServiceHandler& h) { h.AddExpertStatistic(str); });
  }
  HRESULT GetHolterMeasurementsListByObjectName(const std::string& ObjectName, std::string& Res) override {
    Res.clear();
    return call([&](TServiceHandler& h) { h.GetHolterMeasurementsListByObjectName(ObjectName, Res); });
  }
  HRESULT GetMeasurementDiagnosys(std::int32_t MeasurementID, std::string& Diagnosys) override {
    Diagnosys.clear();
    return call([&](TServiceHandler& h) { h.GetMeasurementDiagnosys(MeasurementID, Diagnosys); });
  }
  HRESULT SetMeasurementHolterDiagnosys(std::int32_t MeasurementID, const std::vector<std::uint8_t>& Diagnosys,
                                        const std::string& ExpertName, const std::string& ExpertSignature) override {
    return call([&](TServiceHandler& h) {
      h.SetMeasurementHolterDiagnosys(MeasurementID, Diagnosys, ExpertName, ExpertSignature);
    });
  }
  HRESULT GetObjectMeasurementsList(std::int32_t ObjectID, std::string& Res) override {
    Res.clear();
    return call([&](TServiceHandler& h) { h.GetObjectMeasurementsList(ObjectID, Res); });
  }
  HRESULT UpdateObjectMeasurementFolder(const std::string& PatientFolder, const std::string& TimeID) override {
    return call([&](TServiceHandler& h) { h.UpdateObjectMeasurementFolder(PatientFolder, TimeID); });
  }
  // OID is not reset on entry; after a fault status it may still hold the caller's earlier number,
  // so the status must be looked at first.
  HRESULT GetMeasurementObject(std::int32_t MID, std::int32_t& OID) override {
    return call([&](TServiceHandler& h) { h.GetMeasurementObject(MID, OID); });
  }
  HRESULT GetMeasurementDatabaseStatistics(const std::string& Request, std::string& Responce) override {
    Responce.clear();
    return call([&](TServiceHandler& h) { h.GetMeasurementDatabaseStatistics(Request, Responce); });
  }
  HRESULT GetHolterMeasurementsListByObjectName1(const std::string& ObjectName, const std::string& UserDomains,
                                                 std::string& Res) override {
    Res.clear();
    return call([&](TServiceHandler& h) { h.GetHolterMeasurementsListByObjectName1(ObjectName, UserDomains, Res); });
  }
  HRESULT GetObjectMeasurementsList1(std::int32_t ObjectID, const std::string& UserDomains, std::string& Res) override {
    Res.clear();
    return call([&](TServiceHandler& h) { h.GetObjectMeasurementsList1(ObjectID, UserDomains, Res); });
  }
  HRESULT UploadNewCGMs1(const std::string& MeasurementsFolder, std::string& Res) override {
    Res.clear();
    return call([&](TServiceHandler& h) { h.UploadNewCGMs1(MeasurementsFolder, Res); });
  }
  HRESULT UploadPacientsCGMs1(const std::string& MeasurementsFolder, std::string& Res) override {
    Res.clear();
    return call([&](TServiceHandler& h) { h.UploadPacientsCGMs1(MeasurementsFolder, Res); });
  }
  HRESULT GetObjectMeasurementsList2(std::int32_t ObjectID, std::int32_t MeasurementType,
                                     const std::string& UserDomains, std::string& Res) override {
    Res.clear();
    return call([&](TServiceHandler& h) { h.GetObjectMeasurementsList2(ObjectID, MeasurementType, UserDomains, Res); });
  }
  HRESULT ProcessMeasurementFragmentFolder(const std::string& MeasurementFolder, std::string& ProcessResult,
                                           std::int32_t& MesurementID) override {
    // Only the text is reset; MesurementID means something only after S_OK.
    ProcessResult.clear();
    return call([&](TServiceHandler& h) {
      h.ProcessMeasurementFragmentFolder(MeasurementFolder, ProcessResult, MesurementID);
    });
  }
  // Acts on the back-end shared by all objects, not on this object: initialising through one of
  // them serves the others, and finalising through one ends it for them too.
  HRESULT Initialize() override {
    return call([](TServiceHandler& h) { h.Initialize(); });
  }
  HRESULT Finalize() override {
    return call([](TServiceHandler& h) { h.Finalize(); });
  }
  // Goes through the main thread like the other methods, so it waits behind a long request,
  // whereas the "Check" of the TCP protocol is answered on the thread that read it.
  HRESULT Check(std::int32_t Code, std::int32_t& oResult) override {
    return call([&](TServiceHandler& h) { h.Check(Code, oResult); });
  }
  HRESULT GetMeasurementsList(const std::string& InData, const std::string& UserDomains, std::string& Res) override {
    Res.clear();
    return call([&](TServiceHandler& h) { h.GetMeasurementsList(InData, UserDomains, Res); });
  }
  HRESULT SetMeasurementDiagnosys1(std::int32_t MeasurementID, const std::string& Diagnosys,
                                   const std::string& ExpertName, const std::string& ExpertSignature,
                                   const std::string& ExpertID) override {
    // The decimal separator is the fixed "." of the server's formats, so the
    // call sets nothing first.
    return call([&](TServiceHandler& h) {
      h.SetMeasurementDiagnosys1(MeasurementID, Diagnosys, ExpertName, ExpertSignature, ExpertID);
    });
  }
  // S_OK says only that the handler returned without an exception; what became of the request
  // itself has to be read from Response.
  HRESULT ProcessRequest(const std::string& Request, std::string& Response) override {
    Response.clear();
    return call([&](TServiceHandler& h) { h.ProcessRequest(Request, Response); });
  }
  HRESULT CheckCreateMeasurement(std::int32_t ObjectID, std::int32_t MeasurementType, double MeasurementTimeID,
                                 std::int32_t MeasurementFormat, std::int32_t& MeasurementID) override {
    return call([&](TServiceHandler& h) {
      h.CheckCreateMeasurement(ObjectID, MeasurementType, MeasurementTimeID, MeasurementFormat, MeasurementID);
    });
  }
  // The fragment is passed on by reference without a copy here, so the caller must leave the
  // vector unchanged until the method returns.
  HRESULT ProcessMeasurementFragment(std::int32_t MeasurementID, const std::vector<std::uint8_t>& MeasurementFragment,
                                     std::string& Result) override {
    Result.clear();
    return call([&](TServiceHandler& h) { h.ProcessMeasurementFragment(MeasurementID, MeasurementFragment, Result); });
  }
  HRESULT GetObjectMeasurementsList3(const std::string& Params, std::string& Result) override {
    Result.clear();
    return call([&](TServiceHandler& h) { h.GetObjectMeasurementsList3(Params, Result); });
  }
};

} // namespace

// The class is local to this source file, so other code obtains objects only here and sees them
// through the interface. The shared pointer's last owner triggers the destructor and with it the
// drop in the live count.
std::shared_ptr<IZOROzuriv> CreateZOROzuriv() { return std::make_shared<TcoZOROzuriv>(); }

// Only fills the record; writing it to the registry or removing it is left to the caller, which
// uses the same record for both, so that unregistering finds what registering wrote.
plat::com::ClassRegistration ZOROzurivRegistration(const std::string& serverPath) {
  plat::com::ClassRegistration r;
  // Read from the constant at run time, so a program copy with altered identifier bytes registers
  // under its own class, the same one its call permissions are stored under.
  r.classId = CLASS_ZOROzuriv;
  r.className = "ZOROzuriv";
  r.progId = "Velunor12.ZOROzuriv";
  r.serverPath = serverPath;
  r.libraryId = LIBID_Velunor12;
  r.libraryName = "Velunor12 Library";
  r.libraryVersion = "1.0";
  r.interfaceId = IID_IZOROzuriv;
  r.interfaceName = "IZOROzuriv";
  return r;
}

namespace TeleCom {

// The q12:: qualifier is essential: unqualified, the name would find this very function first and
// recurse without end.
std::int32_t CurrentProcessMemory() { return q12::CurrentProcessMemory(); }

std::int32_t CurrentCPUUsage() {
  // The counter pointer is empty until the back-end is initialised, and the last line dereferences
  // it; the exception turns that state into an ordinary failure for the caller.
  if (!Base::CPUcnt)
    throw TMyException(ErrorKind::Internal, "TeleCom.CurrentCPUUsage",
                       "the back-end has not been initialised (Initialize)");
  // Cuts toward zero and does not round: 37.9 gives 37, and a load of 0.8 percent shows as 0. Each
  // reading also starts the next measuring interval, so callers that alternate shorten each
  // other's intervals.
  return static_cast<std::int32_t>(std::trunc(wsGetCpuUsage(*Base::CPUcnt)));
}

} // namespace TeleCom

} // namespace q12
