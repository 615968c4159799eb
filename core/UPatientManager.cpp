/*
 * Translates between patient objects and rows of the patient table. Writing goes through
 * bindPatient, which fills the parameters of both the insert and the update; loading reads the row
 * back through the patient's setters. A new column therefore has to be added to both statements,
 * to bindPatient and to LoadPatientByID. Each method that opens a transaction here prepares its
 * statement inside it and commits as the last database step. Insert and search catch failures and
 * log them, while the other methods let exceptions through.
 */
#include "core/UPatientManager.h"

#include "core/BaseLog.h"
#include "core/PatientPassword.h"
#include "core/RowMapping.h"
#include "core/VluStringHelper.h"
#include "core/unitMyException.h"

namespace Q12_NS {

using plat::db::Database;
using plat::db::Row;
using plat::db::Statement;
using plat::db::Transaction;

namespace {

// The parameters the insert and the update share.
void bindPatient(Statement& q, const TPatient& p) {
  // Fam, Name and PName are cut from the one full name; LoadPatientByID joins them again with
  // mergeFIO.
  std::string fam, name, pname;
  p.GetDividedName(fam, name, pname);
  q.set("Fam", fam);
  q.set("Name", name);
  q.set("PName", pname);
  q.set("Insurance_Company", p.GetInsuranceCompany());
  q.set("MIP_Seria", p.GetMIP_Seria());
  q.set("MIP_Num", p.GetMIP_Num());
  q.set("MIP_ID_Num", p.GetMIP_ID_Num());
  q.setDateOfDays("Birth_Date", p.GetBirthDate());
  q.set("Only_Birth_Year", p.GetOnlyBirthYear());
  q.set("Gender", p.GetGender());
  q.set("Address", p.GetAddress());
  q.set("Work_Place", p.GetWorkPlace());
  q.set("Insurance_Contract", p.GetInsuranceContract());
  q.set("kons", p.GetKons());
  q.set("kd", KDToBytes(p.GetKD()));
  q.set("zone", p.GetZone());
  q.set("card", p.GetCard());
  q.set("ves", p.GetVes());
  // The password passes through StoredForm on its way to the table, for insert and update alike.
  q.set("passwrd", PatientPassword::StoredForm(p.GetPasswd()));
}

} // namespace

std::int32_t TPatientManager::AddNewPatientIntoDB(Database& dbConnection, const TPatient& patToStore) {
  try {
    Sql s;
    s << "insert into Pacient (Fam,Name,PName,Insurance_Company,MIP_Seria,MIP_Num,MIP_ID_Num,Birth_Date,"
         "Only_Birth_Year,Gender,Address,Work_Place,Insurance_Contract,kons,kd,zone,card,ves,passwrd"
      << ") values(:Fam,:Name,:PName,:Insurance_Company,:MIP_Seria,:MIP_Num,:MIP_ID_Num,:Birth_Date,"
         ":Only_Birth_Year,:Gender,:Address,:Work_Place,:Insurance_Contract,:kons,:kd,:zone,:card,:ves,:passwrd"
      << ")"
      << "returning ID";
    Transaction tr(dbConnection);
    Statement q(tr, s.str());
    bindPatient(q, patToStore);
    // The id comes from the insert's own "returning" clause and is read before the commit. If the
    // commit then throws, the caller gets 0 and not this id.
    const std::int32_t id = ReturnedID(q);
    tr.commit();
    return id;
  } catch (const std::exception& e) {
    BaseLog::SaveToLog("AddNewPatientIntoDB", std::string("Error creating patient:") + e.what());
    return 0;
  }
}

std::int32_t TPatientManager::UpdatePatientByID(Database& dbConnection, const TPatient& patToStore, std::int32_t pID) {
  Sql s;
  // The name placeholders are written :fam, :name and :pname here, yet bindPatient sets Fam, Name
  // and PName, so the two have to be matched without regard to case.
  s << "update pacient set Fam=:fam,Name=:name,PName=:pname,Insurance_Company=:Insurance_Company,"
       "MIP_Seria=:MIP_Seria,MIP_Num=:MIP_Num,MIP_ID_Num=:MIP_ID_Num,Birth_Date=:Birth_Date,"
       "Only_Birth_Year=:Only_Birth_Year,Gender=:Gender,Address=:Address,Work_Place=:Work_Place,"
       "Insurance_Contract=:Insurance_Contract,kons=:kons,kd=:kd,zone=:zone,card=:card,ves=:ves,passwrd=:passwrd"
    << " where id=:pid";
  Transaction tr(dbConnection);
  Statement q(tr, s.str());
  bindPatient(q, patToStore);
  // The row is chosen by the argument, not by the patient's own ID, so the data of one object can
  // be written to another row.
  q.set("pid", pID);
  q.execute();
  tr.commit();
  return pID;
}

std::unique_ptr<TPatient> TPatientManager::LoadPatientByID(Database& dbConnection, std::int32_t pID) {
  Sql s;
  s << "select ID,Fam,Name,PName,Insurance_Company,MIP_Seria,MIP_Num,MIP_ID_Num,Birth_Date,Only_Birth_Year,"
       "Gender,Address,Work_Place,Insurance_Contract,kons,kd,zone,card,ves,passwrd"
    << " from pacient where id=:pid";
  Transaction tr(dbConnection, true);
  Statement q(tr, s.str());
  q.set("pid", pID);
  // Without a row the method leaves before a patient is created, and the commit below is not
  // reached.
  if (!q.fetch()) return nullptr;
  const Row& r = q.row();
  auto p = std::make_unique<TPatient>();
  p->SetID(static_cast<std::int32_t>(r.asInt("ID")));
  // The joined name goes into the full-name field alone; the separate name and patronymic fields
  // of the object stay empty.
  p->SetName(TMyStringHelper::mergeFIO(r.asText("fam"), r.asText("name"), r.asText("pname")));
  p->SetInsuranceCompany(r.asText("Insurance_Company"));
  p->SetMIP_Seria(r.asText("MIP_Seria"));
  p->SetMIP_Num(r.asText("MIP_Num"));
  p->SetMIP_ID_Num(r.asText("MIP_ID_Num"));
  p->SetBirthDate(r.asDays("Birth_Date"));
  p->SetOnlyBirthYear(r.asInt("Only_Birth_Year") != 0);
  p->SetGender(static_cast<std::int32_t>(r.asInt("Gender")));
  p->SetAddress(r.asText("Address"));
  p->SetWorkPlace(r.asText("Work_Place"));
  p->SetInsuranceContract(r.asText("Insurance_Contract"));
  p->SetKons(static_cast<std::int32_t>(r.asInt("kons")));
  p->SetZone(r.asText("zone"));
  p->SetCard(r.asText("card"));
  p->SetVes(static_cast<std::int16_t>(r.asInt("ves")));
  // Taken as the column holds it, with no conversion back from the form bindPatient stored.
  p->SetPasswd(r.asText("passwrd"));
  // SetKD raises the change flag on every call, so a freshly loaded patient already answers true
  // to IsUpdated.
  p->SetKD(KDFromBytes(r.asBytes("kd")));
  q.close();
  tr.commit();
  return p;
}

std::int32_t TPatientManager::DropPatientByID(Database& dbConnection, std::int32_t pID) {
  plat::db::execute(dbConnection, "delete from pacient where id=:pid", {{"pid", std::int64_t{pID}}});
  // The id is returned as passed in and does not tell whether such a row existed.
  return pID;
}

std::vector<std::int32_t> TPatientManager::SearchPatientByData(Database& dbConnection, const std::string& fam,
                                                               const std::string& name, const std::string& pname,
                                                               std::int32_t BY, std::int32_t sex,
                                                               const std::string& /*SNILS: not a criterion*/) {
  try {
    Sql s;
    s << "select id from pacient";
    bool first = true;
    // Joins the pieces with "where" first and "and" afterwards. With only fam and BY given, the
    // text ends in "where (fam = :fam) and ((birth_date>=:stDate) and (birth_date<:finDate))".
    // With no criterion there is no "where", and all ids are selected.
    auto condition = [&](std::string_view piece) {
      s << (first ? " where " : " and ") << piece;
      first = false;
    };
    if (!fam.empty()) condition("(fam = :fam) ");
    if (!name.empty()) condition("(name = :name) ");
    if (!pname.empty()) condition("(pname = :pname) ");
    if (BY > 0) condition("((birth_date>=:stDate) and (birth_date<:finDate))");
    // The test is ">= 0" because 0 is a real gender code; a negative value switches the criterion
    // off.
    if (sex >= 0) condition("(gender=:gender)");
    Transaction tr(dbConnection, true);
    Statement q(tr, s.str());
    // These tests must mirror the ones that built the text, so that exactly the parameters present
    // in it are set.
    if (!fam.empty()) q.set("fam", fam);
    if (!name.empty()) q.set("name", name);
    if (!pname.empty()) q.set("pname", pname);
    if (BY > 0) {
      // The range is half open: for BY = 1980 it runs from 1 January 1980 up to but not including
      // 1 January 1981, so 31 December counts whatever its time of day.
      q.set("stDate", plat::db::Date{BY, 1, 1});
      q.set("finDate", plat::db::Date{BY + 1, 1, 1});
    }
    if (sex >= 0) q.set("gender", sex);
    std::vector<std::int32_t> ids = ReadIdList(q);
    q.close();
    tr.commit();
    return ids;
  } catch (const std::exception& e) {
    const std::string message = std::string("Error loading patient:") + e.what();
    BaseLog::SaveToLog("SearchPatientByData", message);
    // Raised again after logging, unlike in the insert, because an empty list would read as "no
    // patient matches".
    throw TMyException("SearchPatientByData", message);
  }
}

} // namespace Q12_NS
