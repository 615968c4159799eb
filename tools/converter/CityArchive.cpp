// Operation 18: the studies of one sending of a workstation database into
// the city archive, a second database whose folder is key Address of section
// Common of dtafb/ecg.ini beside the program. A study found in the archive
// already is replaced, skipped or ends the run as the duplicate answer says;
// every inserted study adds one statistics row. A study that fails is
// counted and reported, and the run goes on with the next one.
#include "platform/IniFile.h"
#include "platform/Path.h"
#include "tools/converter/CopySteps.h"
#include "tools/converter/Operations.h"

namespace q12::conv {

namespace {

// Shown in two cases: the source database cannot be opened, or the settings hold no archive
// address. An address that is set but cannot be opened gets the other text, "нет соединения".
const char* const kNoDatabase = "База данных в указанном каталоге не существует";

// Turns a connection failure that arrives as a std::exception into an empty result, so that each
// caller picks its own message or return code. The exception's text is dropped here.
std::optional<Database> Open(Session& s, const std::string& file) {
  try {
    return ConnectDatabase(s, file);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// State of one run over the studies of a sending. The session and both connections are borrowed
// and must outlive this object; replaceAll is the only value of its own that it carries from one
// study to the next.
struct ArchiveRun {
  Session& s;
  Database& source;
  Database& archive;
  bool replaceAll = false;

  // The study values of the insert and of the replacement.
  Params studyValues(const Row& st, std::int64_t patient, std::int64_t area, std::int64_t doctor) {
    const auto v = [&](std::string_view c) { return st.value(st.index(c)); };
    // The patient, area and doctor arrive as ids of the archive, because the ids in the source row
    // belong to another database. KD is the only study column converted on the way; the others are
    // handed on as read.
    return {{"PACIENT_ID", Int(patient)},
            {"INPUTDATETIME", v("inputdatetime")},
            {"CASEHISTORYNUM", v("casehistorynum")},
            {"KONS", v("kons")},
            {"ADS", v("ads")},
            {"ADD1", v("ADD")},
            {"APMFLAG", v("apmflag")},
            {"HEARTPACEMAKERTYPE", v("heartpacemakertype")},
            {"SINCFLAG", v("sincflag")},
            {"AREA_ID", Int(area)},
            {"DOCTOR_ID", Int(doctor)},
            {"VES", v("ves")},
            {"ROST", v("rost")},
            {"DNI", v("dni")},
            {"INSTITUTION", v("institution")},
            {"COMMENT", v("comment")},
            {"CITO", v("cito")},
            {"DECISION", v("decision")},
            {"MEDIK", v("medik")},
            {"KD", Blob(TranslateDiagnoses(source, archive, st.asBytes("kd")))},
            {"ZAKL", v("zakl")}};
  }

  // Overwrites the study row under its existing archive id. Only the columns in the statement
  // change: unlike insert(), this writes no department, consultant or nurse, copies no ECGs and
  // adds no statistics row.
  void replace(const Row& st, std::int64_t patient, std::int64_t id) {
    const std::int64_t area = TranslateReference(source, archive, "area", st.value(st.index("area_id")), "GET_AREA_ID");
    const std::int64_t doctor =
        TranslateReference(source, archive, "doctor", st.value(st.index("doctor_id")), "GET_DOCTOR_ID");
    Params p = studyValues(st, patient, area, doctor);
    // The shared list names this value ADD1, as INSSTUDY takes it, while the statement below binds
    // it as :ADD_. The column itself is quoted there because ADD is a reserved word in SQL.
    for (auto& [name, value] : p)
      if (name == "ADD1") name = "ADD_";
    p.emplace_back("ID", Int(id));
    plat::db::execute(
        archive,
        "update study set pacient_id = :PACIENT_ID, inputdatetime = :INPUTDATETIME, casehistorynum = :CASEHISTORYNUM, "
        "kons = :KONS, ads = :ADS, \"ADD\" = :ADD_, apmflag = :APMFLAG, heartpacemakertype = :HEARTPACEMAKERTYPE, "
        "sincflag = :SINCFLAG, area_id = :AREA_ID, doctor_id = :DOCTOR_ID, ves = :VES, rost = :ROST, dni = :DNI, "
        "institution = :INSTITUTION, comment = :COMMENT, cito = :CITO, decision = :DECISION, medik = :MEDIK, "
        "kd = :KD, zakl = :ZAKL where id = :ID",
        p);
  }

  // The order of steps matters: the references come first because the row needs their archive ids,
  // then the row, whose new id CopyEcgs needs. An exception skips whatever is left, so a study
  // whose ECG copy throws gets no statistics row.
  void insert(const Row& st, const Row& patientRow, std::int64_t patient) {
    const std::int64_t area = TranslateReference(source, archive, "area", st.value(st.index("area_id")), "GET_AREA_ID");
    const std::int64_t doctor =
        TranslateReference(source, archive, "doctor", st.value(st.index("doctor_id")), "GET_DOCTOR_ID");
    Params p = studyValues(st, patient, area, doctor);
    // Department, consultant and nurse: the archive's empty-named entries.
    p.emplace_back("OTDEL_ID", Int(LookupId(archive, "GET_OTDEL_ID", "")));
    p.emplace_back("CONSULTANT_ID", Int(LookupId(archive, "GET_CONSULTANT_ID", "")));
    p.emplace_back("MEDSISTER_ID", Int(LookupId(archive, "GET_MEDSISTER_ID", "")));
    const std::int64_t study = CallInsert(archive, "INSSTUDY", p);
    // The two ids belong to different databases: the first is the study's id in the source, the
    // second the one INSSTUDY has just given.
    CopyEcgs(source, archive, st.asInt("id"), study);
    // The statistics row follows the study it counts.
    const plat::TDateTime time = st.asDays("inputdatetime");
    const auto birth = patientRow.asDate("birth_date");
    // ExamDate is a whole day number, as the cast drops the time of day: 45292.75 is stored as
    // 45292. A study without a date leaves both ExamDate and YearOf NULL, and a patient without a
    // birth date leaves BirthYear NULL.
    plat::db::execute(
        archive,
        "insert into Statistic (ExamDate,BirthYear,Gender,AreaCode,DoctorCode,ResultCodes,YearOf,Institution) "
        "values (:ExamDate,:BirthYear,:Gender,:AreaCode,:DoctorCode,:ResultCodes,:YearOf,:Institution)",
        {{"ExamDate", st.isNull("inputdatetime") ? Value() : Int(static_cast<std::int64_t>(time))},
         {"BirthYear", birth ? Int(birth->year) : Value()},
         {"Gender", patientRow.value(patientRow.index("gender"))},
         {"AreaCode", Int(area)},
         {"DoctorCode", Int(doctor)},
         {"ResultCodes", st.value(st.index("zakl"))},
         {"YearOf", st.isNull("inputdatetime") ? Value() : Int(plat::decodeDateTime(time).year)},
         {"Institution", st.value(st.index("institution"))}});
  }

  // Creates the patient in the archive and returns the new id, which insert() then puts into the
  // study. KD is not taken from the source row here: it starts as ten zero bytes.
  std::int64_t addPatient(const Row& pr) {
    Params p = PatientValues(pr);
    p.emplace_back("KD", Blob(Bytes(10, 0)));
    return CallInsert(archive, "INSPACIENT", p);
  }

  // One study; false when the user's answer ends the run.
  bool study(const Row& st) {
    const auto patientRow =
        selectFirst(source, "select * from pacient where id = :id", {{"id", st.value(st.index("pacient_id"))}});
    // The exception leaves study() before anything is written; the loop in CopyToCityArchive
    // counts it as one failed study.
    if (!patientRow) throw std::runtime_error("нет пациента");
    // A result above 0 is the patient's id in the archive. Otherwise the patient is added first,
    // and the duplicate check is left out because a patient just created has no studies yet.
    const std::int64_t patient = FindPatient(archive, *patientRow);
    if (patient > 0) {
      const auto same =
          DuplicateStudy(source, archive, st.asInt("id"), patient, st.value(st.index("inputdatetime")), "TYPE");
      if (!same) {
        insert(st, *patientRow, patient);
      } else {
        // Once replaceAll is set, the configured answer is no longer consulted and no message is
        // shown for later duplicates.
        DuplicateAction a = replaceAll ? DuplicateAction::ReplaceAll : s.ui.duplicateAnswer;
        if (!replaceAll) {
          const auto birth = patientRow->asDate("birth_date");
          s.ui.message(" Исследование: " + patientRow->asText("fam") + " " + patientRow->asText("name") + " " +
                       patientRow->asText("pname") + " Дата: " + plat::dateToStr(st.asDays("inputdatetime")) +
                       " Г. р. " + (birth ? std::to_string(birth->year) : std::string()) + " ");
          // The text is picked by the numeric value of the answer, so the order here must follow
          // that of the DuplicateAction values.
          static const char* const answers[] = {"Заменить", "Заменить все", "Пропустить", "Прервать"};
          s.ui.message(std::string("  ") + answers[static_cast<int>(a)] + " (--duplicates)");
        }
        // Abort leaves before LastRecord is touched, whereas a skipped study is still recorded
        // below. If studies 7 and 8 went through and 9 is answered with Abort, LastID stays 8.
        if (a == DuplicateAction::Abort) return false;
        if (a == DuplicateAction::ReplaceAll) replaceAll = true;
        if (a != DuplicateAction::Skip) replace(st, patient, *same);
      }
    } else {
      insert(st, *patientRow, addPatient(*patientRow));
    }
    // The single row of LastRecord (made when the table has none).
    if (plat::db::execute(source, "update LastRecord set LastID = :id", {{"id", Int(st.asInt("id"))}}) == 0)
      plat::db::execute(source, "insert into LastRecord (LastID) values (:id)", {{"id", Int(st.asInt("id"))}});
    return true;
  }
};

std::string SettingsFile(const Session& s) { return plat::resolveCase(s.programFolder + "dtafb/ecg.ini").string(); }

} // namespace

// Grouping yields each sending number once. The position in this list, counted from 1, is what the
// operation's input refers to, not the sending number itself.
std::vector<std::int64_t> SendingList(Session& s, const std::string& folder) {
  auto source = Open(s, DatabaseFile(folder));
  if (!source) {
    s.ui.message(kNoDatabase);
    return {};
  }
  std::vector<std::int64_t> out;
  for (const Row& r : selectAll(*source, "select sendingn from study group by sendingn"))
    out.push_back(r.asInt(std::size_t{0}));
  return out;
}

int CopyToCityArchive(Session& s, const OperationInput& in) {
  const auto sendings = SendingList(s, in.fromArch);
  auto source = Open(s, DatabaseFile(in.fromArch));
  if (!source) return 1;  // the list filling has said so
  const plat::IniFile ini(SettingsFile(s));
  const std::string address = ini.readString("Common", "Address", "");
  if (address.empty()) return Stop(s, kNoDatabase);
  auto archive = Open(s, DatabaseFile(address));
  if (!archive) return Stop(s, "нет соединения");
  // Without a choice the last entry is taken: with three sendings entry is 3 and index 2 is read.
  // An empty list makes the default 0, which the range check below rejects.
  const int entry = in.sending.value_or(static_cast<int>(sendings.size()));
  if (entry < 1 || entry > static_cast<int>(sendings.size()))
    return Stop(s, "Не выбран номер посылки (в списке " + std::to_string(sendings.size()) + ")");
  const auto studies = selectAll(*source, "select * from study where sendingN = :n",
                                 {{"n", Int(sendings[static_cast<std::size_t>(entry - 1)])}});
  s.ui.caption("Копирование в городской архив");
  s.ui.progressMax(static_cast<std::int64_t>(studies.size()));
  ArchiveRun run{s, *source, *archive};
  std::int64_t position = 0, failed = 0;
  // The try block sits inside the loop so that an exception costs one study only. Ending the run
  // by Abort is no failure in itself: the result is still 0 if no earlier study failed.
  for (const Row& st : studies) {
    try {
      if (!run.study(st)) break;
    } catch (const std::exception& e) {
      ++failed;
      s.ui.error("исследование № " + st.asText("id") + ": " + e.what());
    }
    // Reached after a failed study too, so progress counts studies handled, not studies copied.
    s.ui.caption(std::to_string(position + 1) + " из " + std::to_string(studies.size()));
    s.ui.progress(++position);
  }
  if (failed > 0) return Stop(s, "Не скопировано исследований с ошибками: " + std::to_string(failed));
  return 0;
}

} // namespace q12::conv
