// Operation 15: every patient's later duplicates (the same surname, name,
// patronymic, gender and birth date, compared exactly with NULL matching
// NULL) lose their studies to the earliest of them and are deleted; each
// step is logged in PatientUnited.txt.
#include "tools/converter/LogFile.h"
#include "tools/converter/Operations.h"

namespace q12::conv {

namespace {

// A NULL date gives an empty text, so the log line simply lacks it.
std::string DateText(const Row& r, std::string_view column) {
  return r.isNull(column) ? std::string() : plat::formatDateTime("dd.mm.yyyy", r.asDays(column));
}

std::string DateTimeText(const Row& r, std::string_view column) {
  return r.isNull(column) ? std::string() : plat::formatDateTime("dd.mm.yyyy hh:nn:ss", r.asDays(column));
}

} // namespace

// Walks the ids upwards, so the first member of a group to be met is the one with the lowest id,
// and it is kept.
int MergePatients(Session& s, const OperationInput& in) {
  const std::string file = DatabaseFile(in.toArch);
  if (IsLocalDatabasePath(in.toArch) && !LocalFileExists(file)) return Stop(s, "Укажите путь к корректируемой базе!");
  Database db = ConnectDatabase(s, file);
  const auto max = selectFirst(db, "select max(id) from pacient");
  const std::int64_t m = max ? max->asInt(std::size_t{0}) : 0;
  // Created only after the connection stands, so a failed connection leaves the log of an earlier
  // run untouched.
  LogFile log(s.currentFolder / "PatientUnited.txt");
  int group = 1;
  s.ui.progressMax(m);
  for (std::int64_t t = 1; t <= m; ++t) {
    s.ui.caption("Объединение одинаковых пациентов " + std::to_string(t) + " из " + std::to_string(m));
    s.ui.progress(t);
    const auto kept = selectFirst(
        db, "select id, fam, name, pname, birth_date, gender, zone from pacient where id = :t", {{"t", Int(t)}});
    // Skips gaps in the numbering as well as duplicates deleted earlier in this loop.
    if (!kept) continue;
    // Hands over the raw column value, so a NULL stays NULL for the "is not distinct from"
    // comparisons.
    const auto v = [&](std::string_view c) { return kept->value(kept->index(c)); };
    // Only higher ids are searched. With equal patients 3, 7 and 9, pass 3 removes 7 and 9, and
    // passes 7 and 9 then find no row.
    const auto duplicates =
        selectAll(db,
                  "select id, zone from pacient where id > :t and fam is not distinct from :fam and "
                  "name is not distinct from :name and pname is not distinct from :pname and gender is "
                  "not distinct from :gender and birth_date is not distinct from :birth",
                  {{"t", Int(t)},
                   {"fam", v("fam")},
                   {"name", v("name")},
                   {"pname", v("pname")},
                   {"gender", v("gender")},
                   {"birth", v("birth_date")}});
    if (duplicates.empty()) continue;
    // One text serves the whole group, since these fields are equal in all its members. A NULL
    // gender is logged as Ж.
    const std::string values = kept->asText("fam") + " " + kept->asText("name") + " " + kept->asText("pname") + " " +
                               DateText(*kept, "birth_date") +
                               (!kept->isNull("gender") && kept->asInt("gender") == 1 ? " М" : " Ж");
    // Logs the patient's studies and returns their ids; for the kept patient only the logging
    // matters.
    const auto studyLines = [&](std::int64_t patient) {
      std::vector<std::int64_t> ids;
      for (const Row& st :
           selectAll(db, "select id, inputdatetime from study where pacient_id = :p", {{"p", Int(patient)}})) {
        ids.push_back(st.asInt("id"));
        log.line("№ " + st.asText("id") + " " + std::to_string(patient) + " Дата " + DateTimeText(st, "inputdatetime"));
      }
      return ids;
    };
    log.line("Совпадение № " + std::to_string(group++));
    log.line(std::to_string(t) + " " + values + "  " + kept->asText("zone"));
    studyLines(t);
    for (const Row& d : duplicates) {
      const std::int64_t id = d.asInt("id");
      log.line(std::to_string(id) + " " + values + "  " + d.asText("zone"));
      // Must run before the update, because afterwards no study is found under the old patient id.
      const auto moved = studyLines(id);
      plat::db::execute(db, "update study set pacient_id = :t where pacient_id = :d", {{"t", Int(t)}, {"d", Int(id)}});
      std::string list;
      for (auto m2 : moved) list += std::to_string(m2) + " ";
      log.line("Изменение у исследований с номерами " + list + " идентификатора пациента c " + std::to_string(id) +
               " на " + std::to_string(t));
      // Comes after the update, so that the studies already belong to the kept patient when the
      // duplicate goes.
      plat::db::execute(db, "delete from pacient where id = :d", {{"d", Int(id)}});
      log.line(" Удаление пациента c номером " + std::to_string(id));
    }
    log.line("");
    log.line("");
  }
  log.close();
  s.ui.message("Редактирование завершено!");
  return 0;
}

} // namespace q12::conv
