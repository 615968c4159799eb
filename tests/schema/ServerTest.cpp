// The same database through a real Firebird server that the test starts
// itself (scripts/fbserver: own port on 127.0.0.1, own security database and
// administrator), reached as localhost/PORT:path.
#include "core/DatabaseSchema.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <random>
#include <sys/socket.h>
#include <unistd.h>

#include "tests/support/DbTestSupport.h"

using namespace plat::db;
using testsupport::FreshDatabase;
using testsupport::rows;
using testsupport::intOf;
using testsupport::scalar;

namespace {

int freePort() {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;
  socklen_t len = sizeof a;
  if (s < 0 || ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0)
    throw std::runtime_error("no free port");
  ::close(s);
  return ntohs(a.sin_port);
}

class FirebirdServer {
public:
  FirebirdServer() : port_(freePort()) {
    std::mt19937_64 rng(std::random_device{}());
    password_ = "pw" + std::to_string(rng() % 1000000000);
    std::string out;
    const int rc = testsupport::runCommand(script() + " start '" + dir_.path().string() + "' " + std::to_string(port_) +
                                               " " + password_ + " 2>&1",
                                           &out);
    if (rc != 0) throw std::runtime_error("the Firebird server did not start: " + out);
  }
  ~FirebirdServer() { testsupport::runCommand(script() + " stop '" + dir_.path().string() + "' 2>&1"); }
  std::string location(const std::string& path) const { return "localhost/" + std::to_string(port_) + ":" + path; }
  Credentials admin() const { return {"SYSDBA", password_}; }

private:
  static std::string script() { return (testsupport::sourceDir() / "scripts" / "fbserver").string(); }
  testsupport::TempDir dir_;
  int port_;
  std::string password_;
};

} // namespace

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
                      {{"FAM", std::string("ЁЛКИН")}, {"NAME", std::string("ЯКОВ")}, {"PNAME", std::string("ЮРЬЕВИЧ")},
                       {"BIRTH_DATE", Date{1944, 2, 29}}, {"GENDER", std::int64_t(1)}}));
    EXPECT_EQ(id, 1);
    const auto area = intOf(scalar(db, "execute procedure GET_AREA_ID (:IN_NAME)", {{"IN_NAME", std::string("Север")}}));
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
