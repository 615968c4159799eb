// Unit PacientInfo, server build: the study record TPacientInfo of the
// server. Besides the shared part (core/PacientInfo.h) it holds the ECG
// objects of the study, the signal, test and long-lead arrays of 12 x 60,000
// samples, the texts and identifiers of the study row, and it does the
// server's work on them: the database writes (PacientInfoSave.cpp) and
// loads (PacientInfoLoad.cpp), the doctor's decision and values
// (PacientInfoDecision.cpp) and the legacy record files
// (PacientInfoFiles.cpp). The back-end holds two of them in its analysis
// object TVelunarECG_DB.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/Glob.h"
#include "core/PacientInfo.h"
#include "core/Q12ECG.h"
#include "platform/Checked.h"
#include "platform/DateTime.h"
#include "platform/Packed.h"
#include "platform/db/Db.h"

struct _xmlNode;  // libxml2's element node

namespace q12 {

// The longest a registration waits for another one's find-or-create of a
// patient or a study (in another connection or server instance) to end.
inline constexpr int kRegistrationLockSeconds = 60;

// A patient's full name that the record (a Windows-1251 text) and the
// database can keep as it is: every character exists in Windows-1251 (the
// others would all become '?', so that two persons could become one). The
// intake checks a name before it takes it; std::runtime_error saying so
// otherwise.
void CheckStorablePatientName(std::string_view fio);

// The thirteen measurements an expert confirms or corrects for a study
// (50 bytes): heart rate lowest, average and highest, electrical axis and its
// direction code, Sokolow index, PQ, P, QRS, QT, QT dispersion, QT corrected
// after Bazett and after Fridericia. Kept in table DOCTORVALUES, one row per
// study, and exchanged with clients as the XML element DoctorValues.
struct TDoctorValues {
  plat::PF32 MinCSS, CSS, MaxCSS;
  plat::PF32 ElOs;
  plat::PI16 ElOsDirect;
  plat::PF32 Sokolov;
  plat::PF32 PQ, P, QRS, QT, QTd, QTcB, QTcF;
};
static_assert(sizeof(TDoctorValues) == 50);
static_assert(offsetof(TDoctorValues, ElOsDirect) == 16);
static_assert(offsetof(TDoctorValues, QTcF) == 46);

// The institution (expert) name of the server; an edition of the doctor's
// decision is stored under it.
extern std::string Instit;

class TStudy;
class TPatient;

// The legacy ECG record (memory only): the signal, minimum and maximum of
// each block of 25 samples of the first 2,500, the layout and the mean of
// the first 2,500 samples of each lead.
struct TECG {
  tarr data;
  std::int16_t ekgtype;
  plat::Arr2<std::int16_t, 1, 12, 1, 100> min;
  plat::Arr2<std::int16_t, 1, 12, 1, 100> max;
  plat::Arr<std::int16_t, 1, 12> numotv;
  std::int32_t strok;
  plat::TDateTime idate;
  plat::Arr<std::int16_t, 1, 12> _avr;
};

// A long lead of the 30- or 60-second long registration: 22,500 samples.
using TLongLead = plat::Arr<plat::I16, 1, 22500>;

// One additional test registration of the study, as copied by the load.
struct TDopECG {
  std::int16_t ecgtype;
  TLongLead Long;  // not filled
  tarr test;
  plat::Arr<std::int16_t, 1, 12> ot1;
  std::int32_t LeadsCount, Frequency, lengthSec, Amplitude;
};

// One pacemaker record of an ECG row's QRSDATA blob (28 bytes), kept as read.
struct T_iwr {
  plat::Arr2<plat::PI16, 1, 3, 1, 3> Aiwr;
  plat::Arr<plat::PI16, 1, 3> Diwr;
  plat::PI32 miw;
};
static_assert(sizeof(T_iwr) == 28);

// Packed leads of the legacy record files: 2,500 samples in 2,813 bytes,
// 1,248 samples in 1,404 bytes.
using TPackedLead2500 = std::array<std::uint8_t, 2813>;
using TPackedLead1248 = std::array<std::uint8_t, 1404>;
using TPackedT3 = std::array<TPackedLead2500, 10>;
using TPackedTD = std::array<TPackedLead2500, 3>;
using TPackedTP = std::array<TPackedLead1248, 3>;
static_assert(sizeof(TPackedTD) == 8439 && sizeof(TPackedTP) == 4212);

// Last record number of a legacy data folder and the day it was set
// (10 bytes; the one record of pos.dta).
struct Tpos {
  plat::PU16 DEN_p;
  plat::PU16 MES_p;
  plat::PU16 GOD_p;
  plat::PI32 Posnom;
};
static_assert(sizeof(Tpos) == 10 && offsetof(Tpos, Posnom) == 6);

// Identifiers of the last 3-lead (ECG_ID) and 12-lead (ECG_ID12) long
// registration whose recording a study load put into a long-lead folder;
// the files attached to that ECG row belong to the folder.
extern std::int32_t ECG_ID;
extern std::int32_t ECG_ID12;

class TPacientInfo : public TPacientInfoBase {
public:
  // The object holds about 6.4 MB of fixed arrays: create it on the heap.
  TPacientInfo();
  ~TPacientInfo();

  std::string FDBPath;  // the legacy data folder

  // The doctor's decision. FDecision: the study's column Decision as last
  // loaded or built, the decision history (an XML document holding every
  // edition of the expert's conclusion). FDoctorDecision: the conclusion
  // document of the current edition. DecEdition: that edition's number, 0
  // when the column holds a document that is not a history.
  std::vector<std::uint8_t> FDecision;
  std::vector<std::uint8_t> FDoctorDecision;
  std::int32_t DecEdition = 0;
  TDoctorValues DoctorValues{};

  const std::vector<std::uint8_t>& Decision() const { return FDecision; }
  const std::vector<std::uint8_t>& DoctorDecision() const { return FDoctorDecision; }

  // Reads the decision of study PacientNum: an empty column leaves both
  // streams empty and DecEdition as it was; a column without "?xml" is a
  // legacy document taken byte for byte (DecEdition 0); otherwise the
  // history's current edition is decoded (a signature that breaks the XML
  // is cut out and the text parsed again). TMyException for a study that
  // does not exist, a history that cannot be read and a database error;
  // both streams are then empty and DecEdition unchanged.
  void LoadDoctorDecision(plat::db::Database& db);
  // Appends FDoctorDecision as a new, unsigned edition stored under the
  // expert Instit and writes the history into the study row. Nothing
  // happens when FDoctorDecision is empty. TMyException on failure, which
  // leaves DecEdition, FDecision and the row as they were.
  void SaveDoctorDecision(plat::db::Database& db);
  // Deletes the legacy decision file "d" + study number + ".dta" of the
  // legacy data folder when it exists (a failure is not reported) and
  // empties FDoctorDecision.
  void DeleteDoctorDecision();

  void clearDoctorValues();
  // The study's DOCTORVALUES row into DoctorValues; all 0 when it has none.
  void LoadDoctorValues(plat::db::Database& db, std::int32_t study);
  // DoctorValues as the study's one DOCTORVALUES row (updated when there is
  // one, else inserted). TMyException on a database error (a study that
  // does not exist included); the table is then unchanged.
  void SaveDoctorValues(plat::db::Database& db, std::int32_t study);
  // DoctorValues from the DoctorValues elements (any letter case) below the
  // document element of an XML document; values not given are 0.
  // TMyException for a document that cannot be parsed or a value that is
  // not a number (the values converted before it stay).
  void getDoctorValues(const std::vector<std::uint8_t>& xml);
  // Appends a DoctorValues element with the thirteen values to the node.
  void addChildDoctorValues(_xmlNode* node) const;

  // Fields of the study row, the patient and the recording.
  std::int32_t FDBSize = 0;         // 616-byte records of dan.dta in FDBPath
  bool FFilteredECG = false;
  TPackedT3 FT3{};                  // ten packed leads of the unfiltered signal
  TPackedTD FTD{};                  // three packed long leads (a record of ekgd.dta)
  TPackedTP FTP{};                  // three packed test leads (a record of ekgp.dta)
  ishod_d FIsh2{};                  // a second name record; nothing fills it
  std::unique_ptr<TStudy> FStObj;   // the study row as last loaded
  std::unique_ptr<TPatient> FPatObj;  // an empty patient row; nothing fills it
  std::vector<std::int32_t> FAddRegTypes;  // types of the additional registrations, load order
  std::map<std::int32_t, std::unique_ptr<TQ12ECGObj>> FAddRegistrations;  // by type
  std::unique_ptr<TQ12ECGObj> FMainECG;
  std::int32_t FCurrAddRegType = -1;  // type of the additional registration loaded last
  std::int32_t FCurrCalcVersion = 0;
  std::string FSNILS;
  tarr FT_With_Filter{};     // the signal as filtered
  tarr FT_WithOut_Filter{};  // the signal as recorded
  Ishod FIsh{};              // the card as the last study load left it
  katal FKT{};               // the registration stamp as the last study load left it
  TECG FECG{};
  tarr FTestECG{};           // leads 1..3, samples 1..1,250: the test record
  TLongLead FLongECG_With_Out_Filter{};
  TLongLead FLongECG_With_Filter{};
  TLongLead FLongECG60_With_Filter{};
  TLongLead FLongECG60_With_Out_Filter{};
  std::uint8_t LongLeadReg200 = 0;     // a long three-lead registration exists
  std::uint8_t LongLeadReg200_12 = 0;  // a long twelve-lead registration exists
  std::uint8_t LongLeadreg60 = 0;      // lead shown of the 60-second long registration
  std::uint8_t Long30 = 0;             // a 30-second long registration (type 1) exists
  std::uint8_t Long60 = 0;             // a 60-second long registration (type 21) exists
  std::string FromIP;
  std::int32_t IDFrom = 0;
  std::uint8_t OtvKol = 0;             // channels whose lead code is above 0
  std::int16_t anam1 = 0, anam2 = 0;
  std::vector<TDopECG> DopECG;         // copies of the additional test registrations
  std::string Card;
  std::string CitoComment;
  ShortStr<50> WorkPlace{};
  std::string Otdel;
  std::string Consultant;
  std::string Institution;
  std::string Source;                  // also the registration area
  std::string Domains;
  std::string OperatorID;
  std::string OperatorPhoneNumber;
  std::vector<std::uint8_t> Anketa;    // the questionnaire blob
  std::int32_t Breath = 0;
  std::int32_t TestLeadsCount = 0;
  std::int32_t IDServ = 0;
  std::int32_t mainAmplitude = 0;      // 1000: samples in 0.001 mV
  std::int32_t ForConsulting = 0;
  std::string SpecifiedExpertID;
  std::string studyGUID;
  std::int32_t RegNum = 0;
  std::vector<T_iwr> FQRS_APM;         // pacemaker records of the study's ECG
  std::uint8_t APMFlag = 0;
  std::int32_t PatientID = 0;
  std::string medsister;
  std::int16_t Neb = 0;
  plat::Arr2<plat::I16, 1, 3, 1, 7500> FLongECG_3{};     // leads of the 30-second long registration
  plat::Arr2<plat::I16, 1, 12, 1, 15000> FLongECG60_3{};  // leads of the 60-second long registration
  std::string ExternalID;
  std::int32_t localNumber = 0;
  std::string MISPerson_ID;
  std::string OrganizationOID;
  std::string OrganizationOGRN;

  bool FilteredECG() const { return FFilteredECG; }
  void SetFilteredECG(bool v) { FFilteredECG = v; }
  const std::string& SNILS() const { return FSNILS; }
  void SetSNILS(std::string_view v) { FSNILS = v; }
  TQ12ECGObj* MainECG() const { return FMainECG.get(); }
  const std::string& DBPath() const { return FDBPath; }
  std::int32_t DBSize() const { return FDBSize; }
  const TECG& ECG() const { return FECG; }
  const tarr& T_With_Filter() const { return FT_With_Filter; }
  const tarr& T_WithOut_Filter() const { return FT_WithOut_Filter; }
  const Ishod& ish() const { return FIsh; }
  const ishod_d& ish2() const { return FIsh2; }
  const katal& kt() const { return FKT; }
  const TPackedT3& T3() const { return FT3; }
  const TPackedTD& TD() const { return FTD; }

  // ClearInfo, ClearInfoEx, ClearKat, PacientNum 0; Consultant,
  // OrganizationOID and OrganizationOGRN emptied, localNumber 0; then
  // ClearECGData.
  void ClearAll();
  // The sample zeroing of ClearAll alone: the first 15,200 samples of each
  // lead of both signal arrays and the first 15,000 of the test array.
  void ClearECGData();

  // Study loading -------------------------------------------------------------
  // Loads study StudyID from the database: the study and patient rows, the
  // card, the registration stamp, the lead layout, the codes, the main ECG
  // and the additional registrations, the long-lead and test copies, the
  // doctor's decision, and the unfiltered signal at 500 samples per second
  // (a 400-Hz or faster main ECG is converted). Returns the main ECG, or
  // nothing when the catalogue is not set up or the study has no main ECG;
  // the decision of the study loaded before is gone in every case.
  TQ12ECGObj* LoadInfo(plat::db::Database& db, std::int32_t StudyID);
  // The ECG rows of study PacientNum into MainECG and the additional
  // registrations; returns the number of rows.
  std::int32_t LoadECG(plat::db::Database& db);
  // Releases the additional registrations and the main ECG; clears Long30
  // and Long60; returns the number released, the main ECG counted.
  std::int32_t ClearECG();
  TQ12ECGObj* getAdditionalECG(std::int32_t ecgType) const;
  std::int32_t getAdditionalECGCount() const { return static_cast<std::int32_t>(FAddRegTypes.size()); }
  // Type of the registration at that position in load order; -1 outside.
  std::int32_t getAddTypeECG(std::int32_t index) const;
  // The legacy ECG record: layout into OO, data into both signal arrays.
  void SetECG(const TECG& value);
  void SetT_With_Filter(const tarr& value);
  void SetT_WithOut_Filter(const tarr& value);
  // Per-block minima and maxima (100 blocks of 25 samples) and the mean of
  // the first 2,500 samples of each lead of FECG.data.
  void FindMinMax();
  // The unfiltered main-ECG samples at mainFrequency turned into 500-Hz
  // samples by time-weighted averaging; mainFrequency becomes 500.
  void convertECGTo500Hz();

  // Legacy record files of the data folder DBPath --------------------------
  // Binds the record to a data folder: PacientNum 0 and DBSize the number of
  // records of dan.dta there (0 without one); the same folder again changes
  // nothing.
  void SetDBPath(std::string_view folder);
  // The last record number of pos.dta (1 without the file), DBSize when it
  // is outside 1..DBSize; plat::FileError when the file cannot be read.
  std::int32_t GetLastNum() const;
  // Packs ten leads (I, II, V1..V6, aVR, aVF) of the unfiltered signal into
  // T3; returns ind.
  std::int32_t PackECG(std::int32_t ind);
  // Packs the 30-second long lead into TD and writes it as record PacientNum
  // of ekgd.dta; returns 0 or the number of the file error.
  std::int32_t SaveLongECG();
  // Packs the test record into the ekgp.dta record and writes the lead
  // layout into Otv.dta; returns 0 or the number of the first file error.
  std::int32_t SaveTestECG();
  void SaveLongECGToT(tarr& t) const;
  void LoadLongECGFromT(const tarr& t);
  void SaveTestECGToT(tarr& t) const;
  void LoadTestECGFromT(const tarr& t);

  // Database writes ------------------------------------------------------------
  // Registers the study: finds or creates the patient row and updates it,
  // and with SNRecord finds (within one second of InputDate) or creates the
  // study row, all in one transaction that reserves the tables PACIENT and
  // STUDY (other writers of them wait, at most kRegistrationLockSeconds), so
  // that the find-or-create is atomic across connections and server
  // instances and a new patient is stored only with its new study. Returns
  // the id of an existing study found, else 0. TMyException naming the
  // failing stage.
  std::int32_t SaveInfo(plat::db::Database& db, std::int32_t& PacientID, bool SNRecord, std::int32_t& StudyID);
  // Called by SaveInfo with a new study's id inside the transaction that
  // inserts the study row (and a new patient's row), before its commit: what
  // the caller writes there is stored together with them or not at all.
  std::function<void(plat::db::Transaction& tr, std::int32_t StudyID)> OnStudyInsert;
  // The automatic analysis into study row Numer: comment, urgency, codes,
  // the measurement record tpr and (with ProjectType 0) the series block.
  void SaveProcessing(plat::db::Database& db, std::int32_t Numer);
  // Rewrites the patient row and the main fields of study row StudyID.
  std::int32_t UpdateInfo(plat::db::Database& db, std::int32_t StudyID);

private:
  // Steps of LoadInfo: the card and the long-lead folders; the layout,
  // codes, display order and unfiltered signal (false without a main ECG);
  // the long-lead and test copies of the additional registrations.
  void loadCard(plat::db::Database& db, std::int32_t StudyID);
  bool loadLayoutAndSignal(plat::db::Database& db, std::int32_t StudyID);
  void loadAdditional(plat::db::Database& db);
  // The patient row's values of the record and its update.
  struct PatientRow;
  PatientRow patientRow() const;
  void updatePatientRow(plat::db::Transaction& tr, const PatientRow& r, std::int32_t id, bool withCard) const;
  std::string patientRowText(const PatientRow& r) const;
  // Steps of SaveInfo. The full name takes blanks for dots and underscores
  // and gives the patient row's values; the patient of that name, sex and
  // birth date (0: none); the patient row rewritten, card included; a new
  // patient row; the study of the patient registered within a second of
  // InputDate (0: none); that study's urgency comment and questionnaire
  // rewritten; the dictionary ids a new study row names (looked up, and
  // added when new, before the registration's transaction); a new study
  // row; the registration area added to its dictionary when new; the
  // study's service id set to its own id. The new rows' ids go to PacientID
  // and StudyID as soon as the database gives them.
  struct TStudyNames {
    std::int32_t otdel = 0, consultant = 0, area = 0, doctor = 0, nurse = 0;
  };
  PatientRow prepareRegistration();
  std::int32_t findPatient(plat::db::Transaction& tr, const PatientRow& r) const;
  void updatePatient(plat::db::Transaction& tr, const PatientRow& r, std::int32_t id) const;
  void insertPatient(plat::db::Transaction& tr, const PatientRow& r, std::int32_t& PacientID) const;
  std::int32_t findStudy(plat::db::Transaction& tr, std::int32_t patient) const;
  void updateFoundStudy(plat::db::Transaction& tr, std::int32_t study) const;
  TStudyNames lookupStudyNames(plat::db::Database& db) const;
  void insertStudy(plat::db::Transaction& tr, std::int32_t patient, const TStudyNames& names,
                   std::int32_t& StudyID) const;
  void addRegistrationArea(plat::db::Database& db) const;
  void setServiceID(plat::db::Transaction& tr, std::int32_t study) const;
};

} // namespace q12
