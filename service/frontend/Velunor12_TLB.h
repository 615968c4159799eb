// The automation interface of the server, type library Velunor12 1.0: the
// interface IZOROzuriv and the class ZOROzuriv that implements it. Linux has
// no COM clients, so the interface is a C++ abstract class with the
// interface's methods in their published order; its objects come from the
// server's class factory (TeleCom.h) inside the server process, and
// "/REGSERVER" writes the class's registration into the registry stand-in.
//
// Every method answers S_OK when it completes and RPC_E_SERVERFAULT when it
// failed (the failure's text goes only to the error log). Texts are UTF-8
// (automation texts), Booleans automation Booleans (0 false, -1 true, any
// other value reads as true), byte arrays vectors of bytes. Out parameters
// are references; text ones are emptied on entry, integer and Boolean ones
// are left alone until the method sets them.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Com.h"

namespace q12 {

using plat::com::HRESULT;
using plat::com::VARIANT_BOOL;

// The identifiers of the type library. The class identifier is kept as
// plain bytes in the program file: the instance manager writes the
// instance number into two of them, and the program reads them at run time.
extern const plat::com::Guid LIBID_Velunor12;
extern const plat::com::Guid IID_IZOROzuriv;
extern const plat::com::Guid CLASS_ZOROzuriv;

class IZOROzuriv {
public:
  virtual ~IZOROzuriv() = default;
  virtual HRESULT ProcessNewCGM(const std::string& MeasurementFolder) = 0;
  virtual HRESULT GetPatientIDsList(const std::string& str, std::string& OutStr) = 0;
  virtual HRESULT UpdatePatientFolder(const std::string& PatientFolder, VARIANT_BOOL UpdateFiles,
                                      VARIANT_BOOL UpdateSubFolders) = 0;
  virtual HRESULT CreatePatient(const std::string& str, std::string& OutStr) = 0;
  virtual HRESULT ProcessMeasurementFolder(const std::string& MeasurementFolder, VARIANT_BOOL& flExpertProcessed,
                                           std::int32_t& MesurementID) = 0;
  virtual HRESULT ConvertMeasurementUIDToTimeID(const std::string& UID, std::string& TimeID) = 0;
  virtual HRESULT SetMeasurementDiagnosys(std::int32_t MeasurementID, const std::string& Diagnosys,
                                          const std::string& ExpertName, const std::string& ExpertSignature) = 0;
  virtual HRESULT UploadNewCGMs(const std::string& MeasurementsFolder) = 0;
  virtual HRESULT ProcessMeasurementSpecifically(std::int32_t MeasurementID, std::int32_t ProcessType,
                                                 std::vector<std::uint8_t>& ProcessResult) = 0;
  virtual HRESULT UploadPacientsCGMs(const std::string& MeasurementsFolder) = 0;
  virtual HRESULT GetHolterMeasurementsList(std::int32_t Count, std::string& Result) = 0;
  virtual HRESULT GetPatientInfo(std::int32_t MeasurementID, std::string& Fam, std::string& Name,
                                 std::string& PName) = 0;
  virtual HRESULT GetMeasurementInfo(std::int32_t MeasurementID, std::int32_t Version, std::string& OutStr) = 0;
  virtual HRESULT AddExpertStatistic(const std::string& str) = 0;
  virtual HRESULT GetHolterMeasurementsListByObjectName(const std::string& ObjectName, std::string& Res) = 0;
  virtual HRESULT GetMeasurementDiagnosys(std::int32_t MeasurementID, std::string& Diagnosys) = 0;
  virtual HRESULT SetMeasurementHolterDiagnosys(std::int32_t MeasurementID, const std::vector<std::uint8_t>& Diagnosys,
                                                const std::string& ExpertName, const std::string& ExpertSignature) = 0;
  virtual HRESULT GetObjectMeasurementsList(std::int32_t ObjectID, std::string& Res) = 0;
  virtual HRESULT UpdateObjectMeasurementFolder(const std::string& PatientFolder, const std::string& TimeID) = 0;
  virtual HRESULT GetMeasurementObject(std::int32_t MID, std::int32_t& OID) = 0;
  virtual HRESULT GetMeasurementDatabaseStatistics(const std::string& Request, std::string& Responce) = 0;
  virtual HRESULT GetHolterMeasurementsListByObjectName1(const std::string& ObjectName, const std::string& UserDomains,
                                                         std::string& Res) = 0;
  virtual HRESULT GetObjectMeasurementsList1(std::int32_t ObjectID, const std::string& UserDomains,
                                             std::string& Res) = 0;
  virtual HRESULT UploadNewCGMs1(const std::string& MeasurementsFolder, std::string& Res) = 0;
  virtual HRESULT UploadPacientsCGMs1(const std::string& MeasurementsFolder, std::string& Res) = 0;
  virtual HRESULT GetObjectMeasurementsList2(std::int32_t ObjectID, std::int32_t MeasurementType,
                                             const std::string& UserDomains, std::string& Res) = 0;
  virtual HRESULT ProcessMeasurementFragmentFolder(const std::string& MeasurementFolder, std::string& ProcessResult,
                                                   std::int32_t& MesurementID) = 0;
  virtual HRESULT Initialize() = 0;
  virtual HRESULT Finalize() = 0;
  virtual HRESULT Check(std::int32_t Code, std::int32_t& oResult) = 0;
  virtual HRESULT GetMeasurementsList(const std::string& InData, const std::string& UserDomains, std::string& Res) = 0;
  virtual HRESULT SetMeasurementDiagnosys1(std::int32_t MeasurementID, const std::string& Diagnosys,
                                           const std::string& ExpertName, const std::string& ExpertSignature,
                                           const std::string& ExpertID) = 0;
  virtual HRESULT ProcessRequest(const std::string& Request, std::string& Response) = 0;
  virtual HRESULT CheckCreateMeasurement(std::int32_t ObjectID, std::int32_t MeasurementType, double MeasurementTimeID,
                                         std::int32_t MeasurementFormat, std::int32_t& MeasurementID) = 0;
  virtual HRESULT ProcessMeasurementFragment(std::int32_t MeasurementID,
                                             const std::vector<std::uint8_t>& MeasurementFragment,
                                             std::string& Result) = 0;
  virtual HRESULT GetObjectMeasurementsList3(const std::string& Params, std::string& Result) = 0;
};

} // namespace q12
