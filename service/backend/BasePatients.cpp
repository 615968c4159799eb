// Patient lookup and creation: splitting a full name, finding (or creating)
// the patient a client describes by name, birth date and gender, the
// tolerant patient search of the client programs, and the domain list
// conditions of the lists.
//
// Client texts are compared as values (equality, STARTING WITH, POSITION),
// never used as LIKE patterns, so "%" or "_" in a name match only
// themselves. Patient passwords are kept as hashes (core/PatientPassword.h).
#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/BaseLog.h"
#include "core/Glob.h"
#include "core/PatientPassword.h"
#include "core/unitMyException.h"
#include "platform/Cp1251.h"
#include "platform/DateTime.h"
#include "platform/FileIO.h"
#include "platform/IniFile.h"
#include "platform/Path.h"
#include "platform/Text.h"
#include "service/backend/Base.h"
#include "service/backend/ListDocument.h"
#include "service/backend/PatientName.h"
#include "service/record/PacientInfo.h"

namespace q12 {

namespace {

// These texts are returned as the answer itself and not thrown, so a client finds them in the
// place of an id or a list. GetPatient and GetPatientIDs share the first three; the last four come
// from GetPatient alone.
constexpr std::string_view kRefine = "Уточните критерий поиска и повторите запрос";
constexpr std::string_view kTooMany = "Слишком много отобранных пациентов. Уточните ФИО или г.р. или пол.";
constexpr std::string_view kBadBirthDate = "Неправильно введена дата рождения";
constexpr std::string_view kNoSurname = "Не введена фамилия";
constexpr std::string_view kNoBirthDate = "Не введена дата рождения";
constexpr std::string_view kNoGender = "Введите пол пациента";
constexpr std::string_view kDenied = "Доступ запрещен";

// Dots count, so initials written as "И.И." fall apart into two words. A hyphen does not, so a
// double surname stays one word.
bool isSeparator(char c) { return c == ' ' || c == '.' || c == '_'; }

// Gender codes of the requests: "М" or "1" male, "Ж" or "0" female, else -1.
int genderCode(std::string_view text) {
  // The letters are compared in upper case. GetPatient trims and upper-cases the text first;
  // GetPatientIDs passes it as sent, so a small letter there gives -1 and sets no gender
  // condition.
  if (text == "М" || text == "1") return 1;
  if (text == "Ж" || text == "0") return 0;
  return -1;
}

// A text whose characters each carry one byte of UTF-8 (the client's
// "UTF-8" marker), decoded; a text that does not decode stays as it is.
std::string redecodeUtf8(const std::string& text) {
  // Example: the two characters "Рњ" are the bytes D0 9C in code page 1251, and these are the
  // UTF-8 form of "М". Text that was right from the start rarely gives valid UTF-8 this way and is
  // then kept; plain ASCII comes out the same on both paths.
  const std::string bytes = plat::toCp1251(text);
  return plat::isUtf8(bytes) ? bytes : text;
}

// The fields of a patient request, as GetPatient and GetPatientIDs read them.
struct TPatientRequest {
  std::string name;
  bool utf8 = false;
  std::string password;
  std::int32_t ivr = 0;
  // Holds today's date when the client sent none or an unreadable one, so birthGiven and
  // birthInvalid have to be consulted to tell these cases apart.
  plat::TDateTime birth = 0;
  bool birthGiven = false;   // BIRTHDATE present with a non-blank text
  bool birthInvalid = false; // non-blank and no date
  std::string gender;
  // True as soon as the field is present, even when empty. Without the field GetPatient takes 0,
  // whereas GetPatientIDs takes -1 and leaves gender out of the search.
  bool genderGiven = false;
  std::string zone;
  std::string domains;
};

TPatientRequest readPatientRequest(const TRequestFields& f) {
  TPatientRequest r;
  r.name = f.text("NAME");
  r.utf8 = f.has("UTF-8");
  r.password = f.text("PASSWORD");
  r.ivr = f.integer("IVR", 0);
  // The time of day is cut off so that the default is a pure date. GetPatientIDs recognises it by
  // its year and then sets no birth condition.
  r.birth = std::floor(plat::now());
  if (f.has("BIRTHDATE")) {
    const std::string t = plat::trimBlanks(f.text("BIRTHDATE"));
    // A blank date counts as not sent; a non-blank text that is no date raises the invalid flag,
    // and both callers refuse the request on it.
    if (!t.empty()) {
      if (const std::optional<plat::TDateTime> d = plat::tryStrToDate(t)) {
        r.birth = *d;
        r.birthGiven = true;
      } else {
        r.birthInvalid = true;
      }
    }
  }
  r.genderGiven = f.has("GENDER");
  r.gender = f.text("GENDER");
  r.zone = plat::trimBlanks(f.text("ZONE"));
  r.domains = f.text("DOMAINS");
  // The marker affects the name and the zone; the other fields stay as they were read.
  if (r.utf8) {
    r.name = redecodeUtf8(r.name);
    r.zone = redecodeUtf8(r.zone);
  }
  return r;
}

// The name, birth date and gender conditions of the patient lookup: each
// value compared as a value (a missing first name or patronymic is an
// empty one).
constexpr std::string_view kSameNameSql =
    "fam=:fam and coalesce(name,'')=:name and coalesce(pname,'')=:pname and birth_date=:birth and gender=:gender";

// Sets the five parameters of kSameNameSql, and the two must change together. Callers add their
// own further parameters, such as :zone or :id, after it.
void bindSameName(plat::db::Statement& q, const std::string& fam, const std::string& name, const std::string& pname,
                  plat::TDateTime birth, int gender) {
  q.set("fam", fam).set("name", name).set("pname", pname).set("gender", gender);
  q.setDateOfDays("birth", birth);
}

int yearOf(plat::TDateTime d) { return plat::decodeDateTime(d).year; }

} // namespace

namespace Base {

// Does nothing for an empty condition, so callers bind without asking whether there is one.
void TDomainCondition::bind(plat::db::Statement& q) const {
  for (const auto& [name, value] : params) q.set(name, value);
}

// With column "s.domains", entries "A,B" and prefix "d" the result is "(s.domains starting with
// :d0 or s.domains starting with :d1)", with the values A and B kept beside it. An entry matches
// by its beginning, so "A1" also admits "A12". The column name becomes part of the SQL text and
// has to come from the code, not from a request.
TDomainCondition DomainCondition(std::string_view column, std::string_view domains, bool open,
                                 std::string_view prefix) {
  TDomainCondition c;
  const std::vector<std::string> entries = SplitStringIntoArray(domains, ",");
  // No entries give an empty text, which callers have to test before they write an "and" in front
  // of it.
  if (entries.empty()) return c;
  const std::string col(column);
  c.sql = "(";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // The names are numbered from the prefix; two conditions in one statement would need different
    // prefixes to keep their values apart.
    const std::string name = std::string(prefix) + std::to_string(i);
    if (i) c.sql += " or ";
    c.sql += col + " starting with :" + name;
    c.params.emplace_back(name, entries[i]);
  }
  // Joined inside the brackets, so that rows without a domain are admitted next to the matching
  // ones while the caller's other conditions still hold.
  if (open) c.sql += " or " + col + " is null or " + col + "=''";
  c.sql += ")";
  return c;
}

// Returns the smallest id when several patients match and 0 when none does. The comparison is
// exact, so the names have to come in their stored form, split and upper-cased as DivideFIO leaves
// them.
std::int32_t FindPatientByName(plat::db::Database& db, const std::string& fam, const std::string& name,
                               const std::string& pname, plat::TDateTime birth, int gender) {
  plat::db::Transaction tr(db, true);
  plat::db::Statement q(tr, "select first 1 id from pacient where " + std::string(kSameNameSql) + " order by id");
  bindSameName(q, fam, name, pname, birth, gender);
  const std::int32_t id = q.fetch() ? static_cast<std::int32_t>(q.row().asInt(0)) : 0;
  q.close();
  tr.commit();
  return id;
}

} // namespace Base

// Collects words with their numbers and then hands them out: the first is the surname, the second
// the first name, the rest the patronymic. "Иванов И. И." gives ИВАНОВ, И, И, because a run of
// separators counts as one. An empty text gives three empty parts.
void DivideFIO(std::string_view FIO, std::string& Fam, std::string& Name, std::string& PName) {
  // The text is copied before the outputs are cleared below, so the caller may pass one of the
  // output strings as the source.
  const std::string text = plat::trimBlanks(FIO);
  std::string word;
  int number = 1;  // the number of the word being collected
  bool inWord = false;
  std::vector<std::pair<int, std::string>> numbered;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    // The loop goes one step past the last character, and the end counts as a separator; without
    // that the last word would not be stored.
    const bool sep = i == text.size() || isSeparator(text[i]);
    if (!sep) {
      word += text[i];
      inWord = true;
      continue;
    }
    if (inWord) {
      numbered.emplace_back(number, word);
      word.clear();
      inWord = false;
      ++number;
    } else if (i == 0 && i < text.size()) {
      // Example: "_Иван" leaves the surname empty and puts ИВАН into the first name, which both
      // patient requests answer with the text asking for a better criterion.
      ++number;  // a separator before the first word: that word is word 2
    }
  }
  Fam.clear();
  Name.clear();
  PName.clear();
  for (const auto& [n, w] : numbered) {
    // Words 3 to 10 are joined with single blanks into the patronymic; words from the eleventh on
    // are dropped.
    if (n == 1) Fam = w;
    else if (n == 2) Name = w;
    else if (n <= 10) PName += (PName.empty() ? "" : " ") + w;
  }
  // Two letters with nothing after them are read as two initials: "Иванов ИИ" becomes ИВАНОВ, И,
  // И. The count is in characters, as a Cyrillic letter takes two bytes in UTF-8. The patronymic
  // has to be taken before the name is cut to its first letter.
  if (plat::charCount(Name) == 2 && PName.empty()) {
    PName = plat::midChars(Name, 1, 1);
    Name = plat::midChars(Name, 0, 1);
  }
  // Upper case is the form in which GetPatient stores names, and the lookups compare exactly, so
  // leaving out this step would make known patients look new.
  Fam = plat::upperRu(Fam);
  Name = plat::upperRu(Name);
  PName = plat::upperRu(PName);
}

namespace {

// The request with the apostrophes after its first "NAME" dropped.
std::string withoutApostrophesAfterName(std::string_view request) {
  const std::string text(request);
  // The word is found in upper or lower case. When it does not occur, the search starts at 0 and
  // the apostrophes of the whole request go. After it a surname such as О'Нил becomes ОНил; text
  // in front of it is left as it is.
  const std::size_t at = plat::upperAscii(text).find("NAME");
  const std::size_t from = at == std::string::npos ? 0 : at;
  std::string kept = text.substr(0, from);
  for (std::size_t i = from; i < text.size(); ++i)
    if (text[i] != '\'') kept += text[i];
  return kept;
}

// The first patient of the name, birth date and gender in the zone (or of
// no zone, when the zone is checked), given the zone; 0 without one.
std::int32_t patientOfZone(plat::db::Transaction& tr, const std::string& fam, const std::string& name,
                           const std::string& pname, plat::TDateTime birth, int gender, const std::string& zone) {
  // Works in the caller's transaction, so the lookup and the update below stand or fall with the
  // registration as a whole.
  std::int32_t chosen = 0;
  std::string sql = "select first 1 id from pacient where " + std::string(kSameNameSql);
  // With CheckZone off the zone plays no part in the choice, and the patient found is moved to the
  // zone of the request. The parameter :zone exists just when this clause does, hence the same
  // test before it is set.
  if (Base::ServerSettings.CheckZone) sql += " and (zone='' or zone is null or zone=:zone)";
  plat::db::Statement q(tr, sql + " order by id");
  bindSameName(q, fam, name, pname, birth, gender);
  if (Base::ServerSettings.CheckZone) q.set("zone", zone);
  if (q.fetch()) chosen = static_cast<std::int32_t>(q.row().asInt(0));
  q.close();
  if (chosen) {
    plat::db::Statement u(tr, "update pacient set zone=:zone where id=:id");
    u.set("zone", zone).set("id", chosen);
    u.execute();
  }
  return chosen;
}

// A new patient of the request; its id.
std::int32_t insertPatient(plat::db::Transaction& tr, std::string_view request, const std::string& fam,
                           const std::string& name, const std::string& pname, int gender, const TPatientRequest& r) {
  // The password is taken out of the request before it is written to the log.
  BaseLog::SaveToTempLog("GetPatient", PatientPassword::WithoutPassword(request));
  const plat::DateTimeParts b = plat::decodeDateTime(r.birth);
  // Ten zero bytes; a request with IVR 1 changes the first of them to 21.
  plat::db::Bytes kd(10, 0);
  if (r.ivr == 1) kd[0] = 21;
  plat::db::Statement q(tr,
                        "execute procedure INSPACIENT (:fam,:name,:pname,:Insurance_company,:MIP_Seria,:MIP_Num,"
                        ":MIP_ID_Num,:birth_date,:ONly_Birth_Year,:gender,:Address,:Work_Place,"
                        ":Insurance_contract,:KONS,:kd,:Zone,:CARD,:VES,:Passwrd)");
  q.set("fam", fam).set("name", name).set("pname", pname).set("gender", gender);
  q.setDateOfDays("birth_date", r.birth);
  // The procedure takes a fixed list of arguments, so the fields a request does not carry are
  // passed as empty texts.
  for (const char* empty : {"Insurance_contract", "Insurance_company", "MIP_Seria", "MIP_Num", "MIP_ID_Num", "Address",
                            "Work_Place", "CARD"})
    q.set(empty, "");
  // A birth date on 1 January is taken to mean that just the year is known: 01.01.1960 sets the
  // flag to 1, 02.01.1960 sets it to 0.
  q.set("ONly_Birth_Year", b.month == 1 && b.day == 1 ? 1 : 0);
  q.set("kd", kd).set("Zone", r.zone).set("KONS", 0).set("VES", 0);
  q.set("Passwrd", PatientPassword::StoredForm(r.password));
  q.execute();
  // The procedure reports the new id as a row. Without one there is nothing to answer, so the
  // exception leaves the registration step before a result is set.
  if (!q.fetch()) throw TMyException("GetPatient", "INSPACIENT returned no id");
  const auto id = static_cast<std::int32_t>(q.row().asInt(0));
  q.close();
  return id;
}

// A patient other than the one chosen of the same name, birth date and
// gender reported in the log.
void reportSameNamePatient(plat::db::Database& db, std::string_view request, const std::string& fam,
                           const std::string& name, const std::string& pname, plat::TDateTime birth, int gender,
                           std::int32_t chosen, bool created) {
  plat::db::Transaction tr(db, true);
  // Leaves out the chosen patient, so a count above 0 means a real namesake. The check runs after
  // the registration has ended and just writes to the log; the answer to the client does not
  // change.
  plat::db::Statement q(tr, "select count(*) from pacient where id<>:id and " + std::string(kSameNameSql));
  bindSameName(q, fam, name, pname, birth, gender);
  q.set("id", chosen);
  const bool duplicate = q.fetch() && q.row().asInt(0) > 0;
  q.close();
  tr.commit();
  if (duplicate)
    BaseLog::SaveToTempLog("CreatePatient Error " + PatientPassword::WithoutPassword(request) + " " +
                               std::to_string(chosen) + " NewPac=" + (created ? "1" : "0"),
                           plat::formatDateTime("ddddd hh:nn:ss", plat::now()));
}

} // namespace

// Looks for the patient first and creates one just when the search finds nobody. The answer is
// text in each case: an id in decimal or one of the messages above.
std::string TFBase::GetPatient(std::string_view request) {
  // Apostrophes after the first "NAME" are dropped.
  const std::string text = withoutApostrophesAfterName(request);
  const TRequestFields fields(text, "GetPatient");
  TPatientRequest r = readPatientRequest(fields);
  // Refused before the search, because the date field still holds today's date and would look for
  // the wrong person.
  if (r.birthInvalid) return std::string(kBadBirthDate);
  // A gender that was sent but not understood becomes -1. That is refused further down, after the
  // first search has found nobody.
  const int gender = r.genderGiven ? genderCode(plat::upperRu(plat::trimBlanks(r.gender))) : 0;

  std::string fam, name, pname;
  DivideFIO(r.name, fam, name, pname);
  if (fam.empty()) return std::string(kRefine);
  // The check sees the split and upper-cased parts, the form that would be stored, and it runs
  // before the database is touched.
  GuardStep("GetPatient", [&] { CheckStorablePatientName(fam + " " + name + " " + pname); });

  // Patients of that name, birth date and gender (at most 21 of them).
  using TFound = std::vector<std::pair<std::int32_t, std::string>>;  // id, stored password
  // Used twice: once without a lock for the usual case of a known patient, and again under the
  // lock before a patient is created. A 21st row is enough to know that there are more than 20.
  const auto search = [&](plat::db::Transaction& tr) {
    TFound found;
    plat::db::Statement q(
        tr, "select first 21 id, passwrd from pacient where " + std::string(kSameNameSql) + " order by id");
    bindSameName(q, fam, name, pname, r.birth, gender);
    while (q.fetch()) found.emplace_back(static_cast<std::int32_t>(q.row().asInt(0)), q.row().asText(1));
    q.close();
    return found;
  };
  // The answer for the first patient found: its id, or the refusal when its
  // password is another.
  const auto answerFound = [&](const TFound::value_type& first) {
    const auto& [id, stored] = first;
    if (stored.empty()) return std::to_string(id);
    switch (PatientPassword::Check(stored, r.password)) {
      case PatientPassword::TCheck::Refused: return std::string(kDenied);
      // The password is right, but its stored form is to be renewed, so a fresh hash is written.
      // This opens its own transaction; both calls of answerFound come after the transaction of
      // the search has ended.
      case PatientPassword::TCheck::AcceptedRehash: {
        plat::db::Transaction tr(MainDatabase());
        plat::db::Statement q(tr, "update pacient set passwrd=:h where id=:id");
        q.set("h", PatientPassword::Hash(r.password)).set("id", id);
        q.execute();
        tr.commit();
        break;
      }
      case PatientPassword::TCheck::Accepted: break;
    }
    return std::to_string(id);
  };
  {
    plat::db::Transaction tr(MainDatabase(), true);
    const TFound found = search(tr);
    tr.commit();
    // More than 20 matches are refused. From 2 to 20 the patient with the smallest id is taken, as
    // the search sorts by id.
    if (found.size() > 20) return std::string(kTooMany);
    if (!found.empty()) return answerFound(found.front());
  }

  if (plat::trimBlanks(fam).empty()) return std::string(kNoSurname);
  // Needed for a new patient, which is why it comes after the search: a known one is answered
  // without it, today's date having stood in for the missing one.
  if (!r.birthGiven) return std::string(kNoBirthDate);
  if (gender == -1) return std::string(kNoGender);

  // The zone search and the creation keep every other writer of the patient
  // table waiting, so that two instances asked for one new person at once
  // create one patient: the second finds the first one's.
  std::int32_t chosen = 0;
  bool created = false;
  std::optional<TFound::value_type> meanwhile;
  plat::db::inReservingTransaction(MainDatabase(), {"PACIENT"}, kRegistrationLockSeconds,
                                   [&](plat::db::Transaction& tr) {
                                     // The results are set back at the start, so a repeated run of
                                     // this step would not carry over an id or a flag from an
                                     // earlier one.
                                     chosen = 0;
                                     created = false;
                                     meanwhile.reset();
                                     // Someone else may have registered the person between the
                                     // first search and the lock. The match is just remembered
                                     // here, and its password is checked after this transaction
                                     // has ended.
                                     if (const TFound found = search(tr); !found.empty()) {
                                       meanwhile = found.front();
                                       return;
                                     }
                                     // A request without a zone goes straight to the insert, so an
                                     // empty zone does not overwrite a stored one.
                                     if (!r.zone.empty())
                                       chosen = patientOfZone(tr, fam, name, pname, r.birth, gender, r.zone);
                                     if (chosen) return;
                                     chosen = insertPatient(tr, request, fam, name, pname, gender, r);
                                     created = true;
                                   });
  if (meanwhile) return answerFound(*meanwhile);

  // Another patient of the same name, birth date and gender is reported.
  reportSameNamePatient(MainDatabase(), request, fam, name, pname, r.birth, gender, chosen, created);
  return std::to_string(chosen);
}

bool TFBase::checkStudyExistsByParams(std::int32_t PatientID, std::string_view Domains) {
  // The true lets a study without a domain count for the patient too.
  const Base::TDomainCondition dom = Base::DomainCondition("domains", Domains, true);
  plat::db::Transaction tr(MainDatabase(), true);
  plat::db::Statement q(tr,
                        "select first 1 id from study where pacient_id=:p and (holtertype=0 or holtertype is "
                        "null)" +
                            (dom.sql.empty() ? std::string() : " and " + dom.sql));
  q.set("p", PatientID);
  dom.bind(q);
  const bool exists = q.fetch();
  q.close();
  tr.commit();
  return exists;
}

std::string TFBase::GetPatientIDs(std::string_view request) {
  constexpr std::string_view kSource = "GetPatientIDs";
  BaseLog::SaveToLog(kSource, request);
  TPatientRequest r;
  // Set before the try block, as a request that cannot be read leaves it without
  // readPatientRequest's values. The name is then empty, and the answer is the text asking for a
  // better criterion.
  r.birth = std::floor(plat::now());
  try {
    const TRequestFields fields(request, kSource);
    r = readPatientRequest(fields);
    BaseLog::SaveToLog(kSource, "sFIO " + fields.text("NAME") + " " + redecodeUtf8(fields.text("NAME")));
    if (r.utf8) BaseLog::SaveToLog(kSource, "isUtf8 true ");
  } catch (const std::exception&) {
    // A request that cannot be read leaves a marker and goes on with what
    // it had read.
    plat::IniFile(Path + "/er.ini").writeString("opt", "1", "1");
  }
  if (r.birthInvalid) return std::string(kBadBirthDate);
  const int gender = r.genderGiven ? genderCode(r.gender) : -1;

  // Database failures reach the caller: an error is not "no patient".
  bool large = false;
  {
    plat::db::Transaction tr(MainDatabase(), true);
    // A step of 0 reads the generator without advancing it. Its value serves as a cheap measure of
    // how many studies there are; above 200000 the search takes the second of the two ways below.
    plat::db::Statement q(tr, "select gen_id(gen_study_id, 0) from rdb$database");
    large = q.fetch() && q.row().asInt(0) > 200000;
    q.close();
    tr.commit();
  }
  std::string fam, name, pname;
  DivideFIO(r.name, fam, name, pname);
  BaseLog::SaveToLog(kSource, "fam " + fam + " nam " + name + " pat " + pname + " gend " + std::to_string(gender) +
                                  " bdate " + std::to_string(yearOf(r.birth)));
  if (fam.empty()) return std::string(kRefine);

  // The surname is matched by its beginning, the other two parts anywhere inside the stored text:
  // "Иванов И" finds ИВАНОВА ИРИНА and also ИВАНОВА НИНА.
  std::string where = "p.fam starting with :fam";
  if (!name.empty()) where += " and position(:name in p.name)>0";
  if (!pname.empty()) where += " and position(:pname in p.pname)>0";
  if (gender != -1) where += " and p.gender=:gender";
  // A birth date in the current year, which includes the default of today, sets no condition on
  // the date.
  const bool byBirth = yearOf(r.birth) != yearOf(plat::now());
  if (byBirth) where += " and p.birth_date>:bfrom and p.birth_date<:bto";
  const auto bindName = [&](plat::db::Statement& q) {
    q.set("fam", fam);
    if (!name.empty()) q.set("name", name);
    if (!pname.empty()) q.set("pname", pname);
    if (gender != -1) q.set("gender", gender);
    if (byBirth) {
      // Both bounds are exclusive: 10.06.1970 finds birth dates from 11.06.1969 to 09.06.1971, so
      // a date known to the year alone still leads to the patient.
      q.setDateOfDays("bfrom", r.birth - 365);
      q.setDateOfDays("bto", r.birth + 365);
    }
  };

  struct TFound {
    std::int32_t id;
    std::string fam, name, pname, address;
    plat::TDateTime birth;
    std::int64_t gender;
  };
  std::vector<TFound> rows;
  const auto read = [](const plat::db::Row& row) {
    // Reads by column name, so both selects below have to supply these seven columns.
    return TFound{static_cast<std::int32_t>(row.asInt("id")),
                  row.asText("fam"),
                  row.asText("name"),
                  row.asText("pname"),
                  row.asText("address"),
                  row.asDays("birth_date"),
                  row.asInt("gender")};
  };
  std::string sql;
  if (!large) {
    Base::TDomainCondition dom;
    if (Base::ServerSettings.UseDomainsSearch) dom = Base::DomainCondition("s.domains", r.domains, true);
    else BaseLog::SaveToLog(kSource, "UseDomainsSearch false");
    // In the smaller database one statement does it all. The "exists" asks for at least one
    // resting study and, unlike a join, lists a patient with several studies once.
    sql = "select p.id, p.fam, p.name, p.pname, p.birth_date, p.gender, p.address from pacient p where " + where +
          " and exists (select 1 from study s where s.pacient_id=p.id and (s.holtertype=0 or s.holtertype is null)" +
          (dom.sql.empty() ? std::string() : " and " + dom.sql) + ") order by p.fam, p.name, p.pname, p.id";
    BaseLog::SaveToLog(kSource, "SelectSQL " + sql);
    plat::db::Transaction tr(MainDatabase(), true);
    plat::db::Statement q(tr, sql);
    bindName(q);
    dom.bind(q);
    while (rows.size() <= 20 && q.fetch()) rows.push_back(read(q.row()));
    // The loop above ends at 21 rows even if more are waiting, as that is enough to answer that
    // there are too many.
    q.close();
    tr.commit();
  } else {
    // In the large database the patients are picked by name first, and the studies are then
    // checked for these candidates alone. The limit of 101 shows whether there are more than 100.
    sql = "select first 101 p.id, p.fam, p.name, p.pname, p.birth_date, p.gender, p.address from pacient p where " +
          where + " order by p.fam, p.name, p.pname, p.id desc";
    BaseLog::SaveToLog(kSource, "SelectSQL " + sql);
    std::vector<TFound> candidates;
    {
      plat::db::Transaction tr(MainDatabase(), true);
      plat::db::Statement q(tr, sql);
      bindName(q);
      while (q.fetch()) candidates.push_back(read(q.row()));
      q.close();
      tr.commit();
    }
    // Refused by the number of candidates, even if just a few of them have a study, so that at
    // most 100 checks follow.
    if (candidates.size() > 100) return std::string(kTooMany);
    for (TFound& c : candidates)
      if (checkStudyExistsByParams(c.id, r.domains)) rows.push_back(std::move(c));
  }
  std::string answer;
  // When nobody was found neither branch runs, and the answer stays the empty text.
  if (rows.size() > 20) {
    answer = kTooMany;
  } else if (!rows.empty()) {
    TListDocument doc(kReplyEncoding);
    xmlNode* objects = TListDocument::add(doc.root(), "Objects", "");
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const TFound& f = rows[i];
      // Numbered from O1 in the order of the select, by surname, first name and patronymic.
      xmlNode* o = TListDocument::add(objects, "O" + std::to_string(i + 1), "");
      TListDocument::add(o, "ID", std::to_string(f.id));
      TListDocument::add(o, "Name", f.fam + " " + f.name + " " + f.pname);
      TListDocument::add(o, "BirthDate", plat::dateToStr(f.birth));
      TListDocument::add(o, "Gender", f.gender == 1 ? "М" : "Ж");
      TListDocument::add(o, "Address", f.address);
    }
    answer = doc.text();
    plat::writeFileAtomic(plat::programFolder() + "str.xml", answer);
  }
  BaseLog::SaveToLog(kSource, "Result " + answer + " " + std::to_string(plat::charCount(answer)));
  return answer;
}

} // namespace q12
