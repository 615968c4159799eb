// Set-up and tear-down of the back-end in an installation tree: the
// settings they read, the main, catalogue and MIS connections, the version
// and tear-down log lines, the errors of a missing or unreachable database,
// and the administrator password setting against a real Firebird server.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/Us_glob.h"
#include "core/unitMyException.h"
#include "service/backend/ProcessCpu.h"
#include "service/record/VelunarECG_DB.h"
#include "tests/backend/Installation.h"
#include "tests/support/ErrorLogFolder.h"

using namespace q12;
using backendtest::Installation;
using testsupport::intOf;
using testsupport::scalar;

Q12_ERROR_LOG_FOLDER();

namespace {

// The message of the exception the call raises ("" when it raises none),
// logged as the request or the start-up that called the set-up logs it.
template <class F>
std::string errorOf(F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    LogFailure("TServiceHandler.Initialize", e);
    return e.what();
  }
  return "";
}

// Sets the administrator password setting for the life of the object.
class PasswordSetting {
public:
  explicit PasswordSetting(const std::string& password) { set(password); }
  ~PasswordSetting() { ::unsetenv("Q12_DB_PASSWORD"); }
  void set(const std::string& password) { ::setenv("Q12_DB_PASSWORD", password.c_str(), 1); }
};

// An MIS database with the table the back-end's users write.
void makeMisDatabase(const std::filesystem::path& file) {
  plat::db::Database db = plat::db::Database::create(file.string());
  plat::db::Transaction tr(db);
  tr.execute("create table MAIN (ID integer, STUDY_ID integer)");
  tr.commit();
}

} // namespace

TEST_F(Installation, SetUpReadsTheSettingsAndOpensTheDatabases) {
  serverIni(
      "[default]\r\nqxwdatabase=DB\r\n[INSTANCE]\r\nVUVUZServer=3\r\nParusFolder=/srv/parus\r\nCheckZone=0\r\n"
      "UseDomainsSearch=2\r\nsaveLog=no\r\n");
  ecgIni(
      "[options]\r\nGrRight=1\r\nBackgroundColor=255\r\nDecisionDetail2Color=16711680\r\nCompZaklCaption=ИТОГ\r\n"
      "[PrintOptions]\r\n"
      "PrintGridDensity=50\r\n");
  initialize();
  EXPECT_TRUE(Initialized);
  EXPECT_EQ(Path, program.string() + "/Temp");
  EXPECT_EQ(Path2, program.string() + "/US");
  EXPECT_EQ(DBPath, root.string() + "/DB");
  EXPECT_EQ(DataPath, root.string() + "/DATA");
  EXPECT_EQ(MISDBPath, "");
  EXPECT_TRUE(isMedsisterTable);
  EXPECT_TRUE(Base::KatCreated);
  EXPECT_EQ(Base::ServerSettings.VUVUZServer, 3);
  EXPECT_EQ(Base::ServerSettings.ParusFolder, "/srv/parus");
  EXPECT_FALSE(Base::ServerSettings.CheckZone);
  EXPECT_TRUE(Base::ServerSettings.UseDomainsSearch);  // any number but 0 is true
  EXPECT_TRUE(Base::ServerSettings.saveLog);           // a word is no number: the default
  EXPECT_TRUE(GrRight);
  EXPECT_EQ(Base::ECGOptions.VyruColors[1], 255);
  EXPECT_EQ(Base::ECGOptions.VyruColors[2], 16776960);
  EXPECT_EQ(Base::ECGOptions.CompZaklCaption, "ИТОГ");
  // The colours (Windows values, red in the lowest byte) of the conclusion
  // view: its background, text style 0 the basic colour (its default aqua),
  // 1 and 5 the first detail colour (yellow), 2, 3, 4 and 6 the second;
  // the styles from 7 on keep their own.
  EXPECT_EQ(base().rvProtocol().backColor, 0xFF0000u);
  const std::uint32_t colours[] = {0x00FFFF, 0xFFFF00, 0x0000FF, 0x0000FF, 0x0000FF, 0xFFFF00, 0x0000FF, 0xFF0000};
  for (std::size_t i = 0; i < std::size(colours); ++i) {
    EXPECT_EQ(base().RVStyle().text.at(i).color, colours[i]) << i;
    EXPECT_EQ(base().rvProtocol().styles.text.at(i).color, colours[i]) << i;
  }
  EXPECT_EQ(Base::ECGOptions.PrintGridDensity, 50);
  EXPECT_NE(Base::CPUcnt, nullptr);

  ASSERT_NE(base().HasAnalysis(), false);
  const TVelunarECG_DB& vyru = base().Analysis();
  EXPECT_EQ(vyru.USPath(), Path2);
  EXPECT_EQ(vyru.DBPath(), DBPath);
  EXPECT_GT(ku[1], 0);                     // the rule tables are loaded
  EXPECT_FALSE(base().ResList().empty());    // and the result-code tree built
  EXPECT_EQ(vyru.StdDiagns().ndia[1], 1);  // the catalogue loaded the pick lists
  EXPECT_EQ(intOf(scalar(base().MainDatabase(), "select count(*) from study")), 0);
  EXPECT_EQ(intOf(scalar(katalog().CatalogueDatabase(), "select count(*) from pacient")), 0);
  EXPECT_FALSE(base().HasMISDatabase());
}

TEST_F(Installation, WithoutSettingsFileTheRootIsTheDatabaseFolder) {
  std::filesystem::remove(root / "CFG/QXWServer.ini");
  std::filesystem::rename(root / "DB/Q12.fdb", root / "Q12.fdb");
  initialize();
  EXPECT_EQ(DBPath, root.string() + "/");
  EXPECT_EQ(intOf(scalar(base().MainDatabase(), "select count(*) from study")), 0);
  EXPECT_FALSE(base().HasMISDatabase());
  EXPECT_EQ(Base::ServerSettings.VUVUZServer, 0);
  EXPECT_TRUE(Base::ServerSettings.CheckZone);
}

TEST_F(Installation, InitializeTwiceSetsUpOnce) {
  initialize();
  plat::db::Database* first = &base().MainDatabase();
  initialize();
  EXPECT_EQ(operationsEndingWith(": Initialize, Version 20240508"), 1u);
  EXPECT_EQ(&base().MainDatabase(), first);
  EXPECT_EQ(operations().size(), 1u);
}

TEST_F(Installation, FinalizeBeforeInitializeDoesNothing) {
  finalize();
  EXPECT_TRUE(operations().empty());
  EXPECT_FALSE(Initialized);
}

TEST_F(Installation, FinalizeThenInitializeReopens) {
  initialize();
  finalize();
  EXPECT_FALSE(Initialized);
  EXPECT_FALSE(base().HasMainDatabase());
  EXPECT_FALSE(katalog().pFIBDatabase1.has_value());
  EXPECT_EQ(base().HasAnalysis(), false);
  EXPECT_THROW(base().MainDatabase(), TMyException);
  ASSERT_EQ(operations().size(), 2u);
  EXPECT_NE(operations()[0].find(": finalize1, "), std::string::npos);
  // The database can be replaced while the server is finalised.
  {
    plat::db::Database db = plat::db::Database::attach((root / "DB/Q12.fdb").string());
    testsupport::rows(db, "insert into pacient (fam) values ('A')");
  }

  initialize();
  EXPECT_TRUE(Initialized);
  EXPECT_EQ(operationsEndingWith(": Initialize, Version 20240508"), 2u);
  EXPECT_EQ(intOf(scalar(base().MainDatabase(), "select count(*) from pacient")), 1);
  EXPECT_NE(base().HasAnalysis(), false);
}

TEST_F(Installation, MissingMainDatabaseFailsTheSetUp) {
  std::filesystem::remove(root / "DB/Q12.fdb");
  const std::string message = errorOf([&] { initialize(); });
  EXPECT_EQ(message, "База данных не найдена: " + root.string() + "/DB/Q12.fdb");
  EXPECT_NE(MyExceptionLog().Lines().front().find("(not found: TFBase.Initialize) База данных не найдена"),
            std::string::npos);
  EXPECT_FALSE(Initialized);  // the catalogue's set-up did not run
  EXPECT_FALSE(Base::KatCreated);
  EXPECT_FALSE(base().HasMainDatabase());

  // Once the database is in place, the next request sets up.
  std::filesystem::copy_file(testsupport::templateDatabase(), root / "DB/Q12.fdb");
  initialize();
  EXPECT_TRUE(Initialized);
  EXPECT_EQ(operationsEndingWith(": Initialize, Version 20240508"), 2u);
}

TEST_F(Installation, UnreadableMainDatabaseFailsTheSetUp) {
  testsupport::writeFile(root / "DB/Q12.fdb", "not a database");
  const std::string message = errorOf([&] { initialize(); });
  EXPECT_TRUE(message.starts_with("Нет соединения с базой: ")) << message;
  EXPECT_FALSE(Initialized);
  EXPECT_FALSE(Base::KatCreated);
}

TEST_F(Installation, MisDatabaseOpensWhenItsFolderIsSet) {
  std::filesystem::create_directories(root / "MIS");
  makeMisDatabase(root / "MIS/MIS.fdb");
  serverIni("[Default]\r\nQXWDatabase=DB\r\nMISDBPath=" + (root / "MIS").string() + "\r\n");
  initialize();
  EXPECT_EQ(intOf(scalar(base().MISDatabase(), "select count(*) from MAIN")), 0);
  finalize();
  EXPECT_TRUE(base().HasMISDatabase());  // tear-down leaves it open
  initialize();
  EXPECT_EQ(intOf(scalar(base().MISDatabase(), "select count(*) from MAIN")), 0);
}

TEST_F(Installation, BlankMisFolderLeavesTheMisConnectionClosed) {
  serverIni("[Default]\r\nQXWDatabase=DB\r\nMISDBPath=   \r\n");
  initialize();
  EXPECT_FALSE(base().HasMISDatabase());
  EXPECT_THROW(base().MISDatabase(), TMyException);
}

TEST_F(Installation, MissingMisDatabaseFailsAfterTheMainConnectionOpened) {
  std::filesystem::create_directories(root / "MIS");
  serverIni("[Default]\r\nQXWDatabase=DB\r\nMISDBPath=" + (root / "MIS").string() + "\r\n");
  const std::string message = errorOf([&] { initialize(); });
  EXPECT_TRUE(message.starts_with("Нет соединения с базой MIS: ")) << message;
  EXPECT_NE(message.find("MIS.fdb"), std::string::npos) << message;
  EXPECT_TRUE(base().HasMainDatabase());
  EXPECT_TRUE(Base::KatCreated);
  EXPECT_FALSE(Initialized);
}

TEST_F(Installation, MissingReferenceTablesEndTheSetUp) {
  std::filesystem::remove_all(program / "US");
  EXPECT_THROW(initialize(), std::exception);
  EXPECT_FALSE(Initialized);
  EXPECT_FALSE(Base::KatCreated);
}

TEST_F(Installation, DebugSwitchSetsUpAtFormCreation) {
  DebVersion = true;
  base().CountProcRequest();
  ASSERT_EQ(base().ProcRequestCount(), 1);
  base().FormCreate();
  DebVersion = false;
  EXPECT_EQ(base().ProcRequestCount(), 0);
  EXPECT_TRUE(base().HasMainDatabase());
  base().FormCreate();  // without the switch, nothing is set up
  EXPECT_EQ(operationsEndingWith(": Initialize, Version 20240508"), 1u);
}

TEST_F(Installation, AdministratorPasswordComesFromItsSetting) {
  std::unique_ptr<testsupport::FirebirdServer> server;
  try {
    server = std::make_unique<testsupport::FirebirdServer>();
  } catch (const std::exception& e) {
    GTEST_SKIP() << e.what();
  }
  serverIni("[Default]\r\nQXWDatabase=" + server->location((root / "DB").string()) + "\r\n");
  const std::string wrong = "not-" + server->password();
  PasswordSetting setting(wrong);
  const std::string message = errorOf([&] { initialize(); });
  EXPECT_TRUE(message.starts_with("Нет соединения с базой: ")) << message;
  EXPECT_EQ(message.find(wrong), std::string::npos) << message;

  setting.set(server->password());
  initialize();
  EXPECT_EQ(DBPath, server->location((root / "DB").string()));
  EXPECT_EQ(intOf(scalar(base().MainDatabase(), "select count(*) from study")), 0);
  EXPECT_EQ(intOf(scalar(katalog().CatalogueDatabase(), "select count(*) from study")), 0);
  finalize();

  // The password is in no log.
  for (const std::filesystem::path& log : {program / "Operations.log", MyExceptionLog().LogFileName()}) {
    const std::string text = testsupport::readFile(log);
    EXPECT_EQ(text.find(server->password()), std::string::npos) << log;
    EXPECT_EQ(text.find(wrong), std::string::npos) << log;
  }
}
