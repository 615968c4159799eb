// Unit Base: the back-end form TFBase, home of the server's back-end, with
// the main database connection and the analysis object, and the unit's
// working state shared by the back-end operations (the identifiers of the
// current registration, the study list of the current engine request, the
// code text of the last engine result).
//
// The back-end's operations are methods of TFBase, defined in the folder of
// the server part they belong to: set-up, catalogue, lists and statistics
// in service/backend, the measurement intake and analysis in
// service/intake, the expert conclusions and packages in
// service/conclusions.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/db/Db.h"

namespace q12 {

class TVelunarECG_DB;

class TFBase {
public:
  TFBase();
  ~TFBase();
  TFBase(const TFBase&) = delete;
  TFBase& operator=(const TFBase&) = delete;

  // Set-up: Path := the program folder, Path2 := its US folder; creates the
  // analysis object (rule-table folder US); reads the installation's
  // CFG/QXWServer.ini (the root is the program folder's fourth ancestor):
  // DBPath := root + [Default] QXWDatabase, DataPath := root + "DATA";
  // Path := the program folder's Temp folder (created); loads the rule
  // tables from Path2 (their file errors end the set-up); when DBPath holds
  // Q12.fdb, makes it the analysis object's data folder, opens the main
  // connection on it and sets KatCreated. The study mapper's nurse column is
  // switched on.
  void Initialize();
  // Tear-down: closes the main connection and frees the analysis object.
  void Finalize();

  // The open main connection; TMyException when it is not open.
  plat::db::Database& MainDatabase();

  // The largest id of table consultant, 0 for an empty table.
  std::int32_t getMaxConsultantID();

  std::optional<plat::db::Database> pFIBDatabase1;  // main database Q12.fdb
  std::unique_ptr<TVelunarECG_DB> Vyru_DB;          // the analysis object
  std::int32_t BaseECGID = 0;  // study id of the base ECG of the last comparison
};

namespace Base {
// The single back-end form.
extern std::unique_ptr<TFBase> FBase;
// Study ids of the current engine request, in request order.
extern std::vector<std::int32_t> StudyList;
// Conclusion-code text of the last engine result.
extern std::string EKCodes;
// Patient id of the last registration (0: none), given to the study
// record's registration as the patient to update.
extern std::int32_t LastPatID;
// Study id of the last registration.
extern std::int32_t AddrStudyID;
// Patient and study ids that a registration receives, and whether it
// registers the study as well as the patient.
extern std::int32_t PacientID;
extern std::int32_t StudyID;
extern bool SNRecord;
// True once the main database is open.
extern bool KatCreated;
} // namespace Base

} // namespace q12
