// TStudyManager: moves TStudy rows between the objects and table study,
// keeps the small table promed of a study's outside-system data, and answers
// the id lists of the study lists. Class operations without state on the
// caller's open connection; each makes its own transaction and statements
// and binds every value as a parameter.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "core/Build.h"
#include "core/UStudy.h"
#include "platform/DateTime.h"
#include "platform/db/Db.h"

namespace Q12_NS {

// The back-end's switch (on from TFBase.Initialize on): while it is on, the
// study mapper reads and writes the nurse column Medsister_ID.
extern bool isMedsisterTable;

class TStudyManager {
public:
  // Inserts the study and returns the id the database gave the new row. A
  // CLINIC_ID of 0 is set to 1 in the study and stored as 1; the columns
  // studyguid and regnum are written only when STUDYGUID is not empty and
  // REGNUM above 0. Errors pass to the caller.
  static std::int32_t AddNewStudyIntoDB(plat::db::Database& dbConnection, TStudy& stToStore);
  // Updates row stID from the study (CLINIC_ID 0 stored as NULL; idserv not
  // written; studyguid and regnum as for the insert) and returns stID.
  // Errors pass to the caller.
  static std::int32_t UpdateStudyByID(plat::db::Database& dbConnection, TStudy& stToStore, std::int32_t stID);
  // The study row stID as a new study; none for an id of 0 or below or
  // without a row. A failure while reading is written to the operation log
  // ("LoadStudyByID", "Error loading study:" + message) and raised as
  // TMyException with that message: a study is either loaded whole or not
  // handed out.
  static std::unique_ptr<TStudy> LoadStudyByID(plat::db::Database& dbConnection, std::int32_t stID);
  // The studies of the patient registered exactly at inpDate.
  static std::vector<std::int32_t> searchStudyByData(plat::db::Database& dbConnection, std::int32_t PID,
                                                     plat::TDateTime inpDate);
  // The patient's studies that are neither long-lead registrations (dlit 1)
  // nor Holter studies (holtertype 1), oldest first.
  static std::vector<std::int32_t> getStudyListForPID(plat::db::Database& dbConnection, std::int32_t PID);
  // Those of the patient of study SID registered before it, oldest first;
  // empty for an unknown study.
  static std::vector<std::int32_t> getDinStudyListForSID(plat::db::Database& dbConnection, std::int32_t SID);
  // The patient of the study, 0 when there is no such study.
  static std::int32_t getPIDforSTID(plat::db::Database& dbConnection, std::int32_t stID);
  // The unsent studies (send = 0), once per ECG record of each.
  static std::vector<std::int32_t> getUnsentStudyList(plat::db::Database& dbConnection);
  static std::int32_t getUnsentStudiesCount(plat::db::Database& dbConnection);
  // Inserts the study's four promed texts as a new promed row and returns
  // its id (the study's Promed_Id is not set). Errors pass to the caller.
  static std::int32_t AddNewPromedIntoDB(plat::db::Database& dbConnection, const TStudy& stToStore);
  // Sets the four promed texts of row PromID into the study (nothing for an
  // id of 0 or below or without a row). A failure is written to the
  // operation log ("LoadPremedByID", "Error loading study:" + message) and
  // raised as TMyException; the study is then unchanged.
  static void LoadPromedByID(plat::db::Database& dbConnection, std::int32_t PromID, TStudy& stToStore);
  // True when the study's holtertype is above 0 (a missing row or NULL: false).
  static bool checkHolter(plat::db::Database& dbConnection, std::int32_t stID);
};

} // namespace Q12_NS
