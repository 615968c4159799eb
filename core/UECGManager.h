// TECGManager: moves TECGObject rows between the objects and table ecg and
// lists the ECG records of a study, all of them or only the main or only
// the additional (test) registrations. Class operations without state on
// the caller's open connection; each makes its own transaction and
// statement, binds every value as a parameter and lets every failure pass
// to the caller (a failed statement leaves the table as it was).
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "core/Build.h"
#include "core/UECGObject.h"
#include "platform/db/Db.h"

namespace Q12_NS {

class TECGManager {
public:
  // Inserts the record (TEST_ID NULL, QRSDATA NULL when empty, AMPLITUDE not
  // written) and returns the id the database gave the new row.
  static std::int32_t AddNewECGIntoDB(plat::db::Database& dbConnection, const TECGObject& ecgToStore);
  // Updates row eID from the record and returns eID.
  static std::int32_t UpdateECGByID(plat::db::Database& dbConnection, const TECGObject& ecgToStore, std::int32_t eID);
  // The row eID as a new record without its attached files; none without a row.
  static std::unique_ptr<TECGObject> LoadECGByID(plat::db::Database& dbConnection, std::int32_t eID);
  // The records of study stID: mainOnly the types 0, 13, 14, 15, 19 and 20,
  // addOnly the types 1 to 12, 16, 17 and 21; both flags find nothing.
  static std::vector<std::int32_t> SearchECGByData(plat::db::Database& dbConnection, std::int32_t stID, bool mainOnly,
                                                   bool addOnly);
};

} // namespace Q12_NS
