// TTMPFilesManager: moves TTMPFiles rows (the files attached to an ECG
// record) between the objects and table tmpfiles. Class operations without
// state on the caller's open connection; each makes its own transaction and
// statement, binds every value as a parameter and lets every failure pass
// to the caller (a failed statement leaves the table as it was).
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "core/Build.h"
#include "core/UTMPFiles.h"
#include "platform/db/Db.h"

namespace Q12_NS {

class TTMPFilesManager {
public:
  // Inserts the file with its first FILESIZE bytes (an empty FILEDATA when
  // FILESIZE is 0 or below) and returns the id the database gave the row.
  static std::int32_t AddNewTMPFileIntoDB(plat::db::Database& dbConnection, const TTMPFiles& fileToStore);
  // Stores the file with all its bytes in row fID and returns fID.
  static std::int32_t UpdateTMPFileByID(plat::db::Database& dbConnection, const TTMPFiles& fileToStore,
                                        std::int32_t fID);
  // The row fID as a new file object; none without a row.
  static std::unique_ptr<TTMPFiles> LoadTMPFileByID(plat::db::Database& dbConnection, std::int32_t fID);
  // The files attached to ECG record eID.
  static std::vector<std::int32_t> SearchTMPFileByData(plat::db::Database& dbConnection, std::int32_t eID);
  // Deletes every file attached to ECG record eID; true.
  static bool DeleteTMPFileByData(plat::db::Database& dbConnection, std::int32_t eID);
};

} // namespace Q12_NS
