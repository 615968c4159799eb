// Unit katalog: the catalogue form TFKatalog, hidden and never shown. Here:
// the second half of the back-end's set-up and tear-down with the
// catalogue's own connection to the main database, and the three operations
// through which the study record's load fills the patient card, writes the
// patient file of a long-lead folder and reads the lead layout of a study's
// main ECG.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>

#include "platform/Checked.h"

#include "platform/db/Db.h"

namespace q12 {

class TPacientInfo;
class TPatient;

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
} // namespace katalog

} // namespace q12
