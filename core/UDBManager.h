// TDBManager: the schema version of the database and its description.
// Class operations without state on the caller's open connection; each
// makes its own transaction and statement.
#pragma once
#include <cstdint>
#include <string>

#include "core/Build.h"
#include "platform/db/Db.h"

namespace Q12_NS {

class TDBManager {
public:
  // The schema version: always 0 (one set of column names), without using
  // the connection.
  static std::int32_t getDBVersion(plat::db::Database& dbConnection);
  // The description of table version (first row); empty after any failure.
  static std::string getDBVersionDescription(plat::db::Database& dbConnection);
  // Stores the description; out receives it, or the empty text after a
  // failure (rolled back, not raised), a table VERSION without its row
  // included (nothing would be stored).
  static void setDBVersionDescription(plat::db::Database& dbConnection, const std::string& newDescr, std::string& out);
  // The current value of gen_study_id (not advanced); 0 after a failure.
  static std::int32_t getLastStudyID(plat::db::Database& dbConnection);
};

} // namespace Q12_NS
