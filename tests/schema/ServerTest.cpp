// The same database through a real Firebird server that the test starts
// itself (scripts/fbserver: own port on 127.0.0.1, own security database and
// administrator), reached as localhost/PORT:path.
#include "core/DatabaseSchema.h"

#include <gtest/gtest.h>

#include "tests/support/DbTestSupport.h"

using namespace plat::db;
using testsupport::FreshDatabase;
using testsupport::intOf;
using testsupport::rows;
using testsupport::scalar;

using testsupport::FirebirdServer;

TEST(Server, TheDatabaseWorksThroughARealFirebirdServer) {
  FreshDatabase f;
  f.close();  // the server opens the file itself
  {
    FirebirdServer server;
    const std::string location = server.location(f.path());
    std::int64_t id = 0;
    Database db = q12::openDatabase(location, server.admin());  // the structure check runs through the server
    id = intOf(scalar(db,
                      "select out_id from INSPACIENT (:FAM, :NAME, :PNAME, null, null, null, null, :BIRTH_DATE, 0, "
                      ":GENDER, null, null, null, null, null, null, null, null, null)",
                      {{"FAM", std::string("ЁЛКИН")},
                       {"NAME", std::string("ЯКОВ")},
                       {"PNAME", std::string("ЮРЬЕВИЧ")},
                       {"BIRTH_DATE", Date{1944, 2, 29}},
                       {"GENDER", std::int64_t(1)}}));
    EXPECT_EQ(id, 1);
    const auto area =
        intOf(scalar(db, "execute procedure GET_AREA_ID (:IN_NAME)", {{"IN_NAME", std::string("Север")}}));
    EXPECT_EQ(intOf(scalar(db, "execute procedure GET_AREA_ID (:IN_NAME)", {{"IN_NAME", std::string("СЕВЕР")}})), area);
    rows(db, "insert into study (pacient_id, inputdatetime, decision) values (:p, '2024-02-29 23:59:59', :d)",
         {{"p", id}, {"d", Bytes{0, 1, 2, 254, 255}}});
    const auto r = rows(db, "select * from SearchPacient ('ЁЛ', '', '', 1)");
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].asText("FIO"), "ЁЛКИН ЯКОВ ЮРЬЕВИЧ");
    EXPECT_EQ(*r[0].asDate("BIRTH_DATE"), (Date{1944, 2, 29}));
    // While the server holds the file, the embedded engine cannot open it.
    EXPECT_THROW(Database::attach(f.path()), Error);
    // A wrong password is refused.
    EXPECT_THROW(Database::attach(location, {"SYSDBA", "wrong"}), Error);
  }
  // Written through the server, read back embedded once the server stopped.
  Database db = Database::attach(f.path());
  EXPECT_EQ(rows(db, "select * from LoadDan (1)")[0].asText("FIO"), "ЁЛКИН ЯКОВ ЮРЬЕВИЧ");
  EXPECT_EQ(rows(db, "select decision from study")[0].asBytes(0), (Bytes{0, 1, 2, 254, 255}));
}

TEST(Server, CreatesADatabaseThroughTheServer) {
  testsupport::useTestLockFolder();
  testsupport::TempDir dir;
  FirebirdServer server;
  const std::string location = server.location((dir / "made.fdb").string());
  q12::createDatabase(location, server.admin());
  Database db = Database::attach(location, server.admin());
  EXPECT_EQ(q12::missingStructure(db), std::vector<std::string>{});
  std::string out;
  EXPECT_EQ(testsupport::runCommand((testsupport::binaryDir() / "bin" / "q12db").string() + " check '" + location +
                                        "' --password wrong 2>&1",
                                    &out),
            2)
      << out;
}
