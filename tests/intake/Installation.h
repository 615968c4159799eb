// An installation of the server for intake tests: root/CFG, root/DATA, a
// fresh embedded database and the program folder root/Server/Velunor/Bin/1
// with Temp, made-up reference tables in US and an engine library beside
// the program (a link to the build's real library, or to a stand-in).
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "core/Glob.h"
#include "core/Glob_bd.h"
#include "core/UStudyManager.h"
#include "platform/DateTime.h"
#include "platform/Path.h"
#include "service/backend/Base.h"
#include "service/backend/katalog.h"
#include "service/intake/EngineCall.h"
#include "service/intake/Registration.h"
#include "service/record/PacientInfo.h"
#include "service/record/VelunarECG_DB.h"
#include "tests/support/DbTestSupport.h"
#include "tests/support/TestSupport.h"
#include "tools/support/RefTables.h"

namespace testsupport {

class Installation : public ::testing::Test {
protected:
  TempDir dir;
  FreshDatabase fresh;
  std::filesystem::path root, program, data;

  void SetUp() override {
    root = dir / "root";
    data = root / "DATA";
    std::filesystem::create_directories(root / "CFG");
    std::filesystem::create_directories(data);
    moveProgram("1");
    q12::DataPath = data.string();
    fresh.close();
    q12::Base::FBase = std::make_unique<q12::TFBase>();
    q12::Base::FBase->AttachMainDatabase(plat::db::Database::attach(fresh.path()));
    q12::Base::FBase->CreateAnalysis();
    q12::katalog::FKatalog = std::make_unique<q12::TFKatalog>();
    q12::katalog::FKatalog->pFIBDatabase1.emplace(plat::db::Database::attach(fresh.path()));
    q12::Base::KatCreated = true;
    q12::isMedsisterTable = true;
    q12::Init_Strings();
    useEngine(binaryDir() / "lib" / std::string(q12::kEngineLibraryName));
  }
  void TearDown() override {
    q12::katalog::FKatalog.reset();
    q12::Base::FBase.reset();
    q12::Base::Q12ff.reset();
    q12::Base::KatCreated = false;
    q12::Base::StudyID = 0;
    q12::Base::PacientID = 0;
    q12::Base::LastPatID = 0;
    q12::Base::StudyList.clear();
    q12::Path.clear();
    q12::Path2.clear();
    q12::DataPath.clear();
    plat::setProgramFolder("");
  }

  // The program folder becomes root/Server/Velunor/Bin/<name>, with Temp and US.
  void moveProgram(const std::string& name) {
    program = root / "Server/Velunor/Bin" / name;
    std::filesystem::create_directories(program / "Temp");
    q12::reftables::writeTables(q12::reftables::madeUpTables(), program / "US");
    plat::setProgramFolder(program.string() + "/");
    q12::Path = (program / "Temp").string();
    q12::Path2 = (program / "US").string();
  }
  // The library beside the program becomes a link to lib; none for an empty path.
  void useEngine(const std::filesystem::path& lib) {
    const std::filesystem::path beside = program / std::string(q12::kEngineLibraryName);
    std::filesystem::remove(beside);
    if (!lib.empty()) std::filesystem::create_symlink(lib, beside);
  }
  static std::filesystem::path standIn(const std::string& name) {
    return binaryDir() / "lib/testengines" / ("lib" + name + ".so");
  }

  // A patient and a study registered by the study record at the time given; the study's id.
  std::int32_t storePatientStudy(plat::TDateTime at = plat::encodeDateTime({2024, 3, 5, 9, 7, 3, 0})) {
    auto r = std::make_unique<q12::TPacientInfo>();  // too large for the stack
    r->SetFIO("Петрова Анна Сергеевна");
    r->SetSex(q12::TSex::sFemale);
    r->FInfo.Gr = 1940;
    r->SetInputDate(at);
    std::int32_t patient = 0, study = 0;
    EXPECT_EQ(r->SaveInfo(db(), patient, true, study), 0);
    return study;
  }

  // The patient row of an id that the devices' descriptions name (their
  // OBJECT/ID), with the patient generator moved past it.
  void seedPatient(std::int32_t id, const std::string& fam, const std::string& name, const std::string& pname,
                   plat::db::Date birth, int gender) {
    testsupport::rows(db(),
                      "insert into pacient (id, fam, name, pname, birth_date, gender) values (:id, :f, :n, :p, :b, :g)",
                      {{"id", plat::db::Value(std::int64_t{id})},
                       {"f", plat::db::Value(fam)},
                       {"n", plat::db::Value(name)},
                       {"p", plat::db::Value(pname)},
                       {"b", plat::db::Value(birth)},
                       {"g", plat::db::Value(std::int64_t{gender})}});
    testsupport::rows(db(), "set generator gen_pacient_id to " + std::to_string(id));
  }

  plat::db::Database& db() { return q12::Base::FBase->MainDatabase(); }
  q12::TFBase& base() { return *q12::Base::FBase; }

  // The answer of the last registration of registerFolder.
  q12::TRegistration registered;
  // Registers the folder as the request handler does: a registration of its own.
  void registerFolder(const std::string& folder, bool checkFragment = true) {
    registered = q12::TRegistration{};
    registered.CheckFragment = checkFragment;
    q12::regqxw(base(), registered, folder);
  }
};

} // namespace testsupport
