#include "service/backend/katalog.h"

#include <cmath>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "core/Glob.h"
#include "core/Glob_bd.h"
#include "core/UDictionaryManager.h"
#include "core/UECGManager.h"
#include "core/UPatientManager.h"
#include "core/UStudyManager.h"
#include "core/unitMyException.h"
#include "platform/IniFile.h"
#include "platform/Path.h"
#include "service/backend/Base.h"
#include "service/record/PacientInfo.h"
#include "service/record/VelunarECG_DB.h"

namespace q12 {

namespace katalog {
std::unique_ptr<TFKatalog> FKatalog;
} // namespace katalog

namespace {

using Base::CardText;

[[noreturn]] void missingData(std::int32_t id) {
  throw std::runtime_error("Error. Database does not contain all needed data for study id " + std::to_string(id));
}

// The date in the server's short date format, with the time when it is not
// midnight.
std::string dateTimeText(plat::TDateTime dt) {
  std::string s = plat::dateToStr(dt);
  if (dt != std::floor(dt)) s += " " + plat::formatDateTime("hh:nn:ss", dt);
  return s;
}

// Legacy ECG type of a main ECG row's type.
std::int16_t legacyType(std::int16_t type) {
  switch (type) {
    case 13: return 2;
    case 14: return 4;
    case 15: return 5;
    case 18: return 6;
    case 19: return 7;
    case 20: return 8;
    default: return 1;
  }
}

} // namespace

void TFKatalog::Initialize() {
  if (Initialized) return;
  Base::KatCreated = true;
  pFIBDatabase1.reset();
  pFIBDatabase1.emplace(Base::OpenMainDatabase("TFKatalog.Initialize"));
  Init_Strings();
  if (Base::FBase && Base::FBase->Vyru_DB) Base::FBase->Vyru_DB->LoadLists(*pFIBDatabase1);
  Initialized = true;
}

void TFKatalog::Finalize() {
  if (!Initialized) return;
  pFIBDatabase1.reset();
  Initialized = false;
}

plat::db::Database& TFKatalog::CatalogueDatabase() {
  if (!pFIBDatabase1) throw TMyException("TFKatalog.CatalogueDatabase", "Нет соединения с базой");
  return *pFIBDatabase1;
}

void TFKatalog::LoadDan(plat::db::Database& db, TPacientInfo& Pacient, std::int32_t id_s) {
  const std::unique_ptr<TStudy> study = TStudyManager::LoadStudyByID(db, id_s);
  if (!study) missingData(id_s);
  Ishod& card = Pacient.FInfo;
  Pacient.RegNum = study->GetREGNUM();
  Pacient.studyGUID = study->GetSTUDYGUID();
  card.dni = study->GetDNI();
  card.ads = study->GetADS();
  card.add = study->GetADD1();
  card.kons = study->GetKONS();
  Pacient.SetConstitution(study->GetKONS());
  Pacient.Source = study->GetSOURCE();
  Pacient.IDServ = study->GetIDSERV();

  try {
    const kdArray kd = study->GetKD();
    card.kd1 = kd[1];
    card.kd2 = kd[2];
  } catch (const plat::RangeError&) {
    card.kd1 = 0;
    card.kd2 = 0;
  }
  iwr = card.kd1 == 21 || card.kd2 == 21 ? 1 : 0;
  imp_ = 0;
  Peismek = false;
  const byte_array medik = study->GetMEDIK();
  card.medik = medik.empty() ? 0 : medik[0];
  card.ves = study->GetWeight();
  card.rost = study->GetHeight();
  card.Q.set(CardText(study->GetCOMMENT()));

  Pacient.Otdel = CardText(TDictionaryManager::LoadDictionaryValueByID(db, "otdel", study->GetOTDEL_ID()));
  card.wrac.set(CardText(TDictionaryManager::LoadDictionaryValueByID(db, "DOCTOR", study->GetDOCTOR_ID())));
  Pacient.medsister = CardText(TDictionaryManager::LoadDictionaryValueByID(db, "MEDSISTER", study->GetMEDSISTER_ID()));
  Pacient.Consultant =
      CardText(TDictionaryManager::LoadDictionaryValueByID(db, "CONSULTANT", study->GetCONSULTANT_ID()));
  card.Ucast.set(CardText(TDictionaryManager::LoadDictionaryValueByID(db, "AREA", study->GetAREA_ID())));

  const std::unique_ptr<TPatient> patient = TPatientManager::LoadPatientByID(db, study->GetPatientID());
  if (!patient) missingData(id_s);
  card.FIO.set(CardText(patient->GetName()));
  const plat::DateTimeParts birth = plat::decodeDateTime(patient->GetBirthDate());
  card.Gr = birth.year >= 1900 ? birth.year : birth.year % 100;
  Pacient.FInfoEx.Mes_r = birth.month;
  Pacient.FInfoEx.Den_r = birth.day;
  card.POL.set(patient->GetGenderStr());
  card.Mr.set(CardText(patient->GetMIP_ID_Num()));
  card.adres.set(CardText(patient->GetAddress()));
  card.WorkPlace.set(CardText(patient->GetWorkPlace()));
  Pacient.WorkPlace.set(CardText(patient->GetWorkPlace()));
  Pacient.Card = patient->GetCard();

  for (const std::int32_t id : TECGManager::SearchECGByData(db, id_s, false, true)) {
    const std::unique_ptr<TECGObject> ecg = TECGManager::LoadECGByID(db, id);
    if (!ecg) continue;
    const std::int16_t type = ecg->GetECGTYPE();
    const std::int16_t seconds = ecg->GetLENGTHSEC();
    const std::int16_t leads = ecg->GetLEADS_COUNT();
    if (type == 1 && seconds == 30) {
      card.dlit0 = ecg->GetVISLEAD();
      Pacient.Long30 = 1;
    }
    if ((type == 1 && seconds == 60) || type == 21) {
      Pacient.LongLeadreg60 = static_cast<std::uint8_t>(ecg->GetVISLEAD() & 0xFF);
      Pacient.Long60 = 1;
    }
    if (type == 1 && leads == 3 && ecg->GetVISLEAD() < 0) Pacient.LongLeadReg200 = 1;
    if (type == 1 && leads == 12) Pacient.LongLeadReg200_12 = 1;
  }
}

void TFKatalog::fillPatientDTA(const TPatient& PatientData, std::int32_t lc) {
  const std::string folder = plat::includeTrailingSep(Path) + "LongLeads/" + std::to_string(lc);
  std::filesystem::create_directories(plat::nativePath(folder));
  std::string fam, name, pname;
  PatientData.GetDividedName(fam, name, pname);
  plat::IniFile ini(plat::resolveCase(folder + "/Pacient.dta"));
  ini.writeString("Police", "Company", PatientData.GetInsuranceCompany());
  ini.writeString("Police", "Seria", PatientData.GetMIP_Seria());
  ini.writeString("Police", "Num", PatientData.GetMIP_Num());
  ini.writeString("Police", "IdNum", PatientData.GetMIP_ID_Num());
  ini.writeString("Police", "Name", name);
  ini.writeString("Police", "Fam", fam);
  ini.writeString("Police", "PName", pname);
  ini.writeString("Police", "BirthDate", dateTimeText(PatientData.GetBirthDate()));
  ini.writeInteger("Police", "OnlyBirthYear", PatientData.GetOnlyBirthYear() ? 1 : 0);
  ini.writeInteger("Police", "Gender", PatientData.GetGender());
  ini.writeString("Police", "Address", PatientData.GetAddress());
  ini.writeString("Police", "WorkPlace", PatientData.GetWorkPlace());
  ini.writeString("Police", "InsuranceContract", PatientData.GetInsuranceContract());
  ini.writeInteger("Common", "LeadsCount", lc);
  ini.writeInteger("Common", "RegistratorType", 11);
  ini.writeInteger("Common", "RegistratorClass", 1);
}

void TFKatalog::LoadOtv(plat::db::Database& db, std::int32_t id_s, plat::Arr<std::int32_t, 1, 12>& otv,
                        std::int16_t& strok_v, std::int16_t& ecg_type_v) {
  const std::vector<std::int32_t> mains = TECGManager::SearchECGByData(db, id_s, true, false);
  if (mains.empty()) return;
  const std::unique_ptr<TECGObject> ecg = TECGManager::LoadECGByID(db, mains.front());
  if (!ecg) return;
  const byte_array leads = ecg->GetLEADS();
  for (long i = 1; i <= 12; ++i)
    otv[i] = static_cast<std::size_t>(i) <= leads.size() ? leads[static_cast<std::size_t>(i - 1)] : 0;
  strok_v = ecg->GetSTROK();
  ecg_type_v = legacyType(ecg->GetECGTYPE());
}

} // namespace q12
