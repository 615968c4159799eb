// Operations 16 and 17: the source studies that carry the id of their
// server copy (IDSERV) against that copy: one line per differing pair in
// Compare.txt; operation 17 also corrects the server (a more precise birth
// date, or the study moved to the patient that matches the source data),
// and logs every correction it makes.
#include "platform/Text.h"
#include "tools/converter/CopySteps.h"
#include "tools/converter/LogFile.h"
#include "tools/converter/Operations.h"

namespace q12::conv {

namespace {

const char* const kNoDatabase = "База данных в указанном каталоге не существует";

// The masks follow the Delphi style, in which mm is the month and nn the minutes.
std::string DateTimeText(plat::TDateTime t) { return plat::formatDateTime("dd.mm.yyyy hh:nn:ss", t); }
std::string DateText(plat::TDateTime t) { return plat::formatDateTime("dd.mm.yyyy", t); }
int YearOf(plat::TDateTime t) { return plat::decodeDateTime(t).year; }
// A birth date of 1 January is treated here as a date of which only the year is known;
// CompareDatabases sets ONLY_BIRTH_YEAR from it and does not copy such a date over the server's.
bool IsJanuaryFirst(plat::TDateTime t) {
  const auto p = plat::decodeDateTime(t);
  return p.month == 1 && p.day == 1;
}
// The server text begins with the source text (an empty source never does).
bool BeginsWith(const std::string& source, const std::string& server) {
  // When the server text is shorter, compare sees only what there is and reports a difference. So
  // source "Iv" fits server "Ivan", but source "Ivan" does not fit server "Iv"; equal non-empty
  // texts fit.
  return !source.empty() && server.compare(0, source.size(), source) == 0;
}

// One study with its patient, held twice: the typed fields serve comparison and log text, while
// the Value fields keep the data as read, so that a NULL can be searched for or written back as
// NULL.
struct Pair {
  plat::TDateTime time, birth;
  std::string fam, name, pname, card;
  std::int64_t gender;
  Value birthValue, famValue, nameValue, pnameValue, genderValue, cardValue;
};

// Works for both the source and the server row, so both selects must deliver these columns under
// the same names. The braces fill Pair by position and have to follow the order of its fields.
Pair Read(const Row& r) {
  const auto v = [&](std::string_view c) { return r.value(r.index(c)); };
  return {r.asDays("inputdatetime"),
          r.asDays("birth_date"),
          r.asText("fam"),
          r.asText("name"),
          r.asText("pname"),
          r.asText("card"),
          r.asInt("gender"),
          v("birth_date"),
          v("fam"),
          v("name"),
          v("pname"),
          v("gender"),
          v("card")};
}

} // namespace

// Walks through the source studies linked to a server study, marks the differing fields, sorts the
// difference into one of three cases, logs it and, with correct set, repairs the server. The
// source is only read. Each server row is fetched inside the loop, so a later study of the same
// patient is compared with the data as already corrected.
int CompareDatabases(Session& s, const OperationInput& in, bool correct) {
  LogFile log(s.currentFolder / "Compare.txt");
  if (plat::trimDelphi(in.fromArch).empty()) return Stop(s, "Укажите исходную базу (на регистрирующем месте)");
  // Held as optionals so that the connections can be opened inside the try blocks and closed by
  // hand before the final message.
  std::optional<Database> source, server;
  try {
    source.emplace(ConnectDatabase(s, DatabaseFile(in.fromArch)));
  } catch (const std::exception&) {
    return Stop(s, kNoDatabase);
  }
  if (plat::trimDelphi(in.toArch).empty()) return Stop(s, "Укажите базу на сервере");
  try {
    server.emplace(ConnectDatabase(s, DatabaseFile(in.toArch)));
  } catch (const std::exception&) {
    return Stop(s, kNoDatabase);
  }
  // Progress is measured in study ids, not in the number of studies. With a highest id of 5000,
  // study 1200 shows as 1200 of 5000 even if few studies are linked.
  const auto max = selectFirst(*source, "select max(id) from study");
  const std::int64_t m = max ? max->asInt(std::size_t{0}) : 0;
  s.ui.caption(correct ? "Сравнение баз с корректировкой" : "Сравнение баз");
  s.ui.progressMax(m);
  const auto studies =
      selectAll(*source,
                "select s.id, s.idserv, s.inputdatetime, p.birth_date, p.fam, p.name, p.pname, p.gender, "
                "p.card from study s join pacient p on p.id = s.pacient_id where s.idserv > 0 order by s.id");
  for (const Row& srcRow : studies) {
    const std::int64_t t = srcRow.asInt("id"), idserv = srcRow.asInt("idserv");
    const auto srvRow =
        selectFirst(*server,
                    "select s.pacient_id, p.zone, s.inputdatetime, p.birth_date, p.fam, p.name, p.pname, "
                    "p.gender, p.card from study s join pacient p on p.id = s.pacient_id where s.id = :id",
                    {{"id", Int(idserv)}});
    // A link to a study that the server does not have is passed over without a log line; only the
    // progress display moves on.
    if (srvRow) {
      const Pair a = Read(srcRow), b = Read(*srvRow);
      const bool markTime = a.time != b.time, markBirth = a.birth != b.birth, markFam = a.fam != b.fam,
                 markName = a.name != b.name, markPname = a.pname != b.pname, markGender = a.gender != b.gender,
                 markCard = a.card != b.card;
      std::string segments;
      // Adds one labelled piece per marked field, the source value before the server value. An
      // empty result therefore means that no compared field differs.
      const auto seg = [&](bool mark, const char* label, const std::string& x, const std::string& y) {
        if (mark) segments += std::string(label) + x + " " + y + " ";
      };
      seg(markTime, " Время исследования ", DateTimeText(a.time), DateTimeText(b.time));
      seg(markBirth, " Дата рождения ", DateText(a.birth), DateText(b.birth));
      seg(markFam, " Фамилия ", a.fam, b.fam);
      seg(markName, " Имя ", a.name, b.name);
      seg(markPname, " Отчество ", a.pname, b.pname);
      seg(markGender, " Пол ", std::to_string(a.gender), std::to_string(b.gender));
      seg(markCard, " Карта ", a.card, b.card);

      const bool sameYear = YearOf(a.birth) == YearOf(b.birth);
      // A differing first name is still acceptable when the source holds just its beginning, for
      // example an initial against the full name. The same goes for the patronymic below.
      const bool nameOk = !markName || BeginsWith(a.name, b.name);
      const bool pnameOk = !markPname || BeginsWith(a.pname, b.pname);
      // Same person with another birth date: time, family name, gender and card agree, and the
      // names agree or are shortened in the source.
      const bool caseA = markBirth && !markTime && !markFam && !markGender && !markCard && nameOk && pnameOk;
      // Same non-empty card, but both birth date and family name differ, so the server study is
      // taken to hang on the wrong patient. The three cases exclude each other: A and B disagree
      // on the family name, and C alone needs differing cards.
      const bool caseB = !markCard && !plat::trimDelphi(a.card).empty() && markBirth && markFam;
      // Same family name with another card and birth date. This leads to a move only when the
      // birth years differ as well.
      const bool caseC = markCard && markBirth && !markFam;
      if (!segments.empty()) {
        std::string line =
            " Отличие исходной № " + std::to_string(t) + " с серверной № " + std::to_string(idserv) + " " + segments;
        if (correct && ((caseA && sameYear) || (caseC && !sameYear))) line += " изменено";
        // Uncritical means that the server merely knows more: the same year with a source date of
        // 1 January, or equal dates, and names that continue the source names. The study time is
        // not part of the test, so a pair differing only in time can count as uncritical.
        const bool uncritical = !markCard && !markGender && sameYear && (IsJanuaryFirst(a.birth) || !markBirth) &&
                                b.fam == a.fam && BeginsWith(a.name, b.name) && BeginsWith(a.pname, b.pname);
        // The onlyCritical setting thins out the report only; the corrections below do not look at
        // it.
        if (!(in.onlyCritical && uncritical)) log.line(line);
      }
      if (correct) {
        const std::int64_t serverPatient = srvRow->asInt("pacient_id");
        // Source 12.05.1960 against server 01.01.1960 updates the server. With the dates the other
        // way round nothing is written, so a full date is not replaced by a bare year. The update
        // changes the patient row, and so applies to all studies of that patient.
        if (caseA && sameYear && !IsJanuaryFirst(a.birth)) {
          plat::db::execute(*server, "update pacient set birth_date = :b where id = :id",
                            {{"b", a.birthValue}, {"id", Int(serverPatient)}});
          log.line(" Исправлено: дата рождения пациента № " + std::to_string(serverPatient) + " на серверной " +
                   DateText(a.birth));
        } else if (caseB || (caseC && !sameYear)) {
          // The patient of exactly the source data, NULL matching NULL.
          const auto match =
              selectFirst(*server,
                          "select first 1 id from pacient where fam is not distinct from :fam and name is "
                          "not distinct from :name and pname is not distinct from :pname and gender is not "
                          "distinct from :gender and birth_date is not distinct from :birth order by id",
                          {{"fam", a.famValue},
                           {"name", a.nameValue},
                           {"pname", a.pnameValue},
                           {"gender", a.genderValue},
                           {"birth", a.birthValue}});
          std::int64_t patient = match ? match->asInt(std::size_t{0}) : 0;
          // No patient with exactly the source data exists, so one is created. Name, gender, birth
          // date and card come from the source, the zone from the patient the study hangs on now,
          // and the remaining text fields are set empty rather than NULL.
          if (!match) {
            patient = CallInsert(*server, "INSPACIENT",
                                 {{"FAM", a.famValue},
                                  {"NAME", a.nameValue},
                                  {"PNAME", a.pnameValue},
                                  {"GENDER", a.genderValue},
                                  {"BIRTH_DATE", a.birthValue},
                                  {"PASSWRD", Text("")},
                                  {"INSURANCE_CONTRACT", Text("")},
                                  {"INSURANCE_COMPANY", Text("")},
                                  {"MIP_SERIA", Text("")},
                                  {"MIP_NUM", Text("")},
                                  {"MIP_ID_NUM", Text("")},
                                  {"ADDRESS", Text("")},
                                  {"WORK_PLACE", Text("")},
                                  {"CARD", a.cardValue},
                                  {"ONLY_BIRTH_YEAR", Int(IsJanuaryFirst(a.birth) ? 1 : 0)},
                                  {"KD", Blob(Bytes(10, 0))},
                                  {"ZONE", srvRow->value(srvRow->index("zone"))}});
            log.line(" Исправлено: на серверной добавлен пациент № " + std::to_string(patient));
          }
          // Only the study's reference changes. The former patient row stays in the database, even
          // if this was its last study.
          plat::db::execute(*server, "update study set pacient_id = :p where id = :id",
                            {{"p", Int(patient)}, {"id", Int(idserv)}});
          log.line(" Исправлено: серверное исследование № " + std::to_string(idserv) + " перенесено от пациента № " +
                   std::to_string(serverPatient) + " к пациенту № " + std::to_string(patient));
        }
      }
    }
    s.ui.caption(std::to_string(t) + " из " + std::to_string(m));
    s.ui.progress(t);
  }
  // The last linked study may have an id below the maximum, so the bar is filled explicitly.
  s.ui.progress(m);
  // The log and both connections are closed before the message is shown, so no file or database is
  // held while it is on screen.
  log.close();
  source.reset();
  server.reset();
  s.ui.message("Сравнение завершено");
  return 0;
}

} // namespace q12::conv
