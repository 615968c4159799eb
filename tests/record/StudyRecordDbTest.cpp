// The study record against fresh embedded databases: the registration of a
// study (SaveInfo), the analysis writes (SaveProcessing), the rewrite of a
// study (UpdateInfo), and the loading of a study with its ECG rows
// (LoadECG, LoadInfo), including the long-lead folders and the conversion
// of fast recordings to 500 samples per second.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/BaseLog.h"
#include "core/Glob.h"
#include "core/Glob_bd.h"
#include "core/UECGManager.h"
#include "core/UEDFImportHelper.h"
#include "core/UStudyManager.h"
#include "core/Us_glob.h"
#include "core/unitMyException.h"
#include "platform/FileIO.h"
#include "platform/IniFile.h"
#include "platform/Path.h"
#include "service/backend/Base.h"
#include "service/backend/katalog.h"
#include "service/intake/ECGWork.h"
#include "service/record/PacientInfo.h"
#include "service/record/VelunarECG_DB.h"
#include "tests/support/DbTestSupport.h"
#include "tests/support/Raised.h"
#include "tests/support/StudyRows.h"
#include "tests/support/TestSupport.h"

using namespace q12;
using plat::db::Bytes;
using plat::db::Value;
using testsupport::rows;
using testsupport::scalar;

namespace {

// A null or a value of another type counts as 0, where a bare std::get would throw.
std::int64_t intOf(const Value& v) { return std::holds_alternative<std::int64_t>(v) ? std::get<std::int64_t>(v) : 0; }
Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

using testsupport::EcgRow;

// Gives each test an empty database attached to Base::FBase and a program folder of its own. The
// usual path is fillRegistration(), registerStudy(), addEcg() for the signal rows, then a load
// into a record. The code under test also works through globals, which SetUp and TearDown put back
// to known values.
class StudyRecordDb : public ::testing::Test {
protected:
  testsupport::TempDir install;
  testsupport::FreshDatabase fresh;
  std::filesystem::path program;
  std::unique_ptr<TPacientInfo> rec = std::make_unique<TPacientInfo>();

  void SetUp() override {
    program = install / "root/a/b/c/1";
    std::filesystem::create_directories(program / "Temp");
    // The folder is passed with its closing slash. Operations.log and Temp/LongLeads are later
    // looked up below it.
    plat::setProgramFolder(program.string() + "/");
    Path = (program / "Temp").string();
    // The helper's own connection is closed before Base::FBase attaches the same file.
    fresh.close();
    Base::FBase = std::make_unique<TFBase>();
    Base::FBase->AttachMainDatabase(plat::db::Database::attach(fresh.path()));
    Base::FBase->CreateAnalysis();
    // LoadInfo loads nothing while this flag is false.
    Base::KatCreated = true;
    // A non-zero value makes SaveInfo update that patient without searching, so one left by
    // another test would change which row is written.
    Base::LastPatID = 0;
    katalog::FKatalog = std::make_unique<TFKatalog>();
    isMedsisterTable = true;
    // SaveProcessing writes the din2 block with 0 here and leaves it alone with 1.
    ProjectType = 0;
    Length_T = 0;
    // SaveProcessing stores an image of this global, so it must not carry values from another
    // test.
    plat::zeroFill(tpr);
    ECGWork::SetOfTests.reset();
  }
  void TearDown() override {
    katalog::FKatalog.reset();
    Base::FBase.reset();
    Base::KatCreated = false;
    Base::LastPatID = 0;
    Base::AddrStudyID = 0;
    ProjectType = 0;
    Length_T = 0;
    Path.clear();
    plat::setProgramFolder("");
  }

  // Fetched anew on each call, because one test replaces the attached database halfway and a kept
  // reference would go stale.
  plat::db::Database& db() { return Base::FBase->MainDatabase(); }

  // A registration as the intake fills it.
  void fillRegistration(TPacientInfo& r) {
    // Lower case, a dot and an underscore on purpose: both signs become blanks, so the dot and the
    // blank after it leave two blanks in FIO().
    r.SetFIO("иванов. иван_иванович");
    r.SetSex(TSex::sFemale);
    r.FInfo.Gr = 1970;
    r.FInfoEx.Mes_r = 6;
    r.FInfoEx.Den_r = 5;
    // Ten digits, which the patient row splits into a series of four and a number of six.
    r.SetPolicyNum("1234567890");
    r.SetAddress("г. Тверь, ул. Мира 1");
    r.FInfo.WorkPlace.set("ЗАВОД");
    r.Card = "K-17";
    r.SetADS(120);
    r.SetADD(80);
    r.SetDaysAfterInfarct(5);
    r.SetConstitution(1);
    r.SetComment("РИТМ СИНУСОВЫЙ");
    r.SetDiagnosCode1(3);
    r.SetDiagnosCode2(21);
    r.SetMedicamentCode(4);
    r.SetLongLeadType(1);
    // The conclusion codes count from 1: zakl[1] ends up in column z1 and in the first byte of the
    // zakl blob.
    r.FZaklu.cito = 5;
    r.FZaklu.zakl[1] = 41;
    r.FZaklu.zakl[2] = 26;
    r.CitoComment = "срочно";
    r.Anketa = bytesOf("anketa-1");
    r.Source = "Поликлиника 1";
    r.Domains = "1.2";
    r.OperatorID = "op7";
    r.OperatorPhoneNumber = "+7 900";
    r.Institution = "ГБУЗ";
    r.anam1 = 2;
    r.anam2 = 3;
    r.Otdel = "Терапия";
    r.Consultant = "Петров";
    r.SetArea("Участок 3");
    r.SetDoctor("Сидоров");
    r.medsister = "Кузнецова";
    r.SetInputDate(plat::encodeDateTime({2025, 3, 14, 10, 20, 30, 0}));
  }

  // Expects a return of 0, which SaveInfo gives for a newly stored study; for one it finds again
  // it returns that study's id. Registering the same person twice at the same moment therefore
  // fails here.
  std::int32_t registerStudy(TPacientInfo& r) {
    std::int32_t patient = 0, study = 0;
    EXPECT_EQ(r.SaveInfo(db(), patient, true, study), 0);
    EXPECT_GT(patient, 0);
    EXPECT_GT(study, 0);
    return study;
  }

  std::int32_t addEcg(std::int32_t study, const EcgRow& e, std::string* stored = nullptr) {
    return testsupport::addEcg(db(), study, e, stored);
  }
  // Stores the given bytes as they are, for a test that has already packed a real recording, while
  // addEcg() builds the samples from the row description.
  std::int32_t addEcgRow(std::int32_t study, const EcgRow& e, const Bytes& data) {
    return testsupport::addEcgRow(db(), study, e, data);
  }

  // Loads into a new record, so a field that the load forgets shows its default and not the value
  // from registration.
  std::unique_ptr<TPacientInfo> loaded(std::int32_t study) {
    auto r = std::make_unique<TPacientInfo>();
    r->LoadInfo(db(), study);
    return r;
  }
};

} // namespace

// ---------------------------------------------------------------------------
// Registration.

TEST_F(StudyRecordDb, RegistrationCreatesThePatientAndTheStudy) {
  // Checks how a registration is normalised and spread over the patient row, the study row, the
  // dictionaries and the log.
  fillRegistration(*rec);
  std::int32_t patient = 0, study = 0;
  EXPECT_EQ(rec->SaveInfo(db(), patient, true, study), 0);
  EXPECT_EQ(rec->FIO(), "ИВАНОВ  ИВАН ИВАНОВИЧ");
  EXPECT_EQ(Base::AddrStudyID, study);

  const auto p = rows(db(),
                      "select fam,name,pname,mip_seria,mip_num,mip_id_num,birth_date,only_birth_year,gender,"
                      "address,work_place,card,kons from pacient where id=:id",
                      {{"id", Value(std::int64_t{patient})}});
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ(p[0].asText("fam"), "ИВАНОВ");
  EXPECT_EQ(p[0].asText("name"), "ИВАН");
  EXPECT_EQ(p[0].asText("pname"), "ИВАНОВИЧ");
  EXPECT_EQ(p[0].asText("mip_seria"), "1234");
  EXPECT_EQ(p[0].asText("mip_num"), "567890");
  EXPECT_EQ(p[0].asText("mip_id_num"), "1234567890");
  EXPECT_EQ(p[0].asDays("birth_date"), plat::encodeDate(1970, 6, 5));
  // The flag is 0 because 5 June is taken as a whole date; 1 January is the date that sets it.
  EXPECT_EQ(p[0].asInt("only_birth_year"), 0);
  EXPECT_EQ(p[0].asInt("gender"), 0);
  EXPECT_EQ(p[0].asText("address"), "Г. ТВЕРЬ, УЛ. МИРА 1");
  EXPECT_EQ(p[0].asText("work_place"), "ЗАВОД");
  EXPECT_EQ(p[0].asText("card"), "K-17");
  EXPECT_EQ(p[0].asInt("kons"), 1);

  const auto s = rows(db(),
                      "select pacient_id,inputdatetime,ads,\"ADD\",ves,rost,dni,comment,cito,z1,z2,z3,zakl,medik,"
                      "kd,citocomment,anketa,source,domains,operatorid,operatorphonenumber,institution,anam1,"
                      "anam2,idserv,clinic_id,(select name from otdel where id=study.otdel_id) otdel,"
                      "(select name from consultant where id=study.consultant_id) consultant,"
                      "(select name from area where id=study.area_id) area,"
                      "(select name from doctor where id=study.doctor_id) doctor,"
                      "(select name from medsister where id=study.medsister_id) nurse from study where id=:id",
                      {{"id", Value(std::int64_t{study})}});
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].asInt("pacient_id"), patient);
  EXPECT_EQ(s[0].asDays("inputdatetime"), plat::encodeDateTime({2025, 3, 14, 10, 20, 30, 0}));
  EXPECT_EQ(s[0].asInt("ads"), 120);
  EXPECT_EQ(s[0].asInt("ADD"), 80);
  EXPECT_EQ(s[0].asInt("ves"), 1);
  EXPECT_EQ(s[0].asInt("dni"), 5);
  EXPECT_EQ(s[0].asText("comment"), "РИТМ СИНУСОВЫЙ");
  EXPECT_EQ(s[0].asInt("cito"), 5);
  EXPECT_EQ(s[0].asInt("z1"), 41);
  EXPECT_EQ(s[0].asInt("z2"), 26);
  EXPECT_EQ(s[0].asInt("z3"), 0);
  // Ten codes of one byte each, with unused places zero.
  EXPECT_EQ(s[0].asBytes("zakl"), (Bytes{41, 26, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(s[0].asBytes("medik"), (Bytes{4, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  // Here each code takes two bytes, low byte first: 3 is 3,0 and 21 is 21,0, so ten bytes hold
  // five codes.
  EXPECT_EQ(s[0].asBytes("kd"), (Bytes{3, 0, 21, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(s[0].asText("citocomment"), "срочно");
  EXPECT_EQ(s[0].asBytes("anketa"), bytesOf("anketa-1"));
  EXPECT_EQ(s[0].asText("source"), "Поликлиника 1");
  EXPECT_EQ(s[0].asText("domains"), "1.2");
  EXPECT_EQ(s[0].asText("operatorphonenumber"), "+7 900");
  EXPECT_EQ(s[0].asText("institution"), "ГБУЗ");
  EXPECT_EQ(s[0].asInt("anam2"), 3);
  // The new study's own id is written here as well, so it can be known only after the id is
  // assigned.
  EXPECT_EQ(s[0].asInt("idserv"), study);
  EXPECT_EQ(s[0].asInt("clinic_id"), 1);
  EXPECT_EQ(s[0].asText("otdel"), "Терапия");
  EXPECT_EQ(s[0].asText("consultant"), "Петров");
  // Area and doctor are stored in capitals, while department, consultant and nurse keep their
  // spelling.
  EXPECT_EQ(s[0].asText("area"), "УЧАСТОК 3");
  EXPECT_EQ(s[0].asText("doctor"), "СИДОРОВ");
  EXPECT_EQ(s[0].asText("nurse"), "Кузнецова");
  // Registering also adds the source to this dictionary, once.
  EXPECT_EQ(intOf(scalar(db(), "select count(*) from registrationarea where name=:n",
                         {{"n", Value(std::string("Поликлиника 1"))}})),
            1);
  // The new consultant is written to the operation log.
  const auto log = plat::loadLines(program / "Operations.log");
  bool consultantLine = false;
  for (const auto& line : log) consultantLine |= line.find(": saveInfo, Consultant_ID=") != std::string::npos;
  EXPECT_TRUE(consultantLine);
}

TEST_F(StudyRecordDb, RegisteringAgainWithinASecondFindsTheStudy) {
  fillRegistration(*rec);
  const std::int32_t first = registerStudy(*rec);

  // A separate record with the same person and a time one second later, so the match must come
  // from the database and not from the state of the first record.
  auto again = std::make_unique<TPacientInfo>();
  fillRegistration(*again);
  again->SetInputDate(plat::encodeDateTime({2025, 3, 14, 10, 20, 31, 0}));
  again->CitoComment = "повторно";
  again->Anketa = bytesOf("anketa-2");
  again->SetComment("ДРУГОЙ");
  std::int32_t patient = 0, study = 0;
  // The return value is the id of the study found, not 0, and the out parameter receives the same
  // id.
  EXPECT_EQ(again->SaveInfo(db(), patient, true, study), first);
  EXPECT_EQ(study, first);
  EXPECT_EQ(intOf(scalar(db(), "select count(*) from study")), 1);
  EXPECT_EQ(intOf(scalar(db(), "select count(*) from pacient")), 1);
  const auto s = rows(db(), "select citocomment,anketa,comment from study");
  EXPECT_EQ(s[0].asText("citocomment"), "повторно");
  EXPECT_EQ(s[0].asBytes("anketa"), bytesOf("anketa-2"));
  EXPECT_EQ(s[0].asText("comment"), "РИТМ СИНУСОВЫЙ");  // only citocomment and anketa change

  // Two seconds later it is another study of the same patient.
  again->SetInputDate(plat::encodeDateTime({2025, 3, 14, 10, 20, 33, 0}));
  EXPECT_EQ(again->SaveInfo(db(), patient, true, study), 0);
  EXPECT_NE(study, first);
  EXPECT_EQ(intOf(scalar(db(), "select count(*) from pacient")), 1);
}

TEST_F(StudyRecordDb, TheLastRegisteredPatientIsUpdatedWithoutASearch) {
  fillRegistration(*rec);
  registerStudy(*rec);
  const std::int32_t patient = static_cast<std::int32_t>(intOf(scalar(db(), "select id from pacient")));
  // With this set, SaveInfo goes straight to the row. The other name, policy number and birth date
  // below would not lead a search to this patient.
  Base::LastPatID = patient;
  auto other = std::make_unique<TPacientInfo>();
  fillRegistration(*other);
  other->SetFIO("Петрова Анна Сергеевна");
  other->SetPolicyNum("123");
  other->FInfoEx.Mes_r = 1;
  other->FInfoEx.Den_r = 1;
  std::int32_t id = 0, study = 0;
  other->SaveInfo(db(), id, false, study);
  EXPECT_EQ(id, patient);
  EXPECT_EQ(study, 0);
  EXPECT_EQ(intOf(scalar(db(), "select count(*) from study")), 1);
  const auto p = rows(db(), "select fam,mip_seria,mip_num,only_birth_year from pacient");
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ(p[0].asText("fam"), "ПЕТРОВА");
  // A policy number shorter than four characters goes wholly into the series and leaves the number
  // empty.
  EXPECT_EQ(p[0].asText("mip_seria"), "123");
  EXPECT_EQ(p[0].asText("mip_num"), "");
  // 1 January is read as "only the year is known".
  EXPECT_EQ(p[0].asInt("only_birth_year"), 1);
}

TEST_F(StudyRecordDb, NamesAreComparedAsValuesNotAsPatterns) {
  fillRegistration(*rec);
  registerStudy(*rec);
  auto other = std::make_unique<TPacientInfo>();
  fillRegistration(*other);
  // As a LIKE pattern "ИВАН%" would match the stored "ИВАНОВ". The policy number and birth date
  // are the same, so the name alone must separate the two patients.
  other->SetFIO("ИВАН% ИВАН ИВАНОВИЧ");
  other->SetInputDate(plat::encodeDateTime({2025, 4, 1, 9, 0, 0, 0}));
  registerStudy(*other);
  EXPECT_EQ(intOf(scalar(db(), "select count(*) from pacient")), 2);
}

TEST_F(StudyRecordDb, AnInvalidBirthDateFailsTheFirstStage) {
  fillRegistration(*rec);
  // 31 February does not exist, so building the date fails before any row is written.
  rec->FInfoEx.Mes_r = 2;
  rec->FInfoEx.Den_r = 31;
  std::int32_t patient = 0, study = 0;
  const testsupport::Raised r = testsupport::raisedBy([&] { rec->SaveInfo(db(), patient, true, study); });
  EXPECT_TRUE(r.sources.starts_with("TPacientInfo.SaveInfo before Dataset")) << r.sources;
  EXPECT_EQ(intOf(scalar(db(), "select count(*) from pacient")), 0);
}

// A stage that fails names itself; a new patient is stored only with its
// new study, so a study that cannot be stored (a dictionary name or a value
// too long, a full database) leaves no patient without any study.
TEST_F(StudyRecordDb, AFailedStageNamesItselfAndLeavesNoPatientWithoutItsStudy) {
  // Each case spoils one field of a valid registration and gives the stage that must appear in the
  // error's sources. The cases share one database, so the zero counts of the second also rely on
  // the first leaving nothing behind.
  const struct {
    const char* what;
    std::function<void(TPacientInfo&)> spoil;
    const char* stage;
  } cases[] = {
      {"a department longer than the dictionary's names", [](TPacientInfo& r) { r.Otdel = std::string(60, 'X'); },
       "TPacientInfo.SaveInfo GET_OTDEL_ID Otdel=XXX"},
      {"an urgency comment longer than the study's column",
       [](TPacientInfo& r) { r.CitoComment = std::string(300, 'C'); }, "TPacientInfo.SaveInfo INSSTUDY"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = std::make_unique<TPacientInfo>();
    fillRegistration(*r);
    c.spoil(*r);
    std::int32_t patient = 0, study = 0;
    const testsupport::Raised failure = testsupport::raisedBy([&] { r->SaveInfo(db(), patient, true, study); });
    EXPECT_EQ(failure.kind, ErrorKind::Database) << testsupport::kindName(failure.kind);
    EXPECT_NE(failure.sources.find(c.stage), std::string::npos) << failure.sources;
    EXPECT_EQ(intOf(scalar(db(), "select count(*) from pacient")), 0);
    EXPECT_EQ(intOf(scalar(db(), "select count(*) from study")), 0);
    // The caller's ids must stay 0 too, or it would go on with the id of a row that was not kept.
    EXPECT_EQ(study, 0);
    EXPECT_EQ(patient, 0);
  }
}

TEST_F(StudyRecordDb, WithoutTheStudyFlagOnlyThePatientIsWritten) {
  fillRegistration(*rec);
  // Starts at 5 to show that SaveInfo sets the id to 0 itself when no study is asked for.
  std::int32_t patient = 0, study = 5;
  EXPECT_EQ(rec->SaveInfo(db(), patient, false, study), 0);
  EXPECT_GT(patient, 0);
  EXPECT_EQ(study, 0);
  EXPECT_EQ(intOf(scalar(db(), "select count(*) from study")), 0);
}

TEST_F(StudyRecordDb, AnalysisWriteKeepsTheSeriesBlockOfOtherVariants) {
  fillRegistration(*rec);
  const std::int32_t study = registerStudy(*rec);
  // A recognisable block is planted, so the test can tell "left alone" from "written as zeros".
  rows(db(), "update study set din2=:d where id=:id",
       {{"d", Value(Bytes{1, 2, 3})}, {"id", Value(std::int64_t{study})}});
  rec->SetComment("Синусовая тахикардия");
  rec->FZaklu.cito = 7;
  rec->FZaklu.zakl[3] = 9;
  tpr.Tc[0][TcChSS] = 95;
  // With this value the analysis write must leave din2 as it is; the second half goes back to 0,
  // where the block is overwritten.
  ProjectType = 1;
  rec->SaveProcessing(db(), study);
  auto s =
      rows(db(), "select comment,cito,z3,zakl,tpr,din2 from study where id=:id", {{"id", Value(std::int64_t{study})}});
  EXPECT_EQ(s[0].asText("comment"), "Синусовая тахикардия");
  EXPECT_EQ(s[0].asInt("cito"), 7);
  EXPECT_EQ(s[0].asInt("z3"), 9);
  EXPECT_EQ(s[0].asBytes("zakl"), (Bytes{41, 26, 9, 0, 0, 0, 0, 0, 0, 0}));
  const Bytes image = s[0].asBytes("tpr");
  ASSERT_EQ(image.size(), 2824u);
  float rate;
  // Byte 124 is 31 times 4, the place of the float that was set through TcChSS. memcpy reads it
  // without relying on the alignment of the byte buffer.
  std::memcpy(&rate, image.data() + 124, 4);
  EXPECT_EQ(rate, 95.f);
  EXPECT_EQ(s[0].asBytes("din2"), (Bytes{1, 2, 3}));

  ProjectType = 0;
  // The block is written from Din1, so clearing it first makes the expected image 1293 zero bytes
  // in place of 1, 2, 3.
  plat::zeroFill(Din1);
  rec->SaveProcessing(db(), study);
  s = rows(db(), "select din2 from study where id=:id", {{"id", Value(std::int64_t{study})}});
  EXPECT_EQ(s[0].asBytes("din2"), Bytes(1293, 0));
}

TEST_F(StudyRecordDb, RewritingAStudyWritesTheRealBirthYearFlag) {
  fillRegistration(*rec);
  const std::int32_t study = registerStudy(*rec);
  // The flag is made wrong by hand, so the rewrite has to work it out from the birth date and
  // cannot just keep it.
  rows(db(), "update pacient set only_birth_year=1");
  rec->SetADS(140);
  rec->SetArea("Участок 9");
  rec->SetInputDate(plat::encodeDateTime({2025, 3, 15, 8, 0, 0, 0}));
  EXPECT_EQ(rec->UpdateInfo(db(), study), 0);
  auto p = rows(db(), "select only_birth_year,birth_date from pacient");
  EXPECT_EQ(p[0].asInt("only_birth_year"), 0);  // 5 June is a whole date
  auto s = rows(db(), "select ads,inputdatetime,(select name from area where id=study.area_id) area from study");
  EXPECT_EQ(s[0].asInt("ads"), 140);
  EXPECT_EQ(s[0].asText("area"), "УЧАСТОК 9");
  EXPECT_EQ(s[0].asDays("inputdatetime"), plat::encodeDateTime({2025, 3, 15, 8, 0, 0, 0}));

  // The opposite case: 1 January must turn the flag on again.
  rec->FInfoEx.Mes_r = 1;
  rec->FInfoEx.Den_r = 1;
  rec->UpdateInfo(db(), study);
  p = rows(db(), "select only_birth_year from pacient");
  EXPECT_EQ(p[0].asInt("only_birth_year"), 1);
}

// ---------------------------------------------------------------------------
// Loading.

TEST_F(StudyRecordDb, ASavedStudyLoadsBackFieldByFieldWithItsSamplesByteExact) {
  Q12_REQUIRE_SHARED_DATA();
  TEDFImportHelper edf;
  ASSERT_GT(edf.readEDF(testsupport::sharedFile("edf/ptb_s0010_500hz_10s.edf").string()), 0);
  TQ12ECGObj* recorded = edf.getQ12ECG();
  ASSERT_NE(recorded, nullptr);
  ASSERT_EQ(recorded->LeadsCount(), 12);

  fillRegistration(*rec);
  const std::int32_t study = registerStudy(*rec);
  rec->SaveProcessing(db(), study);
  std::ostringstream packed;
  // Packed with the same flag that is used for reading below, since both sides must agree on the
  // layout.
  ASSERT_GT(recorded->SaveToStreamECG(packed, true), 0);
  EcgRow main;
  main.frequency = recorded->Frequency();
  main.seconds = recorded->LenghtECGSec();
  main.strok = recorded->Strok();
  main.qrs = Bytes(60, 7);
  // Stored through addEcgRow() so that the row holds exactly the bytes of packed, which the later
  // comparison depends on.
  addEcgRow(study, main, bytesOf(packed.str()));

  auto back = loaded(study);
  TQ12ECGObj* ecg = back->MainECG();
  ASSERT_NE(ecg, nullptr);
  // PacientNum holds the id of the study, not of the patient row; LoadECG also finds its rows by
  // it.
  EXPECT_EQ(back->PacientNum(), static_cast<std::uint32_t>(study));
  EXPECT_EQ(back->FIO(), "ИВАНОВ ИВАН ИВАНОВИЧ");  // the name parts joined by single blanks
  EXPECT_EQ(back->Sex(), TSex::sFemale);
  EXPECT_EQ(back->BirthYear(), 1970);
  EXPECT_EQ(back->Birthday(), plat::encodeDate(1970, 6, 5));
  EXPECT_EQ(back->PolicyNum(), "1234567890");
  EXPECT_EQ(back->Address(), rec->Address());
  EXPECT_EQ(back->FInfo.WorkPlace.str(), "ЗАВОД");
  // The record keeps the work place twice, and the load must fill both.
  EXPECT_EQ(back->WorkPlace.str(), "ЗАВОД");
  EXPECT_EQ(back->Card, "K-17");
  EXPECT_EQ(back->ADS(), 120);
  EXPECT_EQ(back->ADD(), 80);
  EXPECT_EQ(back->DaysAfterInfarct(), 5);
  EXPECT_EQ(back->Constitution(), 1);
  EXPECT_EQ(back->Comment(), "РИТМ СИНУСОВЫЙ");
  EXPECT_EQ(back->DiagnosCode1(), 3);
  EXPECT_EQ(back->DiagnosCode2(), 21);
  EXPECT_EQ(iwr, 1);  // code 21: a pacemaker
  EXPECT_EQ(back->MedicamentCode(), 4);
  EXPECT_EQ(back->LongLeadType(), 1);
  EXPECT_EQ(back->InputDate(), rec->InputDate());
  EXPECT_EQ(back->kt().Godv, 2025);
  EXPECT_EQ(back->FZaklu.cito, 5);
  EXPECT_EQ(back->FZaklu.zakl[1], 41);
  EXPECT_EQ(back->FZaklu.zakl[2], 26);
  EXPECT_EQ(back->Area(), "УЧАСТОК 3");
  EXPECT_EQ(back->Doctor(), "СИДОРОВ");
  EXPECT_EQ(back->Otdel, "Терапия");
  EXPECT_EQ(back->Consultant, "Петров");
  EXPECT_EQ(back->medsister, "Кузнецова");
  EXPECT_EQ(back->Source, "Поликлиника 1");
  EXPECT_EQ(back->IDServ, study);
  EXPECT_EQ(back->ish().FIO.str(), back->FIO());

  // The samples: the stored block byte for byte, and the signal array from it.
  std::ostringstream again;
  ecg->SaveToStreamECG(again, true);
  EXPECT_EQ(again.str(), packed.str());
  EXPECT_EQ(ecg->Frequency(), 500);
  EXPECT_EQ(back->mainFrequency, 500);
  // 10 seconds at 500 samples per second.
  EXPECT_EQ(Length_T, 5000);
  std::istringstream in(packed.str());
  TQ12ECGObj reference;
  // The size is set before reading. This object is an independent reading of the packed bytes,
  // against which both the loaded ECG and the signal array are measured.
  reference.SetECGSize(12, main.seconds, 500);
  reference.LoadFromStreamECG(in, true);
  // Differences are counted and checked once, because 60,000 positions with two comparisons each
  // could otherwise flood the log with failures.
  long differences = 0;
  for (int lead = 1; lead <= 12; ++lead)
    for (long k = 1; k <= 5000; ++k) {
      differences += ecg->GetECG(lead, k) != reference.GetECG(lead, k);
      differences += back->T_WithOut_Filter()[lead][k] != reference.GetECG(lead, k);
    }
  EXPECT_EQ(differences, 0);
  for (long i = 1; i <= 12; ++i) EXPECT_EQ(Notv[i], i);
  EXPECT_EQ(back->FOO.Strok1, main.strok);
}

TEST_F(StudyRecordDb, MainAndAdditionalRegistrations) {
  fillRegistration(*rec);
  const std::int32_t study = registerStudy(*rec);
  // Two rows of type 13: the one with twelve leads must become the main ECG, and the one with
  // three leads an additional one.
  EcgRow kefra12;
  kefra12.type = 13;
  kefra12.qrs = Bytes(60, 1);
  EcgRow kefra3;
  kefra3.type = 13;
  kefra3.leads = 3;
  kefra3.strok = 3;
  EcgRow test1;
  test1.type = 2;
  test1.leads = 3;
  test1.strok = 3;
  test1.seconds = 5;
  test1.sample = [](int, long k) { return static_cast<std::int16_t>(k); };
  // A second row of type 2 with steeper samples. The first one has to win: its sample 3 gives 3 -
  // 1 = 2, while this one would give 6 - 2 = 4.
  EcgRow test2 = test1;
  test2.sample = [](int, long k) { return static_cast<std::int16_t>(2 * k); };
  addEcg(study, kefra12);
  addEcg(study, kefra3);
  addEcg(study, test1);
  addEcg(study, test2);

  // LoadECG takes the study id from the record, so it must be set before the call.
  rec->SetPacientNum(static_cast<std::uint32_t>(study));
  EXPECT_EQ(rec->LoadECG(db()), 4);
  ASSERT_NE(rec->MainECG(), nullptr);
  EXPECT_EQ(rec->MainECG()->ECGType(), KEFRA_ECG);
  EXPECT_EQ(rec->MainECG()->LeadsCount(), 12);
  // Four rows were read, but additional ECGs are counted by type, here 13 and 2. An index past the
  // end gives -1.
  EXPECT_EQ(rec->getAdditionalECGCount(), 2);
  EXPECT_EQ(rec->getAddTypeECG(0), 13);
  EXPECT_EQ(rec->getAddTypeECG(1), 2);
  EXPECT_EQ(rec->getAddTypeECG(2), -1);
  EXPECT_EQ(rec->getAdditionalECG(13)->LeadsCount(), 3);
  EXPECT_EQ(rec->getAdditionalECG(2)->GetECG(1, 3), 2);  // the first row of the type: 3 - 1
  EXPECT_EQ(rec->FCurrAddRegType, 2);
  EXPECT_TRUE(rec->FQRS_APM.empty());  // the last row decides: no QRSDATA
  // The count covers the main ECG and the two additional ones.
  EXPECT_EQ(rec->ClearECG(), 3);
  EXPECT_EQ(rec->MainECG(), nullptr);
}

TEST_F(StudyRecordDb, PacemakerRecordsOfTheQRSData) {
  fillRegistration(*rec);
  const std::int32_t study = registerStudy(*rec);
  // A record takes 28 bytes, so 60 bytes make two records, starting at 0 and 28, and a tail of 4.
  Bytes qrs(60, 0);
  qrs[0] = 5;   // Aiwr[1][1] of the first record
  qrs[28] = 9;  // of the second
  EcgRow main;
  main.qrs = qrs;
  addEcg(study, main);
  rec->SetPacientNum(static_cast<std::uint32_t>(study));
  rec->LoadECG(db());
  ASSERT_EQ(rec->FQRS_APM.size(), 2u);  // a 4-byte tail is no record
  EXPECT_EQ(rec->FQRS_APM[0].Aiwr[1][1], 5);
  EXPECT_EQ(rec->FQRS_APM[1].Aiwr[1][1], 9);
  EXPECT_EQ(rec->APMFlag, 1);

  // With the study's pacemaker flag the load reads QRSCOUNT records of the
  // main row (a grouped load keeps them; a full one reloads the rows).
  rows(db(), "update study set apmflag=2");
  // Three records are claimed, but the third would end at byte 84 of a blob of 60. It must come
  // out as zeros and not as whatever lies behind the blob.
  rows(db(), "update ecg set qrscount=3");
  auto grouped = std::make_unique<TPacientInfo>();
  grouped->SetGroupeLoad(true);
  grouped->LoadInfo(db(), study);
  EXPECT_EQ(grouped->APMFlag, 2);
  EXPECT_EQ(imp_, 2);
  ASSERT_EQ(grouped->FQRS_APM.size(), 3u);
  EXPECT_EQ(grouped->FQRS_APM[1].Aiwr[1][1], 9);
  EXPECT_EQ(grouped->FQRS_APM[2].Aiwr[1][1], 0);  // not covered by the blob
  // The full load works from the rows again: two records by the size of the blob, and flag 1 in
  // place of the study's 2.
  auto full = loaded(study);
  EXPECT_EQ(full->APMFlag, 1);
  EXPECT_EQ(full->FQRS_APM.size(), 2u);

  // A corrupt count loads a bounded number of records instead of asking for
  // gigabytes.
  rows(db(), "update ecg set qrscount=2000000000");
  auto corrupt = std::make_unique<TPacientInfo>();
  corrupt->SetGroupeLoad(true);
  corrupt->LoadInfo(db(), study);
  // The count is cut to 100,000 records, and those covered by the blob are still read correctly.
  EXPECT_EQ(corrupt->FQRS_APM.size(), 100000u);
  EXPECT_EQ(corrupt->FQRS_APM[1].Aiwr[1][1], 9);
}

TEST_F(StudyRecordDb, SixRowLayoutOfATwelveLeadECG) {
  fillRegistration(*rec);
  const std::int32_t study = registerStudy(*rec);
  EcgRow main;
  main.strok = 6;
  addEcg(study, main);
  auto back = loaded(study);
  ASSERT_NE(back->MainECG(), nullptr);
  // In six rows the channels alternate between groups of three: places 4 to 6 carry leads 7 to 9,
  // and places 7 to 9 carry leads 4 to 6. The three tables must agree, or channels would be shown
  // or analysed under the wrong lead.
  const std::vector<int> order = {1, 2, 3, 7, 8, 9, 4, 5, 6, 10, 11, 12};
  for (long i = 1; i <= 12; ++i) {
    EXPECT_EQ(back->FOO.Ot1[i], order[static_cast<std::size_t>(i - 1)]);
    EXPECT_EQ(Notv[i], order[static_cast<std::size_t>(i - 1)]);
    EXPECT_EQ(back->ECG().numotv[i], order[static_cast<std::size_t>(i - 1)]);
  }
  EXPECT_EQ(back->OtvKol, 12);
  EXPECT_EQ(back->FOO.ecg_type, 1);
  EXPECT_EQ(Zadacha, 0);
}

TEST_F(StudyRecordDb, FastMainECGsAreConvertedTo500Hz) {
  // An amplitude of 1000 means samples in 0.001 mV, which are divided by 10 on loading.
  struct Case {
    int frequency, seconds, amplitude;
  };
  for (const Case c : {Case{1000, 10, 0}, Case{1000, 60, 0}, Case{400, 10, 0}, Case{1000, 10, 1000}}) {
    SCOPED_TRACE(std::to_string(c.frequency) + " Hz " + std::to_string(c.seconds) + " s amplitude " +
                 std::to_string(c.amplitude));
    // Every case needs a database of its own: the same person at the same moment would be found as
    // the study already stored, and registerStudy() expects a new one.
    testsupport::FreshDatabase other;
    other.close();
    Base::FBase->CloseMainDatabase();
    Base::FBase->AttachMainDatabase(plat::db::Database::attach(other.path()));
    auto r = std::make_unique<TPacientInfo>();
    fillRegistration(*r);
    const std::int32_t study = registerStudy(*r);
    EcgRow main;
    main.frequency = c.frequency;
    main.seconds = c.seconds;
    main.amplitude = c.amplitude;
    // Pairs (or groups) whose averages end in .5 at 500 Hz; in 0.001 mV the
    // samples 25 and 35 become 2.5 and 3.5.
    main.sample = [&c](int channel, long k) -> std::int16_t {
      if (c.amplitude == 1000) return static_cast<std::int16_t>(k % 2 ? 25 : 35);
      // Samples past 30,000 are raised by 100, so a conversion that stops there or reads from the
      // wrong place shows in the result.
      return static_cast<std::int16_t>(channel + (k % 2 ? 0 : 1) + (k > 30000 ? 100 : 0));
    };
    addEcg(study, main);
    auto back = loaded(study);
    ASSERT_NE(back->MainECG(), nullptr);
    EXPECT_EQ(back->mainFrequency, 500);
    const long total = static_cast<long>(c.frequency) * c.seconds;
    // Length_T follows the count of recorded samples, capped at 30,000: 10,000 for ten seconds at
    // 1000 Hz, 30,000 for sixty, and 4,000 for ten seconds at 400 Hz.
    EXPECT_EQ(Length_T, std::min(total, 30000L));
    const long out = 500L * c.seconds;
    if (c.amplitude == 1000) {
      // Raw samples divided by 10 with halves to even: 25 -> 2, 35 -> 4; the pairs average to 3.
      EXPECT_EQ(back->MainECG()->Frequency(), 1000);
      EXPECT_EQ(back->T_WithOut_Filter()[1][1], 3);
      EXPECT_EQ(back->T_WithOut_Filter()[1][out], 3);
    } else if (c.frequency == 1000) {
      // Packed: every lead starts at 0, so channel + 0 / + 1 become 0 / 1, averaging to 0.5 -> 0.
      EXPECT_EQ(back->MainECG()->Frequency(), 1000);
      EXPECT_EQ(back->T_WithOut_Filter()[2][1], 0);
      // At 60 seconds the last output averages samples 59,999 and 60,000, that is 100 and 101, and
      // 100.5 goes to the even 100.
      EXPECT_EQ(back->T_WithOut_Filter()[2][out], c.seconds == 60 ? 100 : 0);
      if (c.seconds == 60) {
        // Output 15,001 averages samples 30,001 and 30,002, the first pair past the limit that
        // applies to Length_T.
        EXPECT_EQ(back->T_WithOut_Filter()[2][15001], 100);  // from samples beyond 30,000
      }
    } else {
      // 400 Hz: the main ECG is rebuilt at 500 Hz from the converted samples.
      EXPECT_EQ(back->MainECG()->Frequency(), 500);
      EXPECT_EQ(back->MainECG()->LenghtECG(), out);
      for (long k = 1; k <= 10; ++k) EXPECT_EQ(back->MainECG()->GetECG(3, k), back->T_WithOut_Filter()[3][k]);
    }
    // The place after the last converted sample must be zero, so nothing of the unconverted signal
    // stays behind it.
    EXPECT_EQ(back->T_WithOut_Filter()[1][out + 1], 0);
  }
}

TEST_F(StudyRecordDb, ARebuilt400HzECGHoldsNothingOfAnEarlierStudy) {
  // An earlier study of two minutes fills the signal array far beyond what
  // the next load clears.
  fillRegistration(*rec);
  const std::int32_t earlier = registerStudy(*rec);
  EcgRow minutes;
  minutes.leads = 3;
  minutes.strok = 3;
  // 120 seconds at 500 Hz give 60,000 samples per lead, well past the 35,000 that the next study
  // needs.
  minutes.seconds = 120;
  minutes.sample = [](int, long k) { return static_cast<std::int16_t>(k % 2 ? 0 : 40); };
  addEcg(earlier, minutes);
  ASSERT_NE(rec->LoadInfo(db(), earlier), nullptr);
  // Confirms that the old signal really is in the array; otherwise the zeros at the end would
  // prove nothing.
  ASSERT_EQ(rec->T_WithOut_Filter()[1][50000], 40);

  // A 400-Hz study of 70 s: a minute of it is converted, and the main ECG is
  // rebuilt at 500 Hz over its whole length.
  auto next = std::make_unique<TPacientInfo>();
  fillRegistration(*next);
  next->SetInputDate(plat::encodeDateTime({2025, 4, 2, 9, 0, 0, 0}));
  const std::int32_t study = registerStudy(*next);
  EcgRow slow = minutes;
  // 70 seconds at 400 Hz are 28,000 samples. One minute of them, 24,000, becomes 30,000 at 500 Hz,
  // while the rebuilt ECG is 70 * 500 = 35,000 long.
  slow.frequency = 400;
  slow.seconds = 70;
  slow.sample = [](int, long k) { return static_cast<std::int16_t>(k == 1 ? 0 : 8); };
  addEcg(study, slow);
  // The same record is used again on purpose, because its signal array still holds the earlier
  // study.
  TQ12ECGObj* ecg = rec->LoadInfo(db(), study);
  ASSERT_NE(ecg, nullptr);
  ASSERT_EQ(ecg->Frequency(), 500);
  ASSERT_EQ(ecg->LenghtECG(), 35000);
  EXPECT_EQ(ecg->GetECG(1, 1), 0);
  EXPECT_EQ(ecg->GetECG(1, 30000), 8);
  long earlierSamples = 0;
  // Samples 30,001 to 35,000 were never converted, so they must be zero and not the 40 of the
  // earlier study.
  for (int lead = 1; lead <= 3; ++lead)
    for (long k = 30001; k <= 35000; ++k) earlierSamples += ecg->GetECG(lead, k) != 0;
  EXPECT_EQ(earlierSamples, 0);
}

TEST_F(StudyRecordDb, ARebuilt400HzECGKeepsTheSamplesOfItsOwnChannels) {
  // Three channels of the leads V1, V2 and V3: the load puts them into the
  // rows 7, 8 and 9 of the signal array, from which the 500-Hz ECG is rebuilt.
  fillRegistration(*rec);
  const std::int32_t study = registerStudy(*rec);
  EcgRow chest;
  chest.leads = 3;
  chest.strok = 3;
  chest.frequency = 400;
  chest.codes = {7, 8, 9};
  // Packing counts from the first sample, so a first sample of 0 keeps the levels 100, 200 and 300
  // that tell the channels apart.
  chest.sample = [](int channel, long k) { return static_cast<std::int16_t>(k == 1 ? 0 : 100 * channel); };
  addEcg(study, chest);
  TQ12ECGObj* ecg = rec->LoadInfo(db(), study);
  ASSERT_NE(ecg, nullptr);
  ASSERT_EQ(ecg->Frequency(), 500);
  ASSERT_EQ(ecg->LenghtECG(), 5000);
  for (int channel = 1; channel <= 3; ++channel) {
    SCOPED_TRACE(channel);
    // The signal array is addressed by lead, the ECG object by channel: channel 1 is compared with
    // row 7. Rebuilding from rows 1 to 3 would take the wrong rows.
    const long row = 6 + channel;
    EXPECT_EQ(rec->T_WithOut_Filter()[row][5000], 100 * channel);
    for (long k : {1L, 2L, 3L, 2500L, 5000L}) EXPECT_EQ(ecg->GetECG(channel, k), rec->T_WithOut_Filter()[row][k]);
  }
}

TEST_F(StudyRecordDb, TestRegistrationsAreCopiedUnlessTheLoadIsGrouped) {
  fillRegistration(*rec);
  const std::int32_t study = registerStudy(*rec);
  // A row with default settings serves as the main ECG; the test row below comes in addition.
  addEcg(study, EcgRow{});
  EcgRow test;
  test.type = 4;
  test.leads = 3;
  test.strok = 3;
  test.seconds = 5;
  test.codes = {13, 14, 15};
  addEcg(study, test);

  auto back = loaded(study);
  ASSERT_EQ(back->DopECG.size(), 1u);
  EXPECT_EQ(back->DopECG[0].ecgtype, 4);
  EXPECT_EQ(back->DopECG[0].LeadsCount, 3);
  EXPECT_EQ(back->DopECG[0].Frequency, 500);
  EXPECT_EQ(back->DopECG[0].lengthSec, 5);
  EXPECT_EQ(back->DopECG[0].ot1[2], 14);
  // Only three leads were stored, so the fourth place must stay 0.
  EXPECT_EQ(back->DopECG[0].ot1[4], 0);
  EXPECT_EQ(back->DopECG[0].test[1][2], 1);  // packed from sample 1: 201 - 200
  // 5 seconds at 500 samples per second.
  EXPECT_EQ(tm0, 2500);
  EXPECT_TRUE(ECGWork::SetOfTests.test(4));
  EXPECT_EQ(back->TestECGType(), 2);

  // A grouped load of the same study must leave the test registrations out.
  auto grouped = std::make_unique<TPacientInfo>();
  grouped->SetGroupeLoad(true);
  grouped->LoadInfo(db(), study);
  EXPECT_TRUE(grouped->DopECG.empty());
}

TEST_F(StudyRecordDb, LongRegistrationsFillTheLongLeadsAndTheirFolder) {
  fillRegistration(*rec);
  const std::int32_t study = registerStudy(*rec);
  addEcg(study, EcgRow{});
  EcgRow long30;
  long30.type = 1;
  long30.leads = 3;
  long30.strok = 3;
  long30.seconds = 30;
  // vislead counts from 0, so 2 selects channel 3. Its samples 30, 35, 35 are packed from the
  // first and load as 0, 5, 5.
  long30.vislead = 2;  // shows lead 3
  long30.sample = [](int channel, long k) { return static_cast<std::int16_t>(channel * 10 + (k > 1 ? 5 : 0)); };
  addEcg(study, long30);
  EcgRow holter;
  holter.type = 1;
  holter.leads = 3;
  holter.strok = 3;
  holter.seconds = 20;
  // Also type 1, but with no visible lead: this row must fill the long-lead folder and set
  // LongLeadReg200, while the 30-second row sets Long30.
  holter.vislead = -1;
  holter.at = 45001.25;
  addEcg(study, holter);

  auto back = loaded(study);
  EXPECT_EQ(back->Long30, 1);
  EXPECT_EQ(back->FInfo.dlit0, 2);
  EXPECT_EQ(back->FLongECG_With_Out_Filter[1], 0);
  EXPECT_EQ(back->FLongECG_With_Out_Filter[2], 5);
  EXPECT_EQ(back->FLongECG_3[1][2], 5);
  EXPECT_EQ(back->LongLeadReg200, 1);
  EXPECT_EQ(Strok, 3);
  // The long three-lead folder: the patient file and the study's descriptor.
  const auto folder = program / "Temp" / "LongLeads" / "3";
  const plat::IniFile pacient(folder / "Pacient.dta");
  EXPECT_EQ(pacient.readString("Police", "Fam", ""), "ИВАНОВ");
  EXPECT_EQ(pacient.readString("Police", "BirthDate", ""), "05.06.1970");
  EXPECT_EQ(pacient.readInteger("Common", "LeadsCount", 0), 3);
  EXPECT_EQ(pacient.readInteger("Common", "RegistratorType", 0), 11);
  const std::string uid = testsupport::readFile(folder / "uid.dta");
  // The size is checked before the copy below, which would read past the end of a shorter file.
  ASSERT_EQ(uid.size(), 14u);
  TECG_Unique_Descriptor d;
  std::memcpy(&d, uid.data(), sizeof d);
  EXPECT_EQ(d.ID_ECG, study);
  // Compared exactly: a quarter of a day has an exact binary form, and the value is the row's own
  // time, not the study's.
  EXPECT_EQ(d.DateTime_Of_Entry, 45001.25);

  // The next study held by the same record has no long registration.
  auto plain = std::make_unique<TPacientInfo>();
  fillRegistration(*plain);
  plain->SetInputDate(plat::encodeDateTime({2025, 5, 1, 9, 0, 0, 0}));
  const std::int32_t second = registerStudy(*plain);
  addEcg(second, EcgRow{});
  // Loading into the record that holds the first study shows that both long-lead marks are cleared
  // and not just set when needed.
  back->LoadInfo(db(), second);
  EXPECT_EQ(back->LongLeadReg200, 0);
  EXPECT_EQ(back->Long30, 0);
}

TEST_F(StudyRecordDb, LoadsThatFindNothingToLoad) {
  fillRegistration(*rec);
  const std::int32_t study = registerStudy(*rec);
  // No main ECG: nothing is returned, the card is loaded, and nothing of
  // the doctor's decision of the study loaded before stays.
  rec->FDecision = {'<', '?', 'x', 'm', 'l'};
  rec->FDoctorDecision = {'o', 'l', 'd'};
  rec->DecEdition = 5;
  EXPECT_EQ(rec->LoadInfo(db(), study), nullptr);
  EXPECT_EQ(rec->FIO(), "ИВАНОВ ИВАН ИВАНОВИЧ");
  EXPECT_TRUE(rec->Decision().empty());
  EXPECT_TRUE(rec->DoctorDecision().empty());
  EXPECT_EQ(rec->DecEdition, 0);
  // Without the catalogue nothing is loaded.
  addEcg(study, EcgRow{});
  // The study now has an ECG, so a null result can come only from the missing catalogue. The
  // record's number also stays 0.
  Base::KatCreated = false;
  auto none = std::make_unique<TPacientInfo>();
  EXPECT_EQ(none->LoadInfo(db(), study), nullptr);
  EXPECT_EQ(none->PacientNum(), 0u);
  Base::KatCreated = true;
  // A study whose patient row is gone.
  rows(db(), "update study set pacient_id=9999");
  try {
    none->LoadInfo(db(), study);
    ADD_FAILURE() << "no error";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Error in loaddan proc");
  }
}
