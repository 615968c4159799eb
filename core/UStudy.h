// TStudy: one row of table study (one registration visit of a patient),
// with the ECG records of the study.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/Build.h"
#include "core/UECGObject.h"
#include "platform/Checked.h"
#include "platform/DateTime.h"

namespace Q12_NS {

// Five 16-bit diagnosis codes, indexed 1 to 5 (column KD: ten bytes,
// little-endian).
using kdArray = plat::Arr<std::uint16_t, 1, 5>;

class TStudy {
public:
  TStudy() = default;
  ~TStudy() = default;
  TStudy(const TStudy&) = delete;
  TStudy& operator=(const TStudy&) = delete;

  // Properties named as their columns unless noted: PACIENT_ID has the
  // accessors GetPatientID/SetPatientID, SEND getSEND/SetSEND, Weight and
  // Height are the columns Ves and Rost, ADD1 the column "ADD".
#define Q12_STUDY_FIELDS(X)                                 \
  X(std::int32_t, ID, FID)                                  \
  X(std::int32_t, CLINIC_ID, FCLINIC_ID)                    \
  X(plat::TDateTime, INPUTDATETIME, FINPUTDATETIME)         \
  X(std::string, CASEHISTORYNUM, FCASEHISTORYNUM)           \
  X(std::int16_t, KONS, FKONS)                              \
  X(std::int16_t, ADS, FADS)                                \
  X(std::int16_t, ADD1, FADD)                               \
  X(std::int16_t, APMFLAG, FAPMFLAG)                        \
  X(std::int16_t, HEARTPACEMAKERTYPE, FHEARTPACEMAKERTYPE)  \
  X(std::int16_t, SINCFLAG, FSINCFLAG)                      \
  X(std::int32_t, AREA_ID, FAREA_ID)                        \
  X(std::int32_t, DOCTOR_ID, FDOCTOR_ID)                    \
  X(std::int32_t, MEDSISTER_ID, FMEDSISTER_ID)              \
  X(std::int16_t, Weight, FVES)                             \
  X(std::int16_t, Height, FROST)                            \
  X(std::int16_t, DNI, FDNI)                                \
  X(std::string, COMMENT, FCOMMENT)                         \
  X(std::int16_t, CITO, FCITO)                              \
  X(byte_array, DECISION, FDECISION)                        \
  X(byte_array, MEDIK, FMEDIK)                              \
  X(byte_array, ZAKL, FZAKL)                                \
  X(std::string, INSTITUTION, FINSTITUTION)                 \
  X(std::int32_t, SENDINGN, FSENDINGN)                      \
  X(plat::TDateTime, SENDDATE, FSENDDATE)                   \
  X(byte_array, WAV, FWAV)                                  \
  X(std::int16_t, CONSULTING, FCONSULTING)                  \
  X(std::int32_t, BASE, FBASE)                              \
  X(byte_array, TPR, FTPR)                                  \
  X(byte_array, DIN2, FDIN2)                                \
  X(byte_array, REZDIN, FREZDIN)                            \
  X(byte_array, REZDIN_OP, FREZDIN_OP)                      \
  X(std::int16_t, TAKT, FTAKT)                              \
  X(std::string, COMMENT_DIN, FCOMMENT_DIN)                 \
  X(std::int16_t, Z_D1, FZ_D1)                              \
  X(std::int16_t, Z_D2, FZ_D2)                              \
  X(std::int16_t, Z_D3, FZ_D3)                              \
  X(std::int16_t, Z_D4, FZ_D4)                              \
  X(std::int16_t, Z_D5, FZ_D5)                              \
  X(std::int16_t, Z_D6, FZ_D6)                              \
  X(std::int16_t, Z_D7, FZ_D7)                              \
  X(std::int16_t, Z_D8, FZ_D8)                              \
  X(std::int16_t, Z_D9, FZ_D9)                              \
  X(std::int16_t, Z_D10, FZ_D10)                            \
  X(std::int16_t, Z1, FZ1)                                  \
  X(std::int16_t, Z2, FZ2)                                  \
  X(std::int16_t, Z3, FZ3)                                  \
  X(std::int16_t, Z4, FZ4)                                  \
  X(std::int16_t, Z5, FZ5)                                  \
  X(std::int16_t, Z6, FZ6)                                  \
  X(std::int16_t, Z7, FZ7)                                  \
  X(std::int16_t, Z8, FZ8)                                  \
  X(std::int16_t, Z9, FZ9)                                  \
  X(std::int16_t, Z10, FZ10)                                \
  X(plat::TDateTime, WHEREDATE, FWHEREDATE)                 \
  X(std::string, FROMIP, FFROMIP)                           \
  X(std::int16_t, CONS, FCONS)                              \
  X(std::int32_t, IDFROM, FIDFROM)                          \
  X(std::int16_t, DOCTORCODE, FDOCTORCODE)                  \
  X(std::int16_t, MB_BAZA, FMB_BAZA)                        \
  X(std::int32_t, DLIT, FDLIT)                              \
  X(std::string, REFER, FREFER)                             \
  X(std::int16_t, ANAM1, FANAM1)                            \
  X(std::int16_t, ANAM2, FANAM2)                            \
  X(byte_array, STAT, FSTAT)                                \
  X(byte_array, X6, FX6)                                    \
  X(byte_array, RR, FRR)                                    \
  X(std::int16_t, CIKL1, FCIKL1)                            \
  X(std::int16_t, CIKL2, FCIKL2)                            \
  X(std::int16_t, DOCTORCODE2, FDOCTORCODE2)                \
  X(std::int16_t, HOLTERTYPE, FHOLTERTYPE)                  \
  X(std::int32_t, NUMBER, FNUMBER)                          \
  X(std::int16_t, OTVKOL, FOTVKOL)                          \
  X(std::int32_t, MONITORAD, FMONITORAD)                    \
  X(std::int32_t, REGNUM, FREGNUM)                          \
  X(std::int32_t, OTDEL_ID, FOTDEL_ID)                      \
  X(std::string, CITOCOMMENT, FCITOCOMMENT)                 \
  X(std::int16_t, ISDECISION, FISDECISION)                  \
  X(std::int16_t, DOCDIAGNOSE, FDOCDIAGNOSE)                \
  X(std::string, SOURCE, FSOURCE)                           \
  X(std::string, DOMAINS, FDOMAINS)                         \
  X(std::int32_t, IDSERV, FIDSERV)                          \
  X(std::string, PARUSXMLFILENAME, FPARUSXMLFILENAME)       \
  X(byte_array, RTFZAKL, FRTFZAKL)                          \
  X(std::string, OPERATORID, FOPERATORID)                   \
  X(std::string, OPERATORPHONENUMBER, FOPERATORPHONENUMBER) \
  X(std::string, EXPERTID, FEXPERTID)                       \
  X(std::int32_t, CONSULTANT_ID, FCONSULTANT_ID)            \
  X(byte_array, ANKETA, FANKETA)                            \
  X(std::string, STUDYGUID, FSTUDYGUID)
#define X(T, P, F)               \
  T Get##P() const { return F; } \
  void Set##P(const T& v) { SetRowField(F, v, updated); }
  Q12_STUDY_FIELDS(X)
#undef X

  std::int32_t GetPatientID() const { return FPATIENT_ID; }
  void SetPatientID(std::int32_t v) { SetRowField(FPATIENT_ID, v, updated); }
  std::int16_t getSEND() const { return FSEND; }
  void SetSEND(std::int16_t v) { SetRowField(FSEND, v, updated); }
  kdArray GetKD() const { return FKD; }
  // Sets the flag when any of the five codes differs.
  void SetKD(const kdArray& KD_in);

  // The row of table promed of the study; these setters leave the change
  // flag alone.
#define Q12_STUDY_PROMED(X)                         \
  X(std::string, DeviceType_Id, FDeviceType_Id)     \
  X(std::string, EvnUslugaPar_Id, FEvnUslugaPar_Id) \
  X(std::string, Person_Id, FPerson_Id)             \
  X(std::string, MedPersonal_Id, FMedPersonal_Id)   \
  X(std::int32_t, Promed_Id, FPromed_Id)            \
  X(std::int32_t, DeviceType, FDeviceType)
#define X(T, P, F)               \
  T Get##P() const { return F; } \
  void Set##P(const T& v) { F = v; }
  Q12_STUDY_PROMED(X)
#undef X

  // The change flag (set by every setter above but the Promed ones, and by
  // AddECG and UpdateECG).
  bool IsUpdated() const { return updated; }

  // The study's own ECG records, in insertion order.
  std::vector<std::unique_ptr<TECGObject>>& GetECGList() { return FECGs; }
  // Appends the record and takes it over; sets the change flag.
  bool AddECG(std::unique_ptr<TECGObject> ecg);
  // Puts the record in place of the first one with the same ID and hands
  // that one back (this study no longer owns it); without such a record it
  // is appended and nothing comes back. Sets the change flag.
  std::unique_ptr<TECGObject> UpdateECG(std::unique_ptr<TECGObject> ecg);
  // Replaces zero references (clinic, consultant, doctor, nurse, area,
  // department, in this order) by 1.
  void fixFK();

private:
#define X(T, P, F) T F{};
  Q12_STUDY_FIELDS(X)
  Q12_STUDY_PROMED(X)
#undef X
  std::int32_t FPATIENT_ID = 0;
  std::int16_t FSEND = 0;
  kdArray FKD{};
  std::vector<std::unique_ptr<TECGObject>> FECGs;
  bool updated = false;
};

} // namespace Q12_NS
