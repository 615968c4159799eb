#include "tests/support/DbTestSupport.h"

#include <cstdlib>
#include <stdexcept>

namespace fs = std::filesystem;

namespace testsupport {

void useTestLockFolder() {
  static const TempDir lock;  // removed at exit, after the engine shut down
  static const bool set = ::setenv("FIREBIRD_LOCK", lock.path().c_str(), 1) == 0;
  if (!set) throw std::runtime_error("cannot set FIREBIRD_LOCK");
}

fs::path templateDatabase() { return binaryDir() / "bin" / "dta_clear" / "Q12.fdb"; }

FreshDatabase::FreshDatabase() : path_((dir_ / "Q12.fdb").string()) {
  useTestLockFolder();
  if (!fs::exists(templateDatabase()))
    throw std::runtime_error("the build made no template database " + templateDatabase().string());
  fs::copy_file(templateDatabase(), path_);
  db_.emplace(plat::db::Database::attach(path_));
}

plat::db::Database& FreshDatabase::db() {
  if (!db_) db_.emplace(plat::db::Database::attach(path_));
  return *db_;
}

void FreshDatabase::close() { db_.reset(); }

std::vector<plat::db::Row> rows(plat::db::Database& db, std::string_view sql, const Params& params) {
  std::vector<plat::db::Row> out;
  plat::db::Transaction tr(db);
  {
    plat::db::Statement s(tr, sql);
    for (const auto& [name, value] : params) s.bind(name, value);
    while (s.fetch()) out.push_back(s.row());
  }
  tr.commit();
  return out;
}

plat::db::Value scalar(plat::db::Database& db, std::string_view sql, const Params& params) {
  const auto r = rows(db, sql, params);
  if (r.size() != 1) throw std::runtime_error("expected one row, got " + std::to_string(r.size()));
  return r[0].value(0);
}

std::int64_t intOf(const plat::db::Value& v) {
  if (const auto* n = std::get_if<std::int64_t>(&v)) return *n;
  throw std::runtime_error("the value is no whole number");
}

} // namespace testsupport
