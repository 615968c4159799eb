/*
 * Reads and writes the schema description and reads the study ID generator on the caller's
 * connection. Database errors are caught here and become an empty text or 0, so those results can
 * mean a failure as well as an empty description or a generator at 0.
 */
#include "core/UDBManager.h"

namespace Q12_NS {

using plat::db::Database;

std::int32_t TDBManager::getDBVersion(Database&) { return 0; }

std::string TDBManager::getDBVersionDescription(Database& dbConnection) {
  try {
    const std::optional<plat::db::Row> r = plat::db::selectFirst(dbConnection, "select description from version");
    return r ? r->asText(std::size_t{0}) : std::string();
  } catch (const plat::db::Error&) {
    return {};  // the transaction was rolled back with its object
  }
}

void TDBManager::setDBVersionDescription(Database& dbConnection, const std::string& newDescr, std::string& out) {
  try {
    // A table without its row stores nothing: a failure, not a success.
    const std::uint64_t changed =
        plat::db::execute(dbConnection, "update version set description=:descr", {{"descr", newDescr}});
    out = changed == 0 ? std::string() : newDescr;
  } catch (const plat::db::Error&) {
    out.clear();
  }
}

std::int32_t TDBManager::getLastStudyID(Database& dbConnection) {
  try {
    const std::optional<plat::db::Row> r =
        plat::db::selectFirst(dbConnection, "select gen_id(gen_study_id,0) from rdb$database");
    return static_cast<std::int32_t>(r ? r->asInt(std::size_t{0}) : 0);
  } catch (const plat::db::Error&) {
    return 0;
  }
}

} // namespace Q12_NS
