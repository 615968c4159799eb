// Unit katalog: the catalogue form TFKatalog, a plain class in the server
// (the window is never shown, so nothing of it waits for a user). Here: the
// second half of the back-end's set-up and tear-down with the catalogue's
// own connection to the main database and its catalogue index; the small
// helpers (DivideFIO, the current study number, the filter and the patient
// lists the window would show); the three operations through which the
// study record's load fills the patient card, writes the patient file of a
// long-lead folder and reads the lead layout of a study's main ECG; and the
// catalogue's study loading and saving (katalogLoad.cpp).
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Checked.h"
#include "platform/DateTime.h"
#include "platform/db/Db.h"
#include "service/backend/CatalogArr.h"
#include "service/backend/ComparisonArchive.h"

namespace q12 {

class TPacientInfo;
class TPatient;
class TQ12ECGObj;

// The last filter given to SetFilter.
struct TFilter {
  std::string _FIO;
  std::int32_t A_ID = -1, D_ID = -1, _BirthYear = -1;
  std::int16_t _Gender = -1;
  std::int16_t F_D = 0;
  plat::TDateTime SDate = 0;
  std::int16_t U_D = 0;
  plat::TDateTime EDate = 0;
};

// A saved filter of the catalogue index.
struct TStoreFilter {
  std::int32_t _FSelectedRec = -1;
  std::string _FIO;
  std::int32_t _BirthYear = -1;
  TGender _Gender = TGender::fgAny;
  std::string _Area, _Doctor;
  plat::TDateTime _FromThisDate = 0, _UpToThatDate = 0;
  std::uint8_t _maxErrs = 0;
};

// One row of the catalogue's study list.
struct TCatalogueRow {
  std::string Fam, Name, PName;
  std::int32_t StudyID = 0;
  plat::TDateTime BirthDate = 0;
  plat::TDateTime InputDateTime = 0;
  std::int32_t Gender = 0;
  std::string Comment, Doctor, Area;
  std::int32_t PatientID = 0;
  std::string Institution;
  // The list's calculated columns: "М" for a gender of 1 or more, else "Ж";
  // the name parts joined by single blanks; the registration time as text;
  // the birth year (the date text without its first six characters).
  std::string sex() const;
  std::string FIO() const;
  std::string idate() const;
  std::string sgr() const;
};

// A name and its key of a dictionary list; the first entry "-" has key 0.
struct TListEntry {
  std::string Name;
  std::int32_t ID = 0;
};

class TFKatalog {
public:
  // Set-up, run right after TFBase::Initialize; does nothing while
  // Glob_bd::Initialized is set. Sets Base::KatCreated, opens the catalogue
  // connection on DBPath/Q12.fdb (the administrator of
  // plat::db::adminCredentials), fills the run-time phrase tables, loads the
  // analysis object's pick lists, and last sets Glob_bd::Initialized.
  // TMyException "Нет соединения с базой: ..." when the connection does not
  // open; a failure leaves the flag clear.
  void Initialize();
  // Tear-down, run right after TFBase::Finalize; does nothing while the flag
  // is clear. Closes the catalogue connection and clears the flag.
  void Finalize();
  // The open catalogue connection; TMyException when there is none.
  plat::db::Database& CatalogueDatabase();
  std::optional<plat::db::Database> pFIBDatabase1;  // the catalogue connection

  // ------------------------------------------------------------ helpers

  // Splits a full name: blanks and dots end a word (several count as one),
  // the first three words are surname, first name and patronymic, a fourth
  // is dropped; a two-letter first name without patronymic is read as two
  // initials; all three come out upper-cased (Cyrillic too).
  static void DivideFIO(std::string_view _FIO, std::string& _Fam, std::string& _Name, std::string& _PName);
  // The catalogue's current study.
  void SetPacientNum(std::int32_t Value) { FPNumber = Value; }
  std::int32_t GetPacientNum() const { return FPNumber; }
  // Stores the filter (FIO trimmed and upper-cased); 1 when any filter is
  // active (a name, an area, doctor, gender or birth year other than -1, a
  // date, or a selected result code or group), else 0.
  std::int16_t SetFilter(std::string_view FFIO, std::int32_t AID, std::int32_t DID, std::int32_t FBirthYear,
                         std::int16_t FGender, std::int16_t FD, plat::TDateTime FFromThisDate, std::int16_t UD,
                         plat::TDateTime FUpToThatDate);
  // The study list: flag 0 the latest studies (ids within 100 of the study
  // generator), flag 1 those that pass the filter (all values bound as
  // parameters); CountLine gets the count line, the first row's study
  // becomes the current study and Base::StudyID.
  void FillList(std::int16_t flag);
  // The doctor and area lists ("-" first, then by name) and the analysis
  // object's pick lists.
  void ReloadDB();
  // The result-part list: the single entry "все".
  void FillResultCodes();
  // Dynamics mode: with true the list holds the earlier studies of the
  // current study's patient (procedure setdinmode, no "отказ" rows, newest
  // first); with false the mode ends. SetDinModeAuto: the same list for
  // study stu.
  void SetDinMode(bool Value);
  void SetDinModeAuto(std::int32_t stu, plat::TDateTime tdt);
  // Saves and restores the catalogue index's filter with the current study;
  // restoring also activates the index (loading its legacy files).
  void StoreFilter();
  void RestoreFilter();
  void Load() {}

  std::int32_t FPNumber = 0;        // the catalogue's current study
  bool FDinMode = false;            // dynamics mode
  std::unique_ptr<TCatalogArr> Cat; // the catalogue index; made by Initialize
  std::vector<std::string> Res;     // result parts of the result filter
  std::string FIO, Doctor, Area;    // filter texts, trimmed and upper-cased
  std::int16_t Gender = -1;         // -1 any, 0 female, 1 male
  std::int32_t DoctorID = -1, AreaID = -1;
  std::int16_t FrD = 0, UpD = 0;    // 1: the from-date / to-date filter is set
  plat::TDateTime FrDate = 0, UpDate = 0;
  TFilter Filter;
  TStoreFilter StoredFilter;
  std::vector<TListEntry> DoctorList, AreaList;
  std::vector<TCatalogueRow> List;  // the study list the window would show
  std::string CountLine;

  // ------------------------------------------------------------ study loading and saving

  // Loads study StudyID into Pacient (katalogLoad.cpp): the legacy card
  // (every letter of its texts upper-cased, birth day and month, card), the
  // long-lead folders, the anketa, the registration stamp, the lead layout
  // with OtvKol, the codes, the main ECG, unless Pacient's FGroupeLoad is set
  // the 30-second long lead (in a record of its own), the 60-second long
  // lead and the first additional registration (through Q12ff, or a record of
  // the call's own when Q12ff is null) and every additional registration into
  // DopECG, and the expert's decision of Pacient's study. ECGWork::SetOfTests
  // and Pacient's DopECG are emptied first. Returns 0 (also before the
  // catalogue is set up, doing nothing else), 1 when LoadDan has no row for
  // the study. Any other failure: TMyException("LoadInfo <StudyID>", its
  // message); what was filled before stays.
  std::int32_t LoadInfo(TPacientInfo& Pacient, std::int32_t StudyID, TQ12ECGObj* Q12ff);
  // Stores the main ECG row of study Base::StudyID from Base::Q12ff (the
  // study's row of TYPE 0 updated, else a row inserted), then loads the study
  // into the back-end's current record; returns LoadInfo's result. A
  // single lead of 60 seconds is stored at 125 per second, halved from 250
  // (TMyException for another rate); a long registration of more than one
  // lead and type 1 stores the file Path/Longleads/tmh.dta. Database errors
  // reach the caller.
  std::int32_t SaveECG(TPacientInfo& Pacient);
  // Stores a 12-lead, 10-second, 250-Hz main ECG of study StID whose packed
  // samples are ECGStream (update or insert as SaveECG); returns 0.
  std::int32_t SaveECGBin(TPacientInfo& Pacient, const TQ12ECGObj& ob12, std::int32_t StID,
                          const std::vector<std::uint8_t>& ECGStream);
  // Deletes the *.tmp files of the folder (q12::DelTMPFiles).
  void DelTMPFiles(const std::string& Path);
  // Has no effect.
  std::int32_t CopyRegECGToArch() { return 0; }

  // ------------------------------------------------------------ the study record's load

  // Fills the patient card of the record (and its study texts, long-lead
  // flags, pacemaker globals) from the study row id_s, its patient row, the
  // dictionaries and the study's test-type ECG rows. Texts are trimmed and
  // have their Latin letters upper-cased. std::runtime_error "Error.
  // Database does not contain all needed data for study id <id>" when the
  // study or its patient row is missing.
  void LoadDan(plat::db::Database& db, TPacientInfo& Pacient, std::int32_t id_s);
  // Writes Pacient.dta (section Police: the patient's policy, name parts,
  // birth date, address, work place; section Common: LeadsCount lc,
  // RegistratorType 11, RegistratorClass 1) into Path/LongLeads/<lc>,
  // creating the folder.
  void fillPatientDTA(const TPatient& PatientData, std::int32_t lc);
  // The lead codes, rows and legacy ECG type (1..8) of the study's first
  // main ECG row; nothing changes when the study has none.
  void LoadOtv(plat::db::Database& db, std::int32_t id_s, plat::Arr<std::int32_t, 1, 12>& otv, std::int16_t& strok_v,
               std::int16_t& ecg_type_v);
};

namespace katalog {
// The single catalogue form.
extern std::unique_ptr<TFKatalog> FKatalog;
// The selected conclusion code and code group of the result filter (0: none).
extern std::int32_t LastZakl, LastGroup;
// The city-archive study list (nothing fills it: the archive is never opened).
extern std::vector<Base::TDynamFromArch> DynArch;
inline constexpr std::int32_t KefraECG = 0;
} // namespace katalog

} // namespace q12
