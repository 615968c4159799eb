// Unit katalog: the catalogue form TFKatalog, hidden and never shown. Here:
// the three operations through which the study record's load fills the
// patient card, writes the patient file of a long-lead folder and reads the
// lead layout of a study's main ECG.
#pragma once
#include <cstdint>
#include <memory>

#include "platform/Checked.h"

namespace plat::db {
class Database;
}

namespace q12 {

class TPacientInfo;
class TPatient;

class TFKatalog {
public:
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
