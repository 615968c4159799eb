#include "core/UDBManager.h"

namespace Q12_NS {

using plat::db::Database;
using plat::db::Statement;
using plat::db::Transaction;

std::int32_t TDBManager::getDBVersion(Database&) { return 0; }

std::string TDBManager::getDBVersionDescription(Database& dbConnection) {
  try {
    Transaction tr(dbConnection);
    Statement q(tr, "select description from version");
    std::string result = q.fetch() ? q.row().asText(std::size_t{0}) : std::string();
    q.close();
    tr.commit();
    return result;
  } catch (const plat::db::Error&) {
    return {};  // the transaction was rolled back with its object
  }
}

void TDBManager::setDBVersionDescription(Database& dbConnection, const std::string& newDescr, std::string& out) {
  try {
    Transaction tr(dbConnection);
    Statement q(tr, "update version set description=:descr");
    q.set("descr", newDescr);
    q.execute();
    // A table without its row stores nothing: a failure, not a success.
    if (q.affectedRows() == 0) {
      out.clear();
      return;  // rolled back with the transaction object
    }
    tr.commit();
    out = newDescr;
  } catch (const plat::db::Error&) {
    out.clear();
  }
}

std::int32_t TDBManager::getLastStudyID(Database& dbConnection) {
  try {
    Transaction tr(dbConnection);
    Statement q(tr, "select gen_id(gen_study_id,0) from rdb$database");
    const std::int64_t id = q.fetch() ? q.row().asInt(std::size_t{0}) : 0;
    q.close();
    tr.commit();
    return static_cast<std::int32_t>(id);
  } catch (const plat::db::Error&) {
    return 0;
  }
}

} // namespace Q12_NS
