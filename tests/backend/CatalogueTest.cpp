// The catalogue pieces that the study record calls (card loading, long-lead
// patient file, lead layout) and the consultant lookup, on fresh embedded
// databases.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "core/Glob.h"
#include "core/UECGManager.h"
#include "core/UPatient.h"
#include "core/UStudyManager.h"
#include "platform/IniFile.h"
#include "service/backend/Base.h"
#include "service/backend/katalog.h"
#include "service/record/PacientInfo.h"
#include "tests/support/DbTestSupport.h"
#include "tests/support/TestSupport.h"
#include "tools/support/RefTables.h"

using namespace q12;
using plat::db::Value;
using testsupport::intOf;
using testsupport::rows;
using testsupport::scalar;

namespace {

class Catalogue : public ::testing::Test {
protected:
  testsupport::TempDir dir;
  testsupport::FreshDatabase fresh;
  TFKatalog katalog;
  std::unique_ptr<TPacientInfo> rec = std::make_unique<TPacientInfo>();

  void SetUp() override {
    isMedsisterTable = true;
    Path = (dir / "Temp").string();
  }
  void TearDown() override { Path.clear(); }
  plat::db::Database& db() { return fresh.db(); }

  std::int32_t addPatient(const std::string& fam, const std::string& name) {
    return static_cast<std::int32_t>(
        intOf(scalar(db(),
                     "insert into pacient (fam,name,pname,birth_date,gender,mip_id_num,address,work_place,card) values "
                     "(:fam,:name,'','1899-05-07',1,' ab12 ','  street  ','plant x','C1') returning id",
                     {{"fam", Value(fam)}, {"name", Value(name)}})));
  }
  std::int32_t addStudy(std::int32_t patient) {
    return static_cast<std::int32_t>(intOf(scalar(
        db(),
        "insert into study (pacient_id,dni,ads,\"ADD\",kons,comment,ves,rost,regnum,studyguid,source,idserv,"
        "kd,medik,area_id,doctor_id) values (:p,4,130,85,2,' ritm ',2,1,17,'guid-1','src',9,:kd,:medik,"
        "(select out_id from GET_AREA_ID('участок a')),(select out_id from GET_DOCTOR_ID('dr who'))) returning id",
        {{"p", Value(std::int64_t{patient})},
         {"kd", Value(plat::db::Bytes{21, 0, 7, 0, 0, 0, 0, 0, 0, 0})},
         {"medik", Value(plat::db::Bytes{6})}})));
  }
  void addEcg(std::int32_t study, int type, int leads, int seconds, int vislead, int strok = 12,
              plat::db::Bytes codes = {}) {
    TECGObject row;
    row.SetSTUDY_ID(study);
    row.SetECGTYPE(static_cast<std::int16_t>(type));
    row.SetLEADS_COUNT(static_cast<std::int16_t>(leads));
    row.SetLENGTHSEC(static_cast<std::int16_t>(seconds));
    row.SetFREQUENCY(500);
    row.SetSTROK(static_cast<std::int16_t>(strok));
    row.SetVISLEAD(static_cast<std::int16_t>(vislead));
    row.SetLEADS(codes);
    TECGManager::AddNewECGIntoDB(db(), row);
  }
};

} // namespace

TEST_F(Catalogue, CardOfAStudyFromItsRows) {
  const std::int32_t study = addStudy(addPatient("ivanov", "петр"));
  addEcg(study, 1, 3, 30, 2);
  addEcg(study, 21, 3, 60, 0x0105);
  addEcg(study, 1, 3, 20, -1);
  addEcg(study, 1, 12, 20, 0);
  rec->SetComment("прежний");
  katalog.LoadDan(db(), *rec, study);
  const Ishod& c = rec->FInfo;
  EXPECT_EQ(c.dni, 4);
  EXPECT_EQ(c.ads, 130);
  EXPECT_EQ(c.add, 85);
  EXPECT_EQ(rec->Constitution(), 2);
  EXPECT_EQ(c.Q.str(), "RITM");  // trimmed, Latin letters upper-cased
  EXPECT_EQ(c.ves, 2);
  EXPECT_EQ(c.rost, 1);
  EXPECT_EQ(rec->RegNum, 17);
  EXPECT_EQ(rec->studyGUID, "guid-1");
  EXPECT_EQ(rec->Source, "src");
  EXPECT_EQ(rec->IDServ, 9);
  EXPECT_EQ(c.kd1, 21);
  EXPECT_EQ(c.kd2, 7);
  EXPECT_EQ(iwr, 1);
  EXPECT_FALSE(Peismek);
  EXPECT_EQ(c.medik, 6);
  EXPECT_EQ(c.Ucast.str(), "участок A");  // only Latin letters change case
  EXPECT_EQ(c.wrac.str(), "DR WHO");
  EXPECT_EQ(c.FIO.str(), "IVANOV петр");
  EXPECT_EQ(c.Gr, 99);  // a year before 1900: its last two digits
  EXPECT_EQ(rec->FInfoEx.Mes_r, 5);
  EXPECT_EQ(rec->FInfoEx.Den_r, 7);
  EXPECT_EQ(c.POL.str(), "М");
  EXPECT_EQ(c.Mr.str(), "AB12");
  EXPECT_EQ(c.adres.str(), "STREET");
  EXPECT_EQ(c.WorkPlace.str(), "PLANT X");
  EXPECT_EQ(rec->WorkPlace.str(), "PLANT X");
  EXPECT_EQ(rec->Card, "C1");
  // Long registrations among the test rows.
  EXPECT_EQ(c.dlit0, 2);
  EXPECT_EQ(rec->Long30, 1);
  EXPECT_EQ(rec->Long60, 1);
  EXPECT_EQ(rec->LongLeadreg60, 5);  // the low byte of VISLEAD
  EXPECT_EQ(rec->LongLeadReg200, 1);
  EXPECT_EQ(rec->LongLeadReg200_12, 1);
}

TEST_F(Catalogue, MissingRowsAreNamed) {
  try {
    katalog.LoadDan(db(), *rec, 77);
    ADD_FAILURE() << "no error";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Error. Database does not contain all needed data for study id 77");
  }
  const std::int32_t study = addStudy(addPatient("a", "b"));
  rows(db(), "update study set pacient_id=12345");
  EXPECT_THROW(katalog.LoadDan(db(), *rec, study), std::runtime_error);
}

TEST_F(Catalogue, LeadLayoutOfTheFirstMainRow) {
  const std::int32_t study = addStudy(addPatient("a", "b"));
  plat::Arr<std::int32_t, 1, 12> codes{};
  codes[1] = 99;
  std::int16_t strok = -1, type = -1;
  katalog.LoadOtv(db(), study, codes, strok, type);  // no main row: nothing changes
  EXPECT_EQ(codes[1], 99);
  EXPECT_EQ(strok, -1);
  EXPECT_EQ(type, -1);
  addEcg(study, 2, 3, 5, 0, 3, {1, 2, 3});  // a test row is no main row
  addEcg(study, 19, 4, 10, 0, 4, {5, 6, 8, 11});
  katalog.LoadOtv(db(), study, codes, strok, type);
  EXPECT_EQ(codes[1], 5);
  EXPECT_EQ(codes[4], 11);
  EXPECT_EQ(codes[5], 0);
  EXPECT_EQ(strok, 4);
  EXPECT_EQ(type, 7);
  for (const auto& [ecgType, legacy] : std::vector<std::pair<int, int>>{{0, 1}, {13, 2}, {14, 4}, {15, 5}, {20, 8}}) {
    const std::int32_t other = addStudy(addPatient("c", "d"));
    addEcg(other, ecgType, 12, 10, 0);
    katalog.LoadOtv(db(), other, codes, strok, type);
    EXPECT_EQ(type, legacy) << "type " << ecgType;
  }
}

TEST_F(Catalogue, PatientFileOfALongLeadFolder) {
  TPatient patient;
  patient.SetName("СИДОРОВ ИВАН ПЕТРОВИЧ");
  patient.SetInsuranceCompany("РЕСО");
  patient.SetMIP_Seria("12");
  patient.SetMIP_Num("3456");
  patient.SetMIP_ID_Num("123456");
  patient.SetBirthDate(plat::encodeDateTime({1960, 2, 29, 14, 30, 0, 0}));
  patient.SetOnlyBirthYear(true);
  patient.SetGender(1);
  patient.SetAddress("Москва");
  patient.SetWorkPlace("Завод");
  patient.SetInsuranceContract("K-1");
  const auto file = dir / "Temp/LongLeads/12/Pacient.dta";
  std::filesystem::create_directories(file.parent_path());
  testsupport::writeFile(file, "[Police]\r\nOther=kept\r\nFam=old\r\n");
  katalog.fillPatientDTA(patient, 12);
  const plat::IniFile ini(file);
  EXPECT_EQ(ini.readString("Police", "Company", ""), "РЕСО");
  EXPECT_EQ(ini.readString("Police", "Seria", ""), "12");
  EXPECT_EQ(ini.readString("Police", "Num", ""), "3456");
  EXPECT_EQ(ini.readString("Police", "IdNum", ""), "123456");
  EXPECT_EQ(ini.readString("Police", "Fam", ""), "СИДОРОВ");
  EXPECT_EQ(ini.readString("Police", "Name", ""), "ИВАН");
  EXPECT_EQ(ini.readString("Police", "PName", ""), "ПЕТРОВИЧ");
  EXPECT_EQ(ini.readString("Police", "BirthDate", ""), "29.02.1960 14:30:00");
  EXPECT_EQ(ini.readInteger("Police", "OnlyBirthYear", -1), 1);
  EXPECT_EQ(ini.readInteger("Police", "Gender", -1), 1);
  EXPECT_EQ(ini.readString("Police", "Address", ""), "Москва");
  EXPECT_EQ(ini.readString("Police", "WorkPlace", ""), "Завод");
  EXPECT_EQ(ini.readString("Police", "InsuranceContract", ""), "K-1");
  EXPECT_EQ(ini.readString("Police", "Other", ""), "kept");
  EXPECT_EQ(ini.readInteger("Common", "LeadsCount", 0), 12);
  EXPECT_EQ(ini.readInteger("Common", "RegistratorType", 0), 11);
  EXPECT_EQ(ini.readInteger("Common", "RegistratorClass", 0), 1);
}

TEST_F(Catalogue, LargestConsultantId) {
  fresh.close();
  Base::FBase = std::make_unique<TFBase>();
  Base::FBase->AttachMainDatabase(plat::db::Database::attach(fresh.path()));
  EXPECT_EQ(Base::FBase->getMaxConsultantID(), 0);
  auto& base = Base::FBase->MainDatabase();
  scalar(base, "select out_id from GET_CONSULTANT_ID('Петров')");
  const auto second = intOf(scalar(base, "select out_id from GET_CONSULTANT_ID('Сидоров')"));
  EXPECT_EQ(Base::FBase->getMaxConsultantID(), second);
  Base::FBase.reset();
}
