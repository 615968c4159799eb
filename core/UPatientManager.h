// TPatientManager: moves TPatient rows between the objects and table
// pacient and searches patients by name, birth year and gender. Class
// operations without state on the caller's open connection; each makes its
// own transaction and statement and binds every value as a parameter. The
// full name of a patient is split into the columns Fam, Name and PName when
// written and joined back (upper-cased) when read.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/Build.h"
#include "core/UPatient.h"
#include "platform/db/Db.h"

namespace Q12_NS {

class TPatientManager {
public:
  // Inserts the patient and returns the id the database gave the new row;
  // 0 after a failure, which is written to the operation log
  // ("AddNewPatientIntoDB", "Error creating patient:" + message) and leaves
  // the table unchanged (no patient ever has the id 0).
  static std::int32_t AddNewPatientIntoDB(plat::db::Database& dbConnection, const TPatient& patToStore);
  // Updates row pID from the patient and returns pID. Errors pass.
  static std::int32_t UpdatePatientByID(plat::db::Database& dbConnection, const TPatient& patToStore, std::int32_t pID);
  // The patient row pID as a new patient; none without a row. Errors pass.
  static std::unique_ptr<TPatient> LoadPatientByID(plat::db::Database& dbConnection, std::int32_t pID);
  // Deletes row pID (its studies stay) and returns pID. Errors pass.
  static std::int32_t DropPatientByID(plat::db::Database& dbConnection, std::int32_t pID);
  // The ids of the patients matching every criterion given: fam, name and
  // pname when not empty (compared as values: exactly, case included, "%"
  // and "_" being plain characters), a birth date in year BY when BY is above
  // 0, gender sex when sex is 0 or above; SNILS is not a criterion. A failure
  // is written to the operation log ("SearchPatientByData", "Error loading
  // patient:" + message) and raised as TMyException, so an empty list always
  // means that no patient matches.
  static std::vector<std::int32_t> SearchPatientByData(plat::db::Database& dbConnection, const std::string& fam,
                                                       const std::string& name, const std::string& pname,
                                                       std::int32_t BY, std::int32_t sex, const std::string& SNILS);
};

} // namespace Q12_NS
