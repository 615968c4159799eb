/*
 * Keeps the catalogue's own connection to the main database, builds study lists over it, and fills
 * parts of a study record on request. Initialize opens the connection and loads the pick lists;
 * FillList, ReloadDB and the dynamics lists reach it through CatalogueDatabase, which throws until
 * that is done. SetFilter stores the conditions that FillList later turns into SQL, together with
 * the selected code and group in namespace katalog. The record side comes in through a static
 * adapter registered with RecordHost, and those operations use the connection they are handed, not
 * the catalogue's own.
 */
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
#include "platform/Cp1251.h"
#include "platform/IniFile.h"
#include "platform/Path.h"
#include "platform/Text.h"
#include "service/backend/Base.h"
#include "service/backend/BaseSettings.h"
#include "service/backend/StudyLoad.h"
#include "service/record/PacientInfo.h"
#include "service/record/RecordHost.h"
#include "service/record/VelunarECG_DB.h"

namespace q12 {

namespace katalog {
std::unique_ptr<TFKatalog> FKatalog;
std::int32_t LastZakl = 0;
std::int32_t LastGroup = 0;
std::vector<Base::TDynamFromArch> DynArch;
} // namespace katalog

namespace {

// The study record's way to the single catalogue form.
class TCatalogueOfRecord final : public RecordHost::TCatalogue {
public:
  // Registration happens during static initialization, before the form exists, so callers can find
  // the adapter while FKatalog is still null.
  TCatalogueOfRecord() { RecordHost::Catalogue = this; }
  // The forwarding methods below dereference FKatalog without a check, so a caller has to get true
  // here before using them.
  bool Ready() const override { return katalog::FKatalog != nullptr; }
  void LoadDan(plat::db::Database& db, TPacientInfo& Pacient, std::int32_t id_s) override {
    katalog::FKatalog->LoadDan(db, Pacient, id_s);
  }
  void fillPatientDTA(const TPatient& PatientData, std::int32_t lc) override {
    katalog::FKatalog->fillPatientDTA(PatientData, lc);
  }
  void LoadOtv(plat::db::Database& db, std::int32_t id_s, plat::Arr<std::int32_t, 1, 12>& otv, std::int16_t& strok_v,
               std::int16_t& ecg_type_v) override {
    katalog::FKatalog->LoadOtv(db, id_s, otv, strok_v, ecg_type_v);
  }
};
const TCatalogueOfRecord catalogueOfRecord;

using Base::CardText;

// Being noreturn, it lets LoadDan use its study and patient pointers directly after the null
// checks.
[[noreturn]] void missingData(std::int32_t id) {
  throw std::runtime_error("Error. Database does not contain all needed data for study id " + std::to_string(id));
}

// Legacy ECG type of a main ECG row's type.
std::int16_t legacyType(std::int16_t type) {
  // The numbering is not continuous: 13 becomes 2 but 14 becomes 4, and 3 is never returned. Type
  // 0 and unlisted types fall to 1.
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

// The study list of the catalogue from rows with the columns FAM, NAME,
// PNAME, ID, GR, INPDATE, GENDER, COMMENT, DOCTORN, AREAN, PID, INSTITUTION.
std::vector<TCatalogueRow> catalogueRows(const std::vector<plat::db::Row>& rows) {
  // Columns are fetched by name, so a query that feeds this list must supply these exact names, as
  // FillList does with aliases such as gr, inpdate and doctorn.
  std::vector<TCatalogueRow> list;
  for (const plat::db::Row& r : rows)
    list.push_back({r.asText("FAM"), r.asText("NAME"), r.asText("PNAME"), static_cast<std::int32_t>(r.asInt("ID")),
                    r.asDays("GR"), r.asDays("INPDATE"), static_cast<std::int32_t>(r.asInt("GENDER")),
                    r.asText("COMMENT"), r.asText("DOCTORN"), r.asText("AREAN"),
                    static_cast<std::int32_t>(r.asInt("PID")), r.asText("INSTITUTION")});
  return list;
}

// The names and keys of a dictionary table, "-" first.
std::vector<TListEntry> dictionaryList(plat::db::Database& db, const char* table) {
  // Key 0 belongs to the "-" entry; the query's id > 0 keeps a table row from sharing it.
  std::vector<TListEntry> list{{"-", 0}};
  plat::db::Transaction tr(db, true);
  // A table name cannot be a bound parameter, so it is joined into the text; the callers here pass
  // the literals "doctor" and "area".
  plat::db::Statement st(tr, std::string("select name, id from ") + table + " where id > 0 order by name");
  while (st.fetch()) list.push_back({st.row().asText(0), static_cast<std::int32_t>(st.row().asInt(1))});
  st.close();
  tr.commit();
  return list;
}

} // namespace

std::string TCatalogueRow::sex() const { return Gender >= 1 ? "М" : "Ж"; }
std::string TCatalogueRow::FIO() const { return Fam + " " + Name + " " + PName; }
std::string TCatalogueRow::idate() const { return plat::formatDateTime("ddddd hh:nn:ss", InputDateTime); }
std::string TCatalogueRow::sgr() const {
  const std::string date = plat::dateToStr(BirthDate);
  // With a date text such as 31.12.1957 the six characters "31.12." are cut and 1957 remains. The
  // length test gives an empty string for shorter text, where substr could throw.
  return date.size() > 6 ? date.substr(6) : std::string();
}

void TFKatalog::Initialize() {
  if (Initialized) return;
  Base::KatCreated = true;
  FillResultCodes();
  // Here -1 means no restriction and the zero date flags switch both date limits off, so the form
  // starts without a filter.
  SetFilter("", -1, -1, -1, -1, 0, 0, 0, 0);
  katalog::LastZakl = 0;
  katalog::LastGroup = 0;
  Cat = std::make_unique<TCatalogArr>();
  const auto archive = [] { return plat::IniFile(ECGIniFile()).readString("Common", "Address", ""); };
  Base::ArchPath = archive();
  // The old connection is dropped first; if opening the new one throws, the optional stays empty
  // and CatalogueDatabase reports the missing connection.
  pFIBDatabase1.reset();
  pFIBDatabase1.emplace(Base::OpenMainDatabase("TFKatalog.Initialize"));
  Init_Strings();
  // Needs the connection opened above, because both dictionary lists are read through
  // CatalogueDatabase.
  ReloadDB();
  // The city archive's connection is prepared but never opened.
  Base::ArchPath = archive();
  Initialized = true;
}

void TFKatalog::Finalize() {
  if (!Initialized) return;
  pFIBDatabase1.reset();
  // Without the index, StoreFilter and RestoreFilter return at once until the next Initialize.
  Cat.reset();
  Initialized = false;
}

void TFKatalog::DivideFIO(std::string_view _FIO, std::string& _Fam, std::string& _Name, std::string& _PName) {
  _Fam.clear();
  _Name.clear();
  _PName.clear();
  const std::string text = plat::upperRu(plat::trimDelphiView(_FIO));
  std::string* words[] = {&_Fam, &_Name, &_PName};
  std::size_t word = 0;
  bool separator = false;
  // nextCodePoint moves i past one whole character, so the bytes from `from` to i are copied
  // together and a two-byte Cyrillic letter is never split.
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t from = i;
    const std::uint32_t c = plat::nextCodePoint(text, i);
    if (c == ' ' || c == '.') {
      separator = true;
      continue;
    }
    // The word number advances when a letter follows, not at the separator. "ИВАНОВ И. О."
    // therefore gives three words: dot and blank count once, and the final dot opens no fourth
    // word.
    if (separator) {
      ++word;
      separator = false;
    }
    // Stops before the index could run past the three-element array; the rest of the text is
    // ignored.
    if (word > 2) break;
    words[word]->append(text, from, i - from);
  }
  // "ИВАНОВ ИО" first gives the name "ИО", which is then split into "И" and "О". Length is counted
  // in characters, since the two Cyrillic letters take four bytes.
  if (plat::charCount(_Name) == 2 && _PName.empty()) {
    _PName = plat::midChars(_Name, 1, 1);
    _Name = plat::cutChars(_Name, 1);
  }
}

std::int16_t TFKatalog::SetFilter(std::string_view FFIO, std::int32_t AID, std::int32_t DID, std::int32_t FBirthYear,
                                  std::int16_t FGender, std::int16_t FD, plat::TDateTime FFromThisDate, std::int16_t UD,
                                  plat::TDateTime FUpToThatDate) {
  FIO = plat::upperRu(plat::trimDelphiView(FFIO));
  Filter = {FIO, AID, DID, FBirthYear, FGender, FD, FFromThisDate, UD, FUpToThatDate};
  AreaID = AID;
  DoctorID = DID;
  Gender = FGender;
  FrD = FD;
  FrDate = FFromThisDate;
  UpD = UD;
  UpDate = FUpToThatDate;
  // A date limit counts by its flag, not its value: a from-date passed with FD 0 leaves the filter
  // inactive. The selected code and group count although they are not arguments.
  const bool active = !FIO.empty() || AID != -1 || DID != -1 || FGender != -1 || FBirthYear != -1 || FD != 0 ||
                      UD != 0 || katalog::LastZakl != 0 || katalog::LastGroup != 0;
  return active ? 1 : 0;
}

void TFKatalog::FillList(std::int16_t flag) {
  plat::db::Database& db = CatalogueDatabase();
  std::string sql =
      "select p.fam, p.name, p.pname, s.id, p.birth_date as gr, s.inputdatetime as inpdate, p.gender, s.comment, "
      "d.name as doctorn, a.name as arean, p.id as pid, s.institution from study s "
      "join pacient p on p.id = s.pacient_id left join doctor d on d.id = s.doctor_id "
      "left join area a on a.id = s.area_id ";
  std::string fam, name, pname;
  if (flag == 0) {
    // gen_id with step 0 reads the generator without advancing it. At 5000 the list holds ids from
    // 4901 up.
    sql += "where s.id > gen_id(gen_study_id, 0) - 100 order by s.id";
  } else {
    DivideFIO(FIO, fam, name, pname);
    sql += "where p.fam starting with :fam";
    // The test runs from the typed text to the stored one: a typed "ИВАН" finds a stored "И", but
    // a typed "И" does not find a stored "ИВАН". The patronymic works the same way.
    if (!name.empty()) sql += " and :name containing p.name";
    if (!pname.empty()) sql += " and :pname containing p.pname";
    if (Gender != -1) sql += " and p.gender = :gender";
    if (DoctorID != -1) sql += " and s.doctor_id = :doctor";
    if (AreaID != -1) sql += " and s.area_id = :area";
    if (FrD == 1) sql += " and s.inputdatetime >= :fromdate";
    if (UpD == 1) sql += " and s.inputdatetime < :todate";
    if (katalog::LastZakl > 0) sql += " and udf_searchdec(:code, s.zakl) = 1";
    if (katalog::LastGroup > 0) sql += " and udf_searchdecgroup(:grp, s.zakl) = 1";
    sql += " order by p.fam, p.name, p.pname, s.inputdatetime desc, s.id desc";
  }
  std::vector<plat::db::Row> rows;
  {
    plat::db::Transaction tr(db, true);
    plat::db::Statement st(tr, sql);
    // Each condition here mirrors the one that added its placeholder above; the two blocks must
    // change together, or a parameter is left unbound or set without a place in the statement.
    if (flag != 0) {
      st.set("fam", fam);
      if (!name.empty()) st.set("name", name);
      if (!pname.empty()) st.set("pname", pname);
      if (Gender != -1) st.set("gender", Gender);
      if (DoctorID != -1) st.set("doctor", DoctorID);
      if (AreaID != -1) st.set("area", AreaID);
      if (FrD == 1) st.setDays("fromdate", FrDate);
      // The SQL compares with "less than", so adding one day includes the whole last day: a limit
      // of 10 March lets through everything before 11 March 00:00.
      if (UpD == 1) st.setDays("todate", UpDate + 1);
      if (katalog::LastZakl > 0) st.set("code", katalog::LastZakl);
      if (katalog::LastGroup > 0) st.set("grp", katalog::LastGroup);
    }
    while (st.fetch()) rows.push_back(st.row());
    st.close();
    tr.commit();
  }
  List = catalogueRows(rows);
  CountLine =
      "Список пациентов. Найдено записей - " + std::to_string(List.size()) +
      (db.location() == plat::includeTrailingSep(Path) + "Q12.fdb" ? "   Городской архив" : "   Локальная база");
  // An empty result leaves the current study and Base::StudyID as they were.
  if (!List.empty()) {
    FPNumber = List.front().StudyID;
    Base::StudyID = FPNumber;
  }
}

void TFKatalog::ReloadDB() {
  plat::db::Database& db = CatalogueDatabase();
  DoctorList = dictionaryList(db, "doctor");
  AreaList = dictionaryList(db, "area");
  // The analysis object may not exist yet; its lists are then left out and the two dictionary
  // lists are still refreshed.
  if (Base::FBase && Base::FBase->HasAnalysis()) Base::FBase->Analysis().LoadLists(db);
}

void TFKatalog::FillResultCodes() { Res = {"все"}; }

void TFKatalog::SetDinMode(bool Value) {
  FDinMode = Value;
  // Switching the mode off does not rebuild List; the earlier studies stay in it until another
  // call, such as FillList, replaces them.
  if (Value) List = catalogueRows(StudyLoad::EarlierStudies(CatalogueDatabase(), FPNumber));
}

void TFKatalog::SetDinModeAuto(std::int32_t stu, plat::TDateTime /*tdt*/) {
  // Leaves FDinMode and the current study number unchanged and ignores the date.
  List = catalogueRows(StudyLoad::EarlierStudies(CatalogueDatabase(), stu));
}

void TFKatalog::StoreFilter() {
  if (!Cat) return;
  // The values come from the index Cat, not from the Filter that SetFilter stores; only the
  // selected study number is the form's own.
  StoredFilter = {FPNumber,      Cat->FIO(),          Cat->BirthYear(),    Cat->Gender(),   Cat->Area(),
                  Cat->Doctor(), Cat->FromThisDate(), Cat->UpToThatDate(), Cat->MaxErrors()};
}

void TFKatalog::RestoreFilter() {
  if (!Cat) return;
  const TStoreFilter& f = StoredFilter;
  Cat->SetMaxErrors(f._maxErrs);
  Cat->SetFilter(f._FIO, f._Area, f._Doctor, f._BirthYear, f._Gender, f._FromThisDate, f._UpToThatDate);
  Cat->SetDBLastNum(f._FSelectedRec);
  // Activation comes last, after the error limit, filter and selected record have been handed to
  // the index.
  Cat->SetActive(true);
}

void TFKatalog::DelTMPFiles(const std::string& Path) { q12::DelTMPFiles(Path); }

plat::db::Database& TFKatalog::CatalogueDatabase() {
  if (!pFIBDatabase1) throw TMyException(ErrorKind::Database, "TFKatalog.CatalogueDatabase", "Нет соединения с базой");
  // The reference is valid until Finalize or a new Initialize resets the optional, so it must not
  // be kept across them.
  return *pFIBDatabase1;
}

void TFKatalog::LoadDan(plat::db::Database& db, TPacientInfo& Pacient, std::int32_t id_s) {
  const std::unique_ptr<TStudy> study = TStudyManager::LoadStudyByID(db, id_s);
  // Thrown before the record is touched, whereas a missing patient row is found later, when the
  // study's fields have already been overwritten.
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

  // A RangeError while reading the two codes does not stop the load: both become 0, so a first
  // code already stored is not left without its second.
  try {
    const kdArray kd = study->GetKD();
    card.kd1 = kd[1];
    card.kd2 = kd[2];
  } catch (const plat::RangeError&) {
    card.kd1 = 0;
    card.kd2 = 0;
  }
  // Must follow the block above, since it tests the final codes: 21 in either place sets the
  // global to 1, anything else clears it.
  iwr = card.kd1 == 21 || card.kd2 == 21 ? 1 : 0;
  // These are globals, so they are reset for each load; otherwise values from the previous study
  // would carry over.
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
  // Years from 1900 on are kept in full, so 1957 stays 1957; earlier ones are reduced to two
  // digits, so 1899 becomes 99.
  card.Gr = birth.year >= 1900 ? birth.year : birth.year % 100;
  Pacient.FInfoEx.Mes_r = birth.month;
  Pacient.FInfoEx.Den_r = birth.day;
  card.POL.set(patient->GetGenderStr());
  card.Mr.set(CardText(patient->GetMIP_ID_Num()));
  card.adres.set(CardText(patient->GetAddress()));
  card.WorkPlace.set(CardText(patient->GetWorkPlace()));
  Pacient.WorkPlace.set(CardText(patient->GetWorkPlace()));
  Pacient.Card = patient->GetCard();

  // The loop only raises the long-lead flags and never clears them, so the record must come in
  // with them reset. When several rows match one kind, the last one's lead value stays.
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
    // Type 21 counts as a 60-second lead whatever its stored length. The mask keeps the low byte,
    // so a lead value of -1 is stored as 255.
    if ((type == 1 && seconds == 60) || type == 21) {
      Pacient.LongLeadreg60 = static_cast<std::uint8_t>(ecg->GetVISLEAD() & 0xFF);
      Pacient.Long60 = 1;
    }
    if (type == 1 && leads == 3 && ecg->GetVISLEAD() < 0) Pacient.LongLeadReg200 = 1;
    if (type == 1 && leads == 12) Pacient.LongLeadReg200_12 = 1;
  }
}

void TFKatalog::fillPatientDTA(const TPatient& PatientData, std::int32_t lc) {
  StudyLoad::TPoliceKeys keys;
  keys.Company = PatientData.GetInsuranceCompany();
  keys.Seria = PatientData.GetMIP_Seria();
  keys.Num = PatientData.GetMIP_Num();
  keys.IdNum = PatientData.GetMIP_ID_Num();
  PatientData.GetDividedName(keys.Fam, keys.Name, keys.PName);
  keys.BirthDate = PatientData.GetBirthDate();
  keys.OnlyBirthYear = PatientData.GetOnlyBirthYear() ? 1 : 0;
  keys.Gender = PatientData.GetGender();
  keys.Address = PatientData.GetAddress();
  keys.WorkPlace = PatientData.GetWorkPlace();
  keys.InsuranceContract = PatientData.GetInsuranceContract();
  // The lead count serves twice: as the folder name, for example LongLeads/12, and as the
  // LeadsCount written into the file.
  StudyLoad::WritePacientDta(plat::includeTrailingSep(Path) + "LongLeads/" + std::to_string(lc), keys, lc, true);
}

void TFKatalog::LoadOtv(plat::db::Database& db, std::int32_t id_s, plat::Arr<std::int32_t, 1, 12>& otv,
                        std::int16_t& strok_v, std::int16_t& ecg_type_v) {
  const std::vector<std::int32_t> mains = TECGManager::SearchECGByData(db, id_s, true, false);
  // The outputs stay untouched on both early returns, so the caller has to give them usable values
  // beforehand.
  if (mains.empty()) return;
  const std::unique_ptr<TECGObject> ecg = TECGManager::LoadECGByID(db, mains.front());
  if (!ecg) return;
  const byte_array leads = ecg->GetLEADS();
  // Slot i takes byte i - 1, and slots beyond the stored bytes become 0: three stored codes fill
  // slots 1 to 3 and clear 4 to 12.
  for (long i = 1; i <= 12; ++i)
    otv[i] = static_cast<std::size_t>(i) <= leads.size() ? leads[static_cast<std::size_t>(i - 1)] : 0;
  strok_v = ecg->GetSTROK();
  ecg_type_v = legacyType(ecg->GetECGTYPE());
}

} // namespace q12
