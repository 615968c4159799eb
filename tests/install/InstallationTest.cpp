// The installation that scripts/install makes from this build (the step of
// scripts/run before it starts the server): each tool run from where the
// installation puts it, on that installation's database and folders; an
// installation of an earlier layout kept as it is; and the step refused,
// naming the process, while the installation's server runs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "platform/Cp1251.h"
#include "tests/frontend/Program.h"
#include "tests/support/DbTestSupport.h"
#include "tests/support/TestSupport.h"
#include "tests/tools/LocalHttpServer.h"

namespace fs = std::filesystem;
using frontendtest::Program;
using testsupport::intOf;
using testsupport::readFile;
using testsupport::rows;
using testsupport::runCommand;
using testsupport::scalar;
using testsupport::writeFile;

namespace {

std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

// scripts/install for this build; `out` gets what it printed (both streams).
int install(const fs::path& root, int instance, std::string* out) {
  return runCommand(quoted(testsupport::sourceDir() / "scripts/install") + " " + quoted(testsupport::binaryDir()) +
                        " " + quoted(root) + " " + std::to_string(instance) + " 2>&1",
                    out);
}

// A program of the installation run from the root folder of the file system,
// so that it finds its places from its own folder only.
int run(const fs::path& program, const std::string& args, std::string* out) {
  return runCommand("cd / && " + quoted(program) + " " + args + " </dev/null 2>&1", out);
}

plat::db::Database attach(const fs::path& file) { return plat::db::Database::attach(file.string()); }

std::set<std::int64_t> studies(const fs::path& file) {
  plat::db::Database db = attach(file);
  std::set<std::int64_t> ids;
  for (const auto& r : rows(db, "select ID from STUDY")) ids.insert(r.asInt(0));
  return ids;
}

// The four bytes that follow the stored class identifier's first twelve in a
// program file (the instance number sits in the second and the fourth).
std::string identifierTail(const fs::path& program) {
  const std::string file = readFile(program);
  const std::string head = "\x5F\xAD\xE0\x8B\xD3\x88\xB7\x42\xA7\x18\xE1\xF9";
  const std::size_t at = file.find(head);
  return at == std::string::npos ? "" : file.substr(at + head.size(), 4);
}

} // namespace

TEST(Installation, EachToolWorksOnTheInstallationAsMade) {
  testsupport::useTestLockFolder();
  testsupport::TempDir dir;
  const fs::path root = dir / "root";
  std::string out;
  ASSERT_EQ(install(root, 3, &out), 0) << out;
  EXPECT_EQ(readFile(root / "CFG/QXWServer.ini"), "[Default]\r\nQXWDatabase=DataBase\r\nMISDBPath=\r\n");
  const fs::path database = root / "DataBase/Q12.fdb";
  ASSERT_TRUE(fs::is_regular_file(database));
  const fs::path bin = root / "Server/Velunor/Bin";
  for (const char* file :
       {"3/VeluService", "3/libEcgEngine.so", "3/ecg.ini", "3/maket.xml", "3/Server.ini", "3/US/us7.dta"})
    EXPECT_TRUE(fs::is_regular_file(bin / file)) << file;
  EXPECT_TRUE(fs::is_directory(bin / "3/Temp"));
  EXPECT_TRUE(fs::is_directory(root / "DATA"));

  // BaseCleaner: an old Holter study and its measurement folder go, another study stays.
  {
    plat::db::Database db = attach(database);
    rows(db, "insert into PACIENT (ID, FAM, PNAME) values (7, 'ПЕТРОВА', 'АННА')");
    rows(db,
         "insert into STUDY (ID, PACIENT_ID, REFER, HOLTERTYPE, INPUTDATETIME) values (1, 7, '050305100000', 1, "
         "'2005-03-05 10:00:00')");
    rows(db,
         "insert into STUDY (ID, PACIENT_ID, REFER, HOLTERTYPE, INPUTDATETIME) values (2, 7, '050305110000', 0, "
         "'2005-03-05 11:00:00')");
  }
  const fs::path measurements = root / "DATA/Objects/7/Measurements";
  writeFile(measurements / "050305100000/Data.bin", "1234");
  writeFile(measurements / "050305110000/Data.edf", "5678");
  EXPECT_EQ(run(root / "Tools/BaseCleaner", "", &out), 0) << out;
  EXPECT_TRUE(out.starts_with("Соединение установлено!\n")) << out;
  EXPECT_TRUE(out.ends_with("Очистка завершена!\n")) << out;
  EXPECT_EQ(studies(database), std::set<std::int64_t>{2});
  EXPECT_FALSE(fs::exists(measurements / "050305100000"));
  EXPECT_TRUE(fs::exists(measurements / "050305110000/Data.edf"));

  // ConvertQ12: the structure correction brings back a view of the
  // installation's database; the copy makes a new database from the
  // template installed beside the converter.
  {
    plat::db::Database db = attach(database);
    rows(db, "drop view STANDARDSTUDY");
  }
  EXPECT_EQ(runCommand(quoted(testsupport::binaryDir() / "bin/q12db") + " check " + quoted(database) + " 2>&1", &out),
            1)
      << out;
  EXPECT_EQ(run(root / "Tools/ConvertQ12", "-CORR " + quoted(root / "DataBase"), &out), 0) << out;
  EXPECT_NE(out.find("Корректировка завершена!"), std::string::npos) << out;
  EXPECT_EQ(runCommand(quoted(testsupport::binaryDir() / "bin/q12db") + " check " + quoted(database) + " 2>&1", &out),
            0)
      << out;
  fs::create_directories(dir / "copy");
  EXPECT_EQ(run(root / "Tools/ConvertQ12", "-COPY " + quoted(database) + " " + quoted(dir / "copy/Q12.fdb"), &out), 0)
      << out;
  {
    plat::db::Database copy = attach(dir / "copy/Q12.fdb");
    const auto copied = rows(copy, "select p.FAM from STUDY s join PACIENT p on p.ID = s.PACIENT_ID");
    ASSERT_EQ(copied.size(), 1u) << out;
    EXPECT_EQ(copied[0].asText(0), "ПЕТРОВА");
  }

  // DirectionsLoader: its settings in CFG/MIS, the referrals into DATA/MIS.
  const std::string referrals = "{\"data\":[{\"Person_SurName\":\"Иванов\"}],\"error_code\":0}";
  testsupport::LocalHttpServer ecp([&](const testsupport::LocalHttpServer::Request& r) {
    testsupport::LocalHttpServer::Reply reply;
    if (r.target.starts_with("/api/user/login")) reply.body = "{\"sess_id\":\"S-1\"}";
    if (r.target.starts_with("/api/EvnDirection")) reply.body = referrals;
    return reply;
  });
  writeFile(root / "CFG/MIS/ECP.ini",
            "[Request]\r\nServerAddress=" + ecp.address() + "\r\nUserName=u\r\nUserPassword=p\r\n");
  EXPECT_EQ(run(root / "Tools/MIS/DirectionsLoader", "", &out), 0) << out;
  EXPECT_EQ(readFile(root / "DATA/MIS/ECP_Directions.json"), plat::toCp1251(referrals) + "\r\n");

  // InstanceManager: finds the instance beside it and writes its identifier
  // into the instance's program file and Server.ini.
  EXPECT_EQ(run(bin / "InstanceManager", "3 /GENERATEGUID", &out), 0) << out;
  EXPECT_EQ(out,
            "* Servers found: 1\n\n* generating GUID for QXWServer#3\n"
            "* generated, GUID: {8BE0AD5F-88D3-42B7-A718-E1F954006503}.\n\n");
  EXPECT_EQ(identifierTail(bin / "3/VeluService"), std::string("\x54\x00\x65\x03", 4));
  EXPECT_NE(readFile(bin / "3/Server.ini").find("ServerGUID={8BE0AD5F-88D3-42B7-A718-E1F954006503}"),
            std::string::npos);
  // The registration runs the installation's server program with its switches.
  EXPECT_EQ(run(bin / "InstanceManager", "3 /REGISTER", &out), 0) << out;
  EXPECT_NE(out.find("* registered."), std::string::npos) << out;
  EXPECT_NE(readFile(root / "CFG/Registry/HKEY_CLASSES_ROOT.reg").find("8BE0AD5F-88D3-42B7-A718-E1F954006503"),
            std::string::npos);

  // The step again: the database and the settings stay, the programs are renewed.
  ASSERT_EQ(install(root, 3, &out), 0) << out;
  EXPECT_EQ(studies(database), std::set<std::int64_t>{2});
  EXPECT_NE(readFile(bin / "3/Server.ini").find("ServerGUID="), std::string::npos);
  EXPECT_EQ(readFile(bin / "3/VeluService"), readFile(testsupport::binaryDir() / "bin/VeluService"));
}

// An installation whose settings name another database folder (as scripts/run
// made them before) keeps its database there, and is told that the cleaner
// looks in DataBase.
TEST(Installation, AnEarlierDatabaseFolderIsKept) {
  testsupport::useTestLockFolder();
  testsupport::TempDir dir;
  const fs::path root = dir / "root";
  fs::create_directories(root / "CFG");
  fs::create_directories(root / "DB");
  writeFile(root / "CFG/QXWServer.ini", "[Default]\r\nQXWDatabase=DB\r\nMISDBPath=\r\n");
  fs::copy_file(testsupport::templateDatabase(), root / "DB/Q12.fdb");
  {
    plat::db::Database db = attach(root / "DB/Q12.fdb");
    rows(db, "insert into STUDY (ID, PACIENT_ID, HOLTERTYPE) values (5, 1, 0)");
  }
  std::string out;
  ASSERT_EQ(install(root, 1, &out), 0) << out;
  EXPECT_NE(out.find("keeps its database in 'DB'"), std::string::npos) << out;
  EXPECT_NE(out.find("BaseCleaner opens DataBase/Q12.fdb"), std::string::npos) << out;
  EXPECT_FALSE(fs::exists(root / "DataBase"));
  EXPECT_EQ(studies(root / "DB/Q12.fdb"), std::set<std::int64_t>{5});
  EXPECT_EQ(readFile(root / "CFG/QXWServer.ini"), "[Default]\r\nQXWDatabase=DB\r\nMISDBPath=\r\n");
}

// The database folder is read from QXWServer.ini as the server reads it: the
// first QXWDatabase of [Default], the section name in any case and with a
// comment after it, a value in quotes unquoted.
TEST(Installation, TheDatabaseFolderIsTheOneTheServerReads) {
  testsupport::useTestLockFolder();
  const struct {
    const char* ini;
    const char* folder;
  } cases[] = {
      {"[Default]\r\nQXWDatabase=DB\r\nQXWDatabase=DataBase\r\n", "DB"},
      {"[Default]\r\nQXWDatabase=\"DB\"\r\n", "DB"},
      {"[Other]\r\nQXWDatabase=X\r\n [ default ] ; the server's\r\n  qxwdatabase = 'DB' \r\n", "DB"},
  };
  for (const auto& c : cases) {
    testsupport::TempDir dir;
    const fs::path root = dir / "root";
    writeFile(root / "CFG/QXWServer.ini", c.ini);
    std::string out;
    ASSERT_EQ(install(root, 1, &out), 0) << c.ini << out;
    std::set<std::string> entries;
    for (const auto& e : fs::directory_iterator(root)) entries.insert(e.path().filename().string());
    EXPECT_EQ(entries, (std::set<std::string>{"CFG", "DATA", c.folder, "Server", "Tools"})) << c.ini << out;
    EXPECT_TRUE(fs::is_regular_file(root / c.folder / "Q12.fdb")) << c.ini;
  }
}

// A database of a Firebird server (QXWDatabase host/port:path) is checked
// through that server; nothing is made under the root for it, and a location
// that holds no database fails the step, telling how to make it.
TEST(Installation, AServerDatabaseIsCheckedThroughTheServer) {
  testsupport::useTestLockFolder();
  testsupport::FirebirdServer fb;
  testsupport::TempDir dir;
  fs::create_directories(dir / "fb");
  fs::copy_file(testsupport::templateDatabase(), dir / "fb/Q12.fdb");
  const fs::path root = dir / "root";
  ::setenv("Q12_DB_PASSWORD", fb.password().c_str(), 1);
  std::string out;
  writeFile(root / "CFG/QXWServer.ini", "[Default]\r\nQXWDatabase=" + fb.location((dir / "fb").string()) + "\r\n");
  const int made = install(root, 1, &out);
  const std::string madeOut = out;
  writeFile(root / "CFG/QXWServer.ini", "[Default]\r\nQXWDatabase=" + fb.location((dir / "none").string()) + "/\r\n");
  const int missing = install(root, 1, &out);
  ::unsetenv("Q12_DB_PASSWORD");
  EXPECT_EQ(made, 0) << madeOut;
  EXPECT_NE(madeOut.find(fb.location((dir / "fb/Q12.fdb").string()) + ": complete structure"), std::string::npos)
      << madeOut;
  EXPECT_EQ(missing, 1) << out;
  EXPECT_NE(out.find("make it with q12db create " + fb.location((dir / "none/Q12.fdb").string())), std::string::npos)
      << out;
  EXPECT_FALSE(fs::exists(dir / "none"));
  std::set<std::string> entries;
  for (const auto& e : fs::directory_iterator(root)) entries.insert(e.path().filename().string());
  EXPECT_EQ(entries, (std::set<std::string>{"CFG", "DATA", "Server", "Tools"}));
}

namespace {

// The server program started from an installation that scripts/install made.
class InstalledServer : public frontendtest::Program {
protected:
  void SetUp() override {
    chooseInstance();
    if (IsSkipped()) return;
    std::string out;
    ASSERT_EQ(install(root, instance, &out), 0) << out;
  }
};

} // namespace

// While the server runs (its back-end set up, the database open), the step
// says which process holds the installation and changes nothing; once it
// ended, the step runs again.
TEST_F(InstalledServer, TheStepNamesTheRunningServerAndWaitsForItsEnd) {
  start();
  const auto client = connect();
  ASSERT_NE(client, nullptr);
  ASSERT_EQ(client->request("{\"Type\": \"Initialize\"}"), "");
  const std::string program = readFile(this->program / "VeluService");
  std::string out;
  EXPECT_EQ(install(root, instance, &out), 1) << out;
  EXPECT_NE(out.find("the server of this installation runs: instance " + std::to_string(instance) + ", process " +
                     std::to_string(pid) + " "),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("kill " + std::to_string(pid)), std::string::npos) << out;
  // Another instance's step meets the same server: the database is one.
  EXPECT_EQ(install(root, instance + 1, &out), 1) << out;
  EXPECT_NE(out.find("process " + std::to_string(pid)), std::string::npos) << out;
  EXPECT_FALSE(fs::exists(root / "Server/Velunor/Bin" / std::to_string(instance + 1)));
  // Installations whose paths begin with this one's, or begin this one's,
  // are others.
  const std::string path = root.string();
  for (const std::string& other : {path + "-2", path.substr(0, path.size() - 1)}) {
    EXPECT_EQ(install(other, instance, &out), 0) << other << out;
    fs::remove_all(other);
  }
  EXPECT_EQ(stop(), 0);
  EXPECT_EQ(install(root, instance, &out), 0) << out;
}

// With the database on a Firebird server the instances run side by side:
// the step of another instance goes on while one runs, that of the running
// instance is refused.
TEST_F(Program, WithAServerDatabaseOnlyTheRunningInstanceIsRefused) {
  testsupport::FirebirdServer fb;
  writeFile(root / "CFG/QXWServer.ini", "[Default]\r\nQXWDatabase=" + fb.location((root / "DB").string()) + "\r\n");
  ::setenv("Q12_DB_PASSWORD", fb.password().c_str(), 1);
  std::string out;
  EXPECT_EQ(install(root, instance, &out), 0) << out;
  start();
  const auto client = connect();
  ASSERT_NE(client, nullptr);
  EXPECT_EQ(client->request("{\"Type\": \"Initialize\"}"), "");
  const int other = install(root, instance + 1, &out);
  const std::string otherOut = out;
  const int same = install(root, instance, &out);
  ::unsetenv("Q12_DB_PASSWORD");
  EXPECT_EQ(other, 0) << otherOut;
  EXPECT_TRUE(fs::is_regular_file(root / "Server/Velunor/Bin" / std::to_string(instance + 1) / "VeluService"));
  EXPECT_EQ(same, 1) << out;
  EXPECT_NE(out.find("process " + std::to_string(pid) + " "), std::string::npos) << out;
  EXPECT_EQ(stop(), 0);
}
