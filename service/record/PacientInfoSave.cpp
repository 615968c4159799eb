// The study record's database writes (server build): the registration of a
// study (patient and study rows), the storing of an automatic analysis, and
// the rewriting of a study's patient and main fields. Every statement runs
// in a transaction of its own and is committed right after it; a failure
// leaves the statements committed before it in place.
#include <stdexcept>
#include <string>

#include "core/BaseLog.h"
#include "core/Glob_bd.h"
#include "core/UDictionaryManager.h"
#include "core/Us_glob.h"
#include "core/VluStringHelper.h"
#include "core/unitMyException.h"
#include "platform/Cp1251.h"
#include "platform/Packed.h"
#include "platform/db/Db.h"
#include "service/record/PacientInfo.h"
#include "service/record/RecordHost.h"

namespace q12 {

namespace {

using plat::db::Bytes;

// Runs one step; any error becomes a TMyException of the step's source with
// the error's message.
template <class Step>
auto stage(const std::string& source, Step step) {
  // Whatever the step returns is passed on by value, so a step can hand back an id or a row. Only
  // errors derived from std::exception are relabelled; anything else thrown goes through
  // unchanged.
  try {
    return step();
  } catch (const std::exception& e) {
    throw TMyException(source, e.what());
  }
}

// Five 16-bit little-endian values: the first given, the others 0.
Bytes codeBlob(std::int16_t first, std::int16_t second = 0) {
  // For example, codeBlob(300, 5) starts with the bytes 2C 01 05 00 and the other six stay 0. The
  // size and byte order are the stored format of the MEDIK and KD columns, so a change here would
  // leave old and new rows reading differently.
  Bytes b(10, 0);
  const auto put = [&b](std::size_t at, std::int16_t v) {
    // The cast to an unsigned type comes before the mask and the shift, so a negative code keeps
    // its two's complement bytes: -1 is stored as FF FF.
    b[at] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(v) & 0xFF);
    b[at + 1] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(v) >> 8);
  };
  put(0, first);
  put(2, second);
  return b;
}

// The id of the dictionary row of that name (added when there is none).
std::int32_t lookupName(plat::db::Database& db, const std::string& procedure, const std::string& name) {
  // The procedure name is joined into the SQL text because an identifier can't be a parameter;
  // callers pass fixed literals there, while the looked-up name itself is bound. The commit keeps
  // a row the procedure has added, whatever happens to the caller's later steps. A procedure that
  // returns no row gives 0.
  plat::db::Transaction tr(db);
  plat::db::Statement q(tr, "select out_id from " + procedure + "(:IN_NAME)");
  q.set("IN_NAME", name);
  const std::int32_t id = q.fetch() ? static_cast<std::int32_t>(q.row().asInt(0)) : 0;
  q.close();
  tr.commit();
  return id;
}

// One statement in a transaction of its own, committed.
void run(plat::db::Transaction& tr, plat::db::Statement& q) {
  // The statement must have been prepared on this same transaction. If execute throws, the commit
  // is not reached and the error goes to the caller.
  q.execute();
  tr.commit();
}

} // namespace

// The patient row's values of the record: the name parts of the full name
// (dots and underscores as blanks), gender, birth date, policy parts.
struct TPacientInfo::PatientRow {
  std::string fam, name, pname;
  std::int32_t gender = 1;
  plat::TDateTime birth = 0;
  std::int32_t onlyBirthYear = 0;
  std::string series, number, policy;
};

// Builds the row from the record without changing it: the cleaning of the name is done on a local
// copy. Both registration and UpdateInfo take their patient values from here, so the two paths
// store a person in the same form.
TPacientInfo::PatientRow TPacientInfo::patientRow() const {
  PatientRow r;
  std::string fio = FIO();
  // The separators must be blanks before the split: "Иванов_И.И." reaches splitStringToFIO as
  // "Иванов И И ".
  for (char& c : fio)
    if (c == '.' || c == '_') c = ' ';
  TMyStringHelper::splitStringToFIO(fio, r.fam, r.name, r.pname);
  // Only "Ж", in either case, gives 0. Any other text, an empty one included, gives 1.
  r.gender = plat::upperRu(SexS()) == "Ж" ? 0 : 1;
  // A year of 1900 or later is taken as it stands, so 1985 stays 1985; a smaller one such as 85
  // goes through ResolveTwoDigitYear first.
  const int year = FInfo.Gr >= 1900 ? FInfo.Gr : ResolveTwoDigitYear(FInfo.Gr);
  r.birth = plat::encodeDate(year, FInfoEx.Mes_r, FInfoEx.Den_r);
  // Both month and day must be 1 or lower for the flag to be set. 1 January therefore counts as a
  // bare year, while 2 January or 1 February does not.
  r.onlyBirthYear = FInfoEx.Mes_r <= 1 && FInfoEx.Den_r <= 1 ? 1 : 0;
  r.policy = PolicyNum();
  r.series = plat::cutChars(r.policy, 4);
  // The size of the whole policy counts bytes, which is never less than the characters left, so it
  // serves as an upper bound that takes in the rest of the text.
  r.number = plat::midChars(r.policy, 4, r.policy.size());
  return r;
}

// Shared by registration, which also writes the card, and by UpdateInfo, which must leave the
// stored card alone. It doesn't commit; that is up to the owner of the transaction. Every listed
// column is overwritten, and an id that matches no row changes nothing and raises no error.
void TPacientInfo::updatePatientRow(plat::db::Transaction& tr, const PatientRow& r, std::int32_t id,
                                    bool withCard) const {
  plat::db::Statement q(tr, std::string("update pacient set Fam=:Fam,Name=:Name,PName=:PName,"
                                        "Insurance_Company=:Insurance_Company,MIP_Seria=:MIP_Seria,MIP_Num=:MIP_Num,"
                                        "MIP_ID_Num=:MIP_ID_Num,Birth_Date=:Birth_Date,"
                                        "Only_Birth_Year=:Only_Birth_Year,Gender=:Gender,Address=:Address,"
                                        "Work_Place=:Work_Place,Insurance_Contract=:Insurance_Contract") +
                                (withCard ? ",card=:card" : "") + " where ID=:ID");
  // The insurance company, and the contract further down, are written as empty strings, so values
  // stored there earlier are lost on each update.
  q.set("Fam", r.fam).set("Name", r.name).set("PName", r.pname).set("Insurance_Company", "");
  q.set("MIP_Seria", r.series).set("MIP_Num", r.number).set("MIP_ID_Num", r.policy);
  q.setDateOfDays("Birth_Date", r.birth).set("Only_Birth_Year", r.onlyBirthYear).set("Gender", r.gender);
  q.set("Address", Address()).set("Work_Place", FInfo.WorkPlace.str()).set("Insurance_Contract", "");
  // This condition must match the one that adds ",card=:card" to the SQL text, or the parameter
  // and its placeholder no longer pair up.
  if (withCard) q.set("card", Card);
  q.set("ID", id);
  q.execute();
}

// The values of a patient row statement behind their labels, for the error
// of a failed one.
std::string TPacientInfo::patientRowText(const PatientRow& r) const {
  // The text starts with the bare family name because callers put their own prefix ending in
  // "Fam=" before it. "ins=" and "insc=" have no value since those columns are written empty.
  return r.fam + " Name=" + r.name + " pname=" + r.pname + " ins=" + " mips=" + r.series + " mipn=" + r.number +
         " mipi=" + r.policy + " bir=" + plat::dateToStr(r.birth) + "onl=" + std::to_string(r.onlyBirthYear) +
         " gen=" + std::to_string(r.gender) + " add=" + Address() + " wor=" + FInfo.WorkPlace.str() + " insc=";
}

// Registration, step by step; each step's errors carry the step's source.
// The patient and the study are found or created in one transaction that
// keeps every other writer of the two tables waiting: two registrations of
// one person (or one measurement) in two server instances meet one patient
// and one study, and a study whose insert fails leaves no new patient.
std::int32_t TPacientInfo::SaveInfo(plat::db::Database& db, std::int32_t& PacientID, bool SNRecord,
                                    std::int32_t& StudyID) {
  StudyID = 0;
  // Runs before any database work and also writes the cleaned name back into the record, so later
  // steps and the caller see the same name that is stored.
  const PatientRow r = stage("TPacientInfo.SaveInfo before Dataset", [this] { return prepareRegistration(); });
  TStudyNames names;
  // The lookups come before the reserving transaction because each one opens and commits its own.
  // Dictionary rows added here therefore stay even if the registration fails afterwards. Without
  // SNRecord no study is written and the names aren't needed.
  if (SNRecord) names = lookupStudyNames(db);
  // Remembers whether the patient was already known before this call; the error path below needs
  // that to decide if PacientID may be kept.
  const std::int32_t known = Base::LastPatID;
  std::int32_t found = 0;
  try {
    found = plat::db::inReservingTransaction(
        db, {"PACIENT", "STUDY"}, kRegistrationLockSeconds, [&](plat::db::Transaction& tr) {
          // Both output ids are set afresh at the start of the body, so nothing left from an
          // earlier run of it can leak into the result.
          StudyID = 0;
          stage("TPacientInfo.SaveInfo before PacientID>0", [&] {
          // The patient of the last registration, else the one of the same
          // name and birth date.
            PacientID = Base::LastPatID;
            if (PacientID == 0) PacientID = findPatient(tr, r);
          });
          // A negative id takes neither branch, so no patient row is written for it. The insert
          // fills PacientID through the reference, and the study steps below depend on that value.
          if (PacientID > 0) stage("TPacientInfo.SaveInfo PacientID>0", [&] { updatePatient(tr, r, PacientID); });
          else if (PacientID == 0) stage("TPacientInfo.SaveInfo PacientID=0", [&] { insertPatient(tr, r, PacientID); });
          if (!SNRecord) return 0;
          const std::int32_t study =
              stage("TPacientInfo.SaveInfo before stID>0", [&] { return findStudy(tr, PacientID); });
          // A study of the same patient and time is reused: only its two comment fields are
          // refreshed, and its id is returned. A new study returns 0 instead, which is how the
          // code after the transaction tells the two cases apart.
          if (study > 0) {
            stage("TPacientInfo.SaveInfo stID>0", [&] { updateFoundStudy(tr, study); });
            StudyID = study;
            return study;
          }
          stage("TPacientInfo.SaveInfo INSSTUDY", [&] { insertStudy(tr, PacientID, names, StudyID); });
          // This must follow insertStudy, which supplies the id. It isn't wrapped in a stage, so
          // its errors keep their own source.
          setServiceID(tr, StudyID);
          return 0;
        });
  } catch (...) {
    // Nothing of the transaction stays: no new study, no new patient.
    StudyID = 0;
    // With no patient known beforehand, PacientID may hold the id of an insert that has just been
    // rolled back, so it is cleared. An id that came from the last registration remains valid and
    // is kept.
    if (known == 0) PacientID = 0;
    throw;
  }
  if (!SNRecord) return 0;
  // Set only once the transaction has succeeded, so the shared id never points at a study that was
  // rolled back.
  Base::AddrStudyID = StudyID;
  // The return value is the id of a reused study, or 0 for a new one; the new id is found only in
  // StudyID. A reused study also skips the registration area step.
  if (found > 0) return found;
  // By now the study is committed. An error in this step reaches the caller although the patient
  // and the study are stored, and StudyID keeps its value.
  stage("TPacientInfo.SaveInfo REGISTRATIONAREA " + Source, [&] { addRegistrationArea(db); });
  return 0;
}

// Returns silently when each character can be stored, otherwise throws a BadInput error that
// quotes the name. For example, "Ā" and "Ē" would both be kept as "?", and findPatient could then
// no longer tell their owners apart if gender and birth date agree.
void CheckStorablePatientName(std::string_view fio) {
  // Windows-1251 would keep '?' for each such character: two persons whose
  // names differ only there would become one patient.
  if (!plat::fitsCp1251(fio))
    throw TMyException(ErrorKind::BadInput, "CheckStorablePatientName",
                       "Ф.И.О. пациента \"" + std::string(fio) +
                           "\" содержит знаки, которых нет в кодировке Windows-1251: пациент с таким именем не "
                           "сохраняется");
}

// Unlike patientRow, this changes the record itself through SetFIO. patientRow repeats the
// replacement for the sake of UpdateInfo, which doesn't pass through here.
TPacientInfo::PatientRow TPacientInfo::prepareRegistration() {
  std::string fio = FIO();
  for (char& c : fio)
    if (c == '.' || c == '_') c = ' ';
  SetFIO(fio);
  return patientRow();
}

// All five values must agree; the policy and address play no part. Ordering by id makes the oldest
// number win among duplicates, so repeated registrations settle on the same row. 0 means that
// nobody matched.
std::int32_t TPacientInfo::findPatient(plat::db::Transaction& tr, const PatientRow& r) const {
  // Names are compared as values.
  plat::db::Statement q(tr,
                        "select first 1 id from pacient where (gender=:gender) and (fam=:fam) and (name=:name) and "
                        "(pname=:pname) and (birth_date=:birth_date) order by id");
  q.set("gender", r.gender).set("fam", r.fam).set("name", r.name).set("pname", r.pname);
  q.setDateOfDays("birth_date", r.birth);
  const std::int32_t id = q.fetch() ? static_cast<std::int32_t>(q.row().asInt(0)) : 0;
  q.close();
  return id;
}

// The wrapped error carries the row's values in its source. The stage around the call in SaveInfo
// then wraps it once more under the name of the step.
void TPacientInfo::updatePatient(plat::db::Transaction& tr, const PatientRow& r, std::int32_t id) const {
  try {
    updatePatientRow(tr, r, id, true);
  } catch (const std::exception& e) {
    throw TMyException("PQuery update Fam=" + patientRowText(r), e.what());
  }
}

void TPacientInfo::insertPatient(plat::db::Transaction& tr, const PatientRow& r, std::int32_t& PacientID) const {
  // Logged ahead of the insert, so the entry exists even when the insert fails or is rolled back
  // later.
  BaseLog::SaveToTempLog("SaveInfo", "Fam=" + r.fam + " Name=" + r.name + " pname=" + r.pname +
                                         " bir=" + plat::dateToStr(r.birth) + " gen=" + std::to_string(r.gender));
  try {
    plat::db::Statement q(
        tr,
        "execute procedure INSPACIENT (:FAM,:Name,:PName,:Insurance_Company,:MIP_Seria,:MIP_Num,:MIP_ID_Num,"
        ":Birth_Date,:Only_Birth_Year,:Gender,:Address,:Work_Place,:Insurance_Contract,:Kons,:kd,:Zone,:card,"
        ":Ves,:Passwrd)");
    q.set("FAM", r.fam).set("Name", r.name).set("PName", r.pname).set("Insurance_Company", "");
    q.set("MIP_Seria", r.series).set("MIP_Num", r.number).set("MIP_ID_Num", r.policy);
    q.setDateOfDays("Birth_Date", r.birth).set("Only_Birth_Year", r.onlyBirthYear).set("Gender", r.gender);
    q.set("Address", Address()).set("card", Card).set("Work_Place", FInfo.WorkPlace.str());
    // The kd value is ten zero bytes, the same length that codeBlob produces for the study's
    // codes.
    q.set("Insurance_Contract", "").set("kd", Bytes(10, 0)).set("Zone", "").set("Kons", Constitution());
    q.set("Ves", 0).set("Passwrd", "");
    // A missing row counts as a failure. Otherwise PacientID would stay 0 and the study would be
    // inserted under a patient that doesn't exist.
    if (!q.fetch()) throw std::runtime_error("INSPACIENT returned no id");
    PacientID = static_cast<std::int32_t>(q.row().asInt("out_id"));
    q.close();
  } catch (const std::exception& e) {
    throw TMyException("PQuery inspacient Fam=" + patientRowText(r) + " zon=", e.what());
  }
}

std::int32_t TPacientInfo::findStudy(plat::db::Transaction& tr, std::int32_t patient) const {
  plat::db::Statement q(tr,
                        "select first 1 id from study where (pacient_id=:pid) and "
                        "(inputdatetime between :in_date1 and :in_date2) order by id");
  const plat::TDateTime at = InputDate();
  // TDateTime counts in days, so one second is 1/86400. A study entered at 12:00:00 is matched
  // from 11:59:59 to 12:00:01, both ends included. Exact equality would hang on how the fraction
  // of a day was rounded when it was stored.
  constexpr plat::TDateTime second = 1.0 / 86400.0;
  q.set("pid", patient).setDays("in_date1", at - second).setDays("in_date2", at + second);
  const std::int32_t id = q.fetch() ? static_cast<std::int32_t>(q.row().asInt(0)) : 0;
  q.close();
  return id;
}

// Writes just these two columns; names, codes and conclusions already stored with the study stay
// as they are.
void TPacientInfo::updateFoundStudy(plat::db::Transaction& tr, std::int32_t study) const {
  plat::db::Statement q(tr, "update study set citocomment=:citocomment, anketa=:anketa where id=:id");
  q.set("citocomment", CitoComment).set("anketa", Anketa).set("id", study);
  BaseLog::SaveToLog("TPacientInfo.SaveInfo", "update ExecSQL citocomment  " + std::to_string(study));
  q.execute();
  // The statement belongs to SaveInfo's transaction, which is still open here, so this log line
  // doesn't prove that the change was committed.
  BaseLog::SaveToLog("TPacientInfo.SaveInfo", "update Commit citocomment  " + std::to_string(study));
}

TPacientInfo::TStudyNames TPacientInfo::lookupStudyNames(plat::db::Database& db) const {
  const auto look = [&](const std::string& source, const char* procedure, const std::string& name) {
    return stage(source, [&] { return lookupName(db, procedure, name); });
  };
  TStudyNames n;
  n.otdel = look("TPacientInfo.SaveInfo GET_OTDEL_ID Otdel=" + Otdel, "GET_OTDEL_ID", Otdel);
  // The back end may be absent; the limit is then 0 and every positive consultant id gets logged.
  // The limit is read before the lookup so that a row added by the lookup can't raise it first.
  RecordHost::TBackEnd* backEnd = RecordHost::ReadyBackEnd();
  const std::int32_t maxConsultant = backEnd ? backEnd->MaxConsultantID() : 0;
  n.consultant =
      look("TPacientInfo.SaveInfo GET_CONSULTANT_ID Consultant=" + Consultant, "GET_CONSULTANT_ID", Consultant);
  // With a limit of 41, an id of 42 is logged as new while 17 passes without an entry. The log has
  // no effect on the id that is used.
  if (n.consultant > maxConsultant)
    PacientInfoLog::SaveToLog("saveInfo", "Consultant_ID=" + std::to_string(n.consultant) + " " + Consultant);
  n.area = look("TPacientInfo.SaveInfo GET_AREA_ID Area=" + Area(), "GET_AREA_ID", Area());
  n.doctor = look("TPacientInfo.SaveInfo GET_DOCTOR_ID Doctor=" + Doctor(), "GET_Doctor_ID", Doctor());
  n.nurse = look("TPacientInfo.SaveInfo GET_MEDSISTER_ID Medsister=" + medsister, "GET_Medsister_ID", medsister);
  return n;
}

// Each placeholder in the procedure call needs a value below, including those this registration
// has nothing for, which get 0, an empty string or an empty blob. The order of the placeholders is
// that of the procedure's parameters, while the set calls bind by name and may come in any order.
void TPacientInfo::insertStudy(plat::db::Transaction& tr, std::int32_t patient, const TStudyNames& names,
                               std::int32_t& StudyID) const {
  plat::db::Statement q(
      tr,
      "execute procedure INSSTUDY (:Pacient_ID,:Clinic_ID,:InputDateTime,:CaseHistoryNum,:Kons,:ads,:ADD1,"
      ":APMFlag,:HeartPaceMakerType,:SincFlag,:Consultant_ID,:Medsister_ID,:Otdel_ID,:Area_ID,:Doctor_ID,:ves,"
      ":rost,:dni,:Comment,:cito,:Decision,:MEDIK,:KD,:ZAKL,:Institution,:send,:sendingn,:wav,:wheredate,"
      ":FROMIP,:cons,:IDFROM,:Z1,:Z2,:Z3,:Z4,:Z5,:Z6,:Z7,:Z8,:Z9,:Z10,:tpr,:rr,:x6,:cikl1,:cikl2,:anam1,:anam2,"
      ":doctorcode,:doctorcode2,:takt,:citoComment,:source,:domains,:operatorid,:operatorphonenumber,"
      ":consulting,:anketa)");
  q.set("Pacient_ID", patient).set("anam1", anam1).set("anam2", anam2).set("send", 0).set("sendingn", 0);
  q.set("Institution", Institution).setDays("InputDateTime", InputDate()).set("CaseHistoryNum", "");
  q.set("source", Source).set("domains", Domains).set("operatorid", OperatorID);
  q.set("operatorphonenumber", OperatorPhoneNumber).set("Kons", Constitution()).set("ads", ADS());
  q.set("ADD1", ADD()).set("APMFlag", 0).set("HeartPaceMakerType", 0).set("SincFlag", 0);
  q.set("Otdel_ID", names.otdel).set("Consultant_ID", names.consultant).set("Area_ID", names.area);
  q.set("Doctor_ID", names.doctor);
  q.set("Medsister_ID", names.nurse).set("ves", LongLeadType()).set("rost", FIsh.rost.get());
  q.set("dni", DaysAfterInfarct()).set("Comment", Comment()).set("citoComment", CitoComment);
  q.set("cito", FZaklu.cito.v).set("anketa", Anketa).set("Decision", Bytes{}).set("wav", Bytes{});
  static const char* const kCodes[] = {"Z1", "Z2", "Z3", "Z4", "Z5", "Z6", "Z7", "Z8", "Z9", "Z10"};
  // The conclusion codes are indexed from 1 and the name table from 0, so zakl[1] goes to Z1 and
  // zakl[10] to Z10. The same codes are also stored as one block in ZAKL, and both forms must be
  // written together to agree.
  for (long i = 1; i <= 10; ++i) q.set(kCodes[i - 1], FZaklu.zakl[i].v);
  q.set("ZAKL", plat::imageOf(FZaklu.zakl)).set("MEDIK", codeBlob(MedicamentCode()));
  q.set("KD", codeBlob(DiagnosCode1(), DiagnosCode2())).set("Clinic_ID", 1).setDays("wheredate", plat::now());
  q.set("FROMIP", "");
  for (const char* zero : {"cons", "IDFROM", "cikl1", "cikl2", "doctorcode", "doctorcode2", "takt", "consulting"})
    q.set(zero, 0);
  q.set("tpr", Bytes{}).set("rr", Bytes{}).set("x6", Bytes{});
  if (!q.fetch()) throw std::runtime_error("INSSTUDY returned no id");
  StudyID = static_cast<std::int32_t>(q.row().asInt("Out_ID"));
  PacientInfoLog::SaveToLog("TPacient.SaveInfo", "new StudyID=" + std::to_string(StudyID));
  q.close();
  // The hook runs inside the registration's transaction once the id is known. If it throws, the
  // new study is rolled back along with a patient created in the same call.
  if (OnStudyInsert) OnStudyInsert(tr, StudyID);
}

// Adds the source only when the dictionary doesn't hold it and it has at least one character other
// than white space; an empty or blank source adds nothing.
void TPacientInfo::addRegistrationArea(plat::db::Database& db) const {
  if (TDictionaryManager::SearchDictionaryValueByData(db, "REGISTRATIONAREA", Source).empty() &&
      Source.find_first_not_of(" \t\r\n") != std::string::npos)
    TDictionaryManager::AddNewDictionaryValueIntoDB(db, "REGISTRATIONAREA", Source);
}

// Sets idserv to the study's own id. That id exists only after INSSTUDY has returned it, hence a
// separate update in the same transaction.
void TPacientInfo::setServiceID(plat::db::Transaction& tr, std::int32_t study) const {
  plat::db::Statement q(tr, "update study set idserv=:idserv where id=:id");
  q.set("idserv", study).set("id", study);
  BaseLog::SaveToLog("TPacientInfo.SaveInfo", "update ExecSQL idserv  " + std::to_string(study));
  q.execute();
  BaseLog::SaveToLog("TPacientInfo.SaveInfo", "update Commit idserv  " + std::to_string(study));
}

void TPacientInfo::SaveProcessing(plat::db::Database& db, std::int32_t Numer) {
  // With another product variant the stored series block stays as it is.
  const bool series = ProjectType == 0;
  plat::db::Transaction tr(db);
  // The series flag decides both the din2 part of the SQL text and its binding below; the two must
  // change together. An id without a row updates nothing and raises no error.
  plat::db::Statement q(tr, std::string("update study set comment=:comment,cito=:cito,z1=:z1,z2=:z2,z3=:z3,z4=:z4,"
                                        "z5=:z5,z6=:z6,z7=:z7,z8=:z8,z9=:z9,z10=:z10,zakl=:zakl,tpr=:tpr") +
                                (series ? ",din2=:din2" : "") + " where id=:id");
  q.set("comment", Comment()).set("cito", FZaklu.cito.v);
  static const char* const kCodes[] = {"z1", "z2", "z3", "z4", "z5", "z6", "z7", "z8", "z9", "z10"};
  for (long i = 1; i <= 10; ++i) q.set(kCodes[i - 1], FZaklu.zakl[i].v);
  q.set("zakl", plat::imageOf(FZaklu.zakl)).set("tpr", plat::imageOf(tpr));
  // The image of Din1 goes into the column din2; the differing numbers are how the data is laid
  // out here.
  if (series) q.set("din2", plat::imageOf(Din1));
  q.set("id", Numer);
  BaseLog::SaveToLog("TPacientInfo.SaveProcessing", "update ExecSQL comment " + std::to_string(Numer));
  run(tr, q);
  BaseLog::SaveToLog("TPacientInfo.SaveProcessing", "update Commit comment " + std::to_string(Numer));
}

std::int32_t TPacientInfo::UpdateInfo(plat::db::Database& db, std::int32_t StudyID) {
  // Uses patientRow directly, so the record's own name is left uncleaned while the stored parts
  // are clean.
  const PatientRow r = patientRow();
  std::int32_t patient = 0;
  {
    plat::db::Transaction tr(db, true);
    plat::db::Statement q(tr, "select PACIENT_ID from study where id=:id");
    q.set("id", StudyID);
    // When no study has this id, patient stays 0 and the following steps still run with that
    // value.
    if (q.fetch()) patient = static_cast<std::int32_t>(q.row().asInt(0));
    q.close();
    tr.commit();
  }
  BaseLog::SaveToTempLog("updateinfo", "pacientID=" + std::to_string(patient) + " gender=" + std::to_string(r.gender));
  {
    plat::db::Transaction tr(db);
    // The card is left out on purpose here: passing true would overwrite the stored card with the
    // record's.
    updatePatientRow(tr, r, patient, false);
    tr.commit();
  }
  // Each lookup commits on its own before the study's transaction is opened. The consultant isn't
  // looked up because the update below doesn't touch that column.
  const std::int32_t otdel = lookupName(db, "GET_OTDEL_ID", Otdel);
  const std::int32_t area = lookupName(db, "GET_AREA_ID", Area());
  const std::int32_t doctor = lookupName(db, "GET_Doctor_ID", Doctor());
  const std::int32_t nurse = lookupName(db, "GET_Medsister_ID", medsister);
  plat::db::Transaction tr(db);
  // ADD is a reserved word in SQL, so the column name has to stay in double quotes.
  plat::db::Statement q(tr,
                        "update study set InputDateTime=:InputDateTime,Kons=:Kons,ADS=:ads,\"ADD\"=:add1,"
                        "Otdel_ID=:Otdel_ID,Area_ID=:Area_ID,Doctor_ID=:Doctor_ID,Medsister_ID=:Medsister_ID,"
                        "Medik=:Medik,KD=:KD where id=:id");
  q.setDays("InputDateTime", InputDate()).set("Kons", Constitution()).set("ads", ADS()).set("add1", ADD());
  q.set("Otdel_ID", otdel).set("Area_ID", area).set("Doctor_ID", doctor).set("Medsister_ID", nurse);
  q.set("Medik", codeBlob(MedicamentCode())).set("KD", codeBlob(DiagnosCode1(), DiagnosCode2())).set("id", StudyID);
  BaseLog::SaveToLog("TPacientInfo.UpdateInfo", "update ExecSQL inputdatetime  " + std::to_string(StudyID));
  run(tr, q);
  BaseLog::SaveToLog("TPacientInfo.UpdateInfo", "update Commit inputdatetime  " + std::to_string(StudyID));
  // The result is 0 whenever the method returns at all; failures are reported by exceptions, here
  // without the step names that SaveInfo adds.
  return 0;
}

} // namespace q12
