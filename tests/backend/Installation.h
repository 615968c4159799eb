// An installation of the server in a temporary folder, as the back-end
// expects it: root/CFG/QXWServer.ini, root/DB/Q12.fdb (a copy of the build's
// empty database), root/DATA, and the program folder root/Server/x/y/1 with
// ecg.ini, the reference tables US and Temp. The back-end form and the
// catalogue form are made fresh; the process-wide state they set is reset
// around every test.
#pragma once
#include <algorithm>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/Glob.h"
#include "core/Glob_bd.h"
#include "core/UStudyManager.h"
#include "platform/Cp1251.h"
#include "platform/FileIO.h"
#include "platform/Path.h"
#include "service/backend/Base.h"
#include "service/backend/katalog.h"
#include "tests/support/DbTestSupport.h"
#include "tests/support/TestSupport.h"
#include "tools/support/RefTables.h"

namespace backendtest {

namespace fs = std::filesystem;

inline void resetBackEndState() {
  q12::Initialized = false;
  q12::Base::KatCreated = false;
  q12::Base::StudyList.clear();
  q12::Base::DateStudyList.clear();
  q12::Base::ServerSettings = {};
  q12::Base::ECGOptions = {};
  q12::isMedsisterTable = false;
  q12::GrRight = false;
  q12::Path.clear();
  q12::Path2.clear();
  q12::DBPath.clear();
  q12::DataPath.clear();
  q12::MISDBPath.clear();
}

class Installation : public ::testing::Test {
protected:
  testsupport::TempDir dir;
  fs::path root = dir / "root";
  fs::path program = root / "Server/x/y/1";

  void SetUp() override {
    testsupport::useTestLockFolder();
    fs::create_directories(root / "CFG");
    fs::create_directories(root / "DB");
    fs::create_directories(root / "DATA");
    fs::create_directories(program / "US");
    fs::create_directories(program / "Temp");
    serverIni("[Default]\r\nQXWDatabase=DB\r\n");
    testsupport::writeFile(program / "ecg.ini", "[Options]\r\n");
    q12::reftables::writeTables(q12::reftables::madeUpTables(), program / "US");
    fs::copy_file(testsupport::templateDatabase(), root / "DB/Q12.fdb");
    plat::setProgramFolder(program.string() + "/");
    resetBackEndState();
    q12::Base::FBase = std::make_unique<q12::TFBase>();
    q12::katalog::FKatalog = std::make_unique<q12::TFKatalog>();
  }
  void TearDown() override {
    q12::katalog::FKatalog.reset();
    q12::Base::FBase.reset();
    resetBackEndState();
    plat::setProgramFolder("");
  }

  // Settings files are Windows-1251 text.
  void serverIni(const std::string& text) { testsupport::writeFile(root / "CFG/QXWServer.ini", plat::toCp1251(text)); }
  void ecgIni(const std::string& text) { testsupport::writeFile(program / "ecg.ini", plat::toCp1251(text)); }

  q12::TFBase& base() { return *q12::Base::FBase; }
  q12::TFKatalog& katalog() { return *q12::katalog::FKatalog; }
  // The front end's "Initialize" and "Finalize": the back-end form's, then
  // the catalogue's.
  void initialize() {
    base().Initialize();
    katalog().Initialize();
  }
  void finalize() {
    base().Finalize();
    katalog().Finalize();
  }

  // The lines of the program folder's Operations.log (which appends them),
  // newest first.
  std::vector<std::string> operations() const {
    const fs::path log = program / "Operations.log";
    std::vector<std::string> lines = fs::exists(log) ? plat::loadLines(log) : std::vector<std::string>{};
    std::reverse(lines.begin(), lines.end());
    return lines;
  }
  // How many of them end with the text.
  std::size_t operationsEndingWith(const std::string& text) const {
    std::size_t n = 0;
    for (const std::string& line : operations())
      if (line.ends_with(text)) ++n;
    return n;
  }
};

} // namespace backendtest
