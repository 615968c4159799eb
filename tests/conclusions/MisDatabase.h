// The outside information system's database MIS.fdb for the conclusion
// tests: made in a folder with its table MAIN (no program of the system
// creates it) and connected to the back-end form while the object lives.
#pragma once
#include <filesystem>
#include <string>

#include "core/Glob_bd.h"
#include "service/backend/Base.h"
#include "tests/support/DbTestSupport.h"

namespace conclusionstest {

class MisDatabase {
public:
  MisDatabase(q12::TFBase& base, const std::filesystem::path& folder) : base_(base) {
    const std::filesystem::path file = folder / "MIS.fdb";
    {
      plat::db::Database created = plat::db::Database::create(file.string());
      plat::db::Transaction tr(created);
      tr.execute(
          "create table MAIN (id integer, velunorid integer, measurementid varchar(50), expertfio varchar(200), "
          "signaturedatetime timestamp, xmlfilename varchar(100), xmldata blob sub_type 0, card varchar(50))");
      tr.commit();
    }
    q12::MISDBPath = folder.string();
    base_.AttachMISDatabase(plat::db::Database::attach(file.string()));
  }
  ~MisDatabase() {
    base_.CloseMISDatabase();
    q12::MISDBPath.clear();
  }
  MisDatabase(const MisDatabase&) = delete;
  MisDatabase& operator=(const MisDatabase&) = delete;

  plat::db::Database& db() { return base_.MISDatabase(); }

private:
  q12::TFBase& base_;
};

} // namespace conclusionstest
