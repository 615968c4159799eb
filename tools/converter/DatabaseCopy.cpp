// Operations 6 ("Объединение архивов") and 20 (the copy from a 12.35x into a
// 12.4xx database), and the command line "-COPY": the studies of a source
// database with their patients, ECG rows and attached files into a target
// database. The source is only read; a study the target holds already is
// recognised and skipped, so a repeated run adds no second copy.
#include "platform/Path.h"
#include "platform/Text.h"
#include "tools/converter/CopySteps.h"
#include "tools/converter/Launcher.h"

namespace q12::conv {

namespace {

const char* const kNoDatabase = "База данных в указанном каталоге не существует";

// State of one copy run. It refers to the session and both databases without owning them, so they
// must outlive it. The callers fill the first members by position, which fixes their order.
struct CopyRun {
  Session& s;
  Database& source;
  Database& target;
  CopySettings settings;
  bool versionCopy = false;   // operation 20: consultant and nurse, the target's type column
  bool commandLine = false;   // "-COPY"
  std::string targetTypeColumn = "TYPE";
  std::int64_t copied = 0, skipped = 0;

  // With the setting off, the study gets the fixed id 1 and neither database is asked.
  std::int64_t reference(bool on, std::string_view table, const Value& id, std::string_view procedure) {
    if (!on) return 1;
    return TranslateReference(source, target, table, id, procedure);
  }

  // Builds the study's parameters, inserts it and then copies its ECG rows. It makes no duplicate
  // test of its own; study() has to do that beforehand.
  void copyStudy(const Row& st, std::int64_t patient) {
    const auto v = [&](std::string_view c) { return st.value(st.index(c)); };
    // The command line runs with default settings, so this flag switches on area, doctor,
    // institution and decision regardless of them.
    const bool all = commandLine;
    // CallInsert binds by name, so the order of this list is free. The column ADD goes to the
    // input ADD1. A switched-off institution becomes an empty text, a switched-off decision
    // becomes NULL.
    Params p = {{"PACIENT_ID", Int(patient)},
                {"INPUTDATETIME", v("inputdatetime")},
                {"CASEHISTORYNUM", v("casehistorynum")},
                {"KONS", v("kons")},
                {"ADS", v("ads")},
                {"ADD1", v("ADD")},
                {"APMFLAG", v("apmflag")},
                {"VES", v("ves")},
                {"ROST", v("rost")},
                {"DNI", v("dni")},
                {"CITO", v("cito")},
                {"AREA_ID", Int(reference(all || settings.Area, "area", v("area_id"), "GET_AREA_ID"))},
                {"DOCTOR_ID", Int(reference(all || settings.Doctor, "doctor", v("doctor_id"), "GET_DOCTOR_ID"))},
                {"INSTITUTION", all || settings.Institution ? v("institution") : Text("")},
                {"COMMENT", v("comment")},
                {"DECISION", all || settings.Decision ? v("decision") : Value()},
                {"MEDIK", v("medik")},
                {"KD", Blob(TranslateDiagnoses(source, target, st.asBytes("kd")))},
                {"ZAKL", v("zakl")}};
    // The command line supplies neither SEND nor OTDEL_ID. In the operations a switched-off
    // department is still looked up in the target, under an empty name, unlike area and doctor
    // with their fixed id.
    if (!commandLine) {
      p.emplace_back("SEND", v("send"));
      p.emplace_back("OTDEL_ID",
                     Int(settings.Otdel ? TranslateReference(source, target, "otdel", v("otdel_id"), "GET_OTDEL_ID")
                                        : LookupId(target, "GET_OTDEL_ID", "")));
    }
    if (versionCopy) {
      p.emplace_back("CONSULTANT_ID",
                     Int(settings.Consultant
                             ? TranslateReference(source, target, "consultant", v("consultant_id"), "GET_CONSULTANT_ID")
                             : LookupId(target, "GET_CONSULTANT_ID", "")));
      p.emplace_back("MEDSISTER_ID", Int(settings.Medsister ? TranslateReference(source, target, "medsister",
                                                                                 v("medsister_id"), "GET_MEDSISTER_ID")
                                                            : LookupId(target, "GET_MEDSISTER_ID", "")));
    }
    // The new study id is needed before any ECG row can be written.
    const std::int64_t study = CallInsert(target, "INSSTUDY", p);
    CopyEcgs(source, target, st.asInt("id"), study);
    ++copied;
  }

  // PatientValues delivers address and work place in any case, so a switched-off setting
  // overwrites them here with an empty text. Returns the new patient's id.
  std::int64_t addPatient(const Row& pr) {
    Params p = PatientValues(pr);
    for (auto& [name, value] : p) {
      if (name == "ADDRESS" && !commandLine && !settings.Address) value = Text("");
      if (name == "WORK_PLACE" && !commandLine && !settings.WorkPlace) value = Text("");
    }
    // "-COPY" gives no card; the operations the card when its setting is on.
    if (!commandLine) p.emplace_back("CARD", settings.Card ? pr.value(pr.index("card")) : Text(""));
    return CallInsert(target, "INSPACIENT", p);
  }

  // Handles one source study from patient to ECG rows. The patient comes first, because both the
  // duplicate test and the insert need the target patient's id.
  void study(const Row& st) {
    const auto patientRow =
        selectFirst(source, "select * from pacient where id = :id", {{"id", st.value(st.index("pacient_id"))}});
    // A study without its patient row ends the whole run with an exception. Studies copied before
    // it stay in the target, as each statement has been committed separately.
    if (!patientRow) throw std::runtime_error("Исследование № " + st.asText("id") + ": нет пациента");
    std::int64_t patient = FindPatient(target, *patientRow);
    if (patient > 0) {
      // A found patient takes the source card, but never loses one to an empty card.
      const std::string card = plat::trimDelphi(patientRow->asText("card"));
      // This happens before the duplicate test, so the card is updated even when the study itself
      // is then skipped.
      if (!commandLine && !card.empty())
        plat::db::execute(target, "update pacient set card = :card where id = :id",
                          {{"card", patientRow->value(patientRow->index("card"))}, {"id", Int(patient)}});
      // Tested only for a patient the target already had; one just added has no studies to compare
      // with.
      if (DuplicateStudy(source, target, st.asInt("id"), patient, st.value(st.index("inputdatetime")),
                         targetTypeColumn)) {
        ++skipped;
        return;
      }
    } else {
      patient = addPatient(*patientRow);
    }
    copyStudy(st, patient);
  }

  // The condition is appended directly to the table name, so it must be empty or begin with a
  // space, and its placeholders must match the given range. The complete list of studies is read
  // before the first one is copied.
  void run(const std::string& where, const Params& range) {
    const auto studies = selectAll(source, "select * from study" + where, range);
    s.ui.progressMax(static_cast<std::int64_t>(studies.size()));
    std::int64_t position = 0;
    for (const Row& st : studies) {
      study(st);
      s.ui.caption(std::to_string(position + 1) + " из " + std::to_string(studies.size()));
      s.ui.progress(++position);
    }
    s.ui.message("Скопировано исследований: " + std::to_string(copied) +
                 ", уже были в базе: " + std::to_string(skipped));
  }
};

// Turns a failed connection into an empty result, so that the caller can stop with a message
// instead of an exception.
std::optional<Database> Open(Session& s, const std::string& file) {
  try {
    return ConnectDatabase(s, file);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

} // namespace

int CopyDatabases(Session& s, const OperationInput& in, bool versionCopy) {
  CopySettings settings = ReadCopySettings(s);
  // The settings count for the version copy only; the archive merge always works with the
  // defaults.
  if (!versionCopy) settings = CopySettings{};
  std::string where;
  Params range;
  if (!in.allEcg) {
    // Without an end date the copy runs to the end of the current day, so studies dated later are
    // left out. The order of the two dates is checked only when both are given.
    const plat::TDateTime till = in.tillDate.value_or(plat::now());
    if (in.tillDate && in.fromDate && *in.fromDate > *in.tillDate)
      return Stop(s, "Начальная дата не должна быть больше конечной");
    where = " where inputdatetime < :till";
    // The time of day is cut off and one day added, and the comparison is "less than", so the
    // whole last day is included: 45000.6 becomes 45001.0.
    range.emplace_back("till", Stamp(static_cast<double>(static_cast<long long>(till)) + 1));
    if (in.fromDate) {
      where += " and inputdatetime >= :from";
      // Cut down to midnight, so the first day counts from its beginning: 45000.6 becomes 45000.0.
      range.emplace_back("from", Stamp(static_cast<double>(static_cast<long long>(*in.fromDate))));
    }
  }
  // The source is opened before the target is touched, so a wrong source path does not leave a
  // newly created target behind.
  auto source = Open(s, DatabaseFile(in.fromArch));
  if (!source) return Stop(s, kNoDatabase);
  const std::string targetFile = DatabaseFile(in.toArch);
  // A local target that does not exist is created from the template. For a path that is not local
  // no file is created, and opening it decides.
  if (IsLocalDatabasePath(in.toArch) && !LocalFileExists(targetFile)) CopyDatabaseTemplate(TemplateFile(s), targetFile);
  auto target = Open(s, targetFile);
  if (!target) return Stop(s, kNoDatabase);
  CopyRun run{s, *source, *target, settings, versionCopy};
  // Only the version copy asks the target for its column name; otherwise "TYPE" stays in force.
  if (versionCopy) run.targetTypeColumn = EcgTypeColumn(*target);
  run.run(where, range);
  return 0;
}

// Takes complete file names, trimmed but not passed through DatabaseFile as in CopyDatabases.
// Every study is copied, without a date range.
int CopyDatabasesCommandLine(Session& s, const std::string& sourceFile, const std::string& targetFile) {
  const std::string src = plat::trimDelphi(sourceFile), dst = plat::trimDelphi(targetFile);
  auto source = Open(s, src);
  if (!source) return Stop(s, kNoDatabase);
  if (IsLocalDatabasePath(dst) && !LocalFileExists(dst)) CopyDatabaseTemplate(TemplateFile(s), plat::nativePath(dst));
  auto target = Open(s, dst);
  if (!target) return Stop(s, kNoDatabase);
  CopyRun run{s, *source, *target, CopySettings{}};
  // Must be set before run(), since copyStudy and addPatient read it for each study.
  run.commandLine = true;
  run.run("", {});
  return 0;
}

} // namespace q12::conv
