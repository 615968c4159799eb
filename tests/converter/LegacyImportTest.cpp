// Operation 1 (a legacy folder into a database, with its statistics) and
// operation 2 (a database back into a legacy folder).
#include <gtest/gtest.h>

#include <sstream>

#include "core/Q12ECG.h"
#include "tests/converter/ConverterFixture.h"
#include "tests/converter/LegacyFixture.h"

using namespace q12::conv;
using plat::db::Bytes;
using testsupport::intOf;
using testsupport::rows;
using testsupport::scalar;

namespace {

// Runs whole conversions on folders made by the fixture writer and compares the resulting database
// rows, files, messages and exit codes with the registrations that went in. A test writes a
// folder, fills an OperationInput and calls run with the operation's number; then it opens the
// database, or reads back the folder that operation 2 wrote. Results are expected in out, while
// progress and reports on single registrations are expected in err. Both streams keep their text
// between runs, so a test that runs twice has to empty them before searching for a new message.
class LegacyImport : public fixture::Converter {};

// The samples of an ECG row.
q12::TUnPackedECG Samples(const plat::db::Row& ecg) {
  // The blob carries packed samples without their dimensions, so lead count, seconds and frequency
  // are taken from the row and set before loading.
  q12::TQ12ECGObj o;
  o.SetECGSize(static_cast<std::uint8_t>(ecg.asInt("leads_count")), static_cast<std::uint16_t>(ecg.asInt("lenghtsec")),
               static_cast<std::uint16_t>(ecg.asInt("frequency")));
  const Bytes b = ecg.asBytes("ecgdata");
  std::stringstream in(std::string(b.begin(), b.end()));
  // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that returns
  // a value; after a failed load the function goes on and the caller's comparison runs too.
  EXPECT_GT(o.LoadFromStreamECG(in, true), 0);
  q12::TUnPackedECG out(o.LeadsCount(), std::vector<std::int16_t>(static_cast<std::size_t>(o.LenghtECG())));
  // GetECG counts leads and samples from 1, the vectors from 0.
  for (int l = 1; l <= o.LeadsCount(); ++l)
    for (int t = 1; t <= o.LenghtECG(); ++t) out[l - 1][t - 1] = o.GetECG(l, t);
  return out;
}

// One registration for each special case of the import. The tests refer to them by position: entry
// k becomes study k + 1 when numbering is kept, so inserting or reordering entries changes the
// expected ids, row order and counts.
std::vector<fixture::Registration> FiveRegistrations() {
  std::vector<fixture::Registration> regs(5);
  regs[0].fio = "ИВАНОВ ИВАН ИВАНОВИЧ";
  regs[0].regTime = 0;  // 00:00, electrode check on
  regs[0].kd1 = 7;
  // 23 is the first code named by dgn.nsi, so it has a meaning only in a test that also writes
  // that file; 7 lies below that range.
  regs[0].kd2 = 23;
  regs[0].zakl = {1, 12, 40, 0, 0, 0, 0, 0, 0, 0};
  regs[0].cito = 1;
  regs[0].longLead = 2;
  regs[0].strip.assign(7500, 0);
  // Steps are +7 or -193, within the limit of 255, so the strip can be compared sample by sample
  // after packing.
  for (int t = 0; t < 7500; ++t) regs[0].strip[t] = static_cast<std::int16_t>((t * 7) % 200 - 100);
  regs[1].fio = "ПЕТРОВА ЕЛЕНА";
  regs[1].gender = "Ж";
  regs[1].birthYear = 1931;
  regs[1].testKind = 2;
  regs[1].testNehb = 1;
  regs[1].test.assign(3, std::vector<std::int16_t>(1248, 0));
  for (int t = 0; t < 1248; ++t) regs[1].test[2][t] = static_cast<std::int16_t>(t % 120);
  regs[1].ecgType = 2;  // 5 s KEFRA
  // Above 45, the last code that dgn.nsi can name.
  regs[1].kd1 = 50;
  regs[2].fio = "   ";   // no name: skipped
  regs[3].fio = "СИДОРОВ П С";
  // A day has minutes 0 to 1439, so 1500 is no time of day.
  regs[3].regTime = 1500;  // no valid time: today
  regs[3].longLead = 1;
  // The strip still has 7,500 samples; at 125 Hz instead of 250 they last 60 s rather than 30. Its
  // samples are left empty, yet a strip row is expected, because longLead is set.
  regs[3].longRate = 1;
  regs[4].fio = "ИВАНОВ ИВАН ИВАНОВИЧ";  // the first patient again, another day
  regs[4].regDay = 16;
  regs[4].testKind = 3;
  return regs;
}

} // namespace

// Imports all five registrations with names and statistics into a new database and follows each
// special case to its columns. ECG rows are sorted by study and id, so the indexes below rely on
// every study having its main ECG first and then its strip or test.
TEST_F(LegacyImport, AFolderBecomesPatientsStudiesAndEcgRows) {
  const auto legacy = dir / "dta";
  const auto regs = FiveRegistrations();
  fixture::write(legacy, regs);
  fixture::writeDiagnosisNames(legacy, {"ГИПЕРТОНИЯ"});
  // The first file has two whole records and 5 stray bytes, fewer than the 19 of a record. The
  // second has its name in capitals and must be found as well.
  fixture::writeStatistics(legacy / "stat1.dta", {{40179, 1950, 2, 200, 7, {1, 2}}, {0, 1960, 0, 1, 200, {}}}, 5);
  fixture::writeStatistics(legacy / "STAT2.DTA", {{40180, 1970, 1, 3, 4, {}}});
  const std::string db = folder("db");  // no Q12.fdb yet: the template is copied
  OperationInput in;
  in.fromArch = legacy.string();
  in.toArch = db;
  in.keepNumbering = true;
  ui.clearStatistics = true;
  ASSERT_EQ(run(1, in), 0) << out.str() << err.str();
  EXPECT_NE(out.str().find("Добавление завершено"), std::string::npos);
  EXPECT_NE(err.str().find("4 из 5 (80%)"), std::string::npos) << err.str();
  {
    auto d = open(db);
    // Keep numbering: the study of record k has id k; the empty name is skipped.
    const auto studies = rows(d, "select * from study order by id");
    // Ids 1, 2, 4 and 5: the skipped registration leaves a gap, and later ones do not move up.
    ASSERT_EQ(studies.size(), 4u);
    EXPECT_EQ(studies[0].asInt("id"), 1);
    EXPECT_EQ(studies[1].asInt("id"), 2);
    EXPECT_EQ(studies[2].asInt("id"), 4);
    EXPECT_EQ(studies[3].asInt("id"), 5);
    // One patient for the two registrations of Ivanov.
    EXPECT_EQ(intOf(scalar(d, "select count(*) from pacient")), 3);
    EXPECT_EQ(studies[0].asInt("pacient_id"), studies[3].asInt("pacient_id"));
    const auto p =
        rows(d, "select * from pacient where id = :id", {{"id", studies[1].value(studies[1].index("pacient_id"))}});
    EXPECT_EQ(p[0].asText("fam"), "ПЕТРОВА");
    EXPECT_EQ(p[0].asText("name"), "ЕЛЕНА");
    EXPECT_EQ(p[0].asInt("gender"), 0);
    // The legacy record knows only the year of birth, so the date is set to 1 January.
    EXPECT_EQ(*p[0].asDate("birth_date"), (plat::db::Date{1931, 1, 1}));
    EXPECT_EQ(p[0].asText("address"), "УЛ. ЛЕНИНА 5");
    // Study fields.
    EXPECT_EQ(*studies[0].asTimestamp("inputdatetime"), (plat::db::Timestamp{1998, 3, 15, 0, 0, 0, 0}));
    EXPECT_EQ(*studies[1].asTimestamp("inputdatetime"), (plat::db::Timestamp{1998, 3, 15, 10, 15, 0, 0}));
    EXPECT_EQ(studies[0].asText("comment"), "контроль");
    EXPECT_EQ(studies[0].asInt("cito"), 1);
    // z3 is the third conclusion code, zakl[2]; the same ten codes are also stored together as
    // bytes.
    EXPECT_EQ(studies[0].asInt("z3"), 40);
    EXPECT_EQ(studies[0].asBytes("zakl"), (Bytes{1, 12, 40, 0, 0, 0, 0, 0, 0, 0}));
    const auto diagn = intOf(scalar(d, "select kd from diagn where name = 'ГИПЕРТОНИЯ'"));
    // Each diagnosis takes two bytes, low byte first. Code 7 is kept, while 23 is replaced by the
    // kd of the row with its name, looked up here because the database assigns it. The cast
    // expects that number to be below 256.
    EXPECT_EQ(studies[0].asBytes("kd"), (Bytes{7, 0, static_cast<std::uint8_t>(diagn), 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(studies[1].asBytes("kd"), Bytes(10, 0));  // code 50 has no name
    EXPECT_EQ(
        scalar(d, "select name from area where id = :id", {{"id", studies[0].value(studies[0].index("area_id"))}}),
        plat::db::Value(std::string("УЧАСТОК 3")));
    EXPECT_EQ(studies[0].asText("institution"), "");
    // ECG rows: main (+ strip) (+ test).
    const auto ecgs = rows(d, "select * from ecg order by study_id, id");
    // Four studies with two rows each: main and strip for records 1 and 4, main and test for
    // records 2 and 5.
    ASSERT_EQ(ecgs.size(), 8u);
    EXPECT_EQ(ecgs[0].asInt("TYPE"), 0);
    EXPECT_EQ(ecgs[0].asInt("electrodescontrol"), 1);
    EXPECT_EQ(ecgs[0].asBytes("leads"), (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    // Seed 1, because the first registration brings no main samples of its own.
    EXPECT_EQ(Samples(ecgs[0]), fixture::syntheticMain(1));
    // The stored block of a 10-s, 250-Hz ECG is the legacy record itself.
    EXPECT_EQ(ecgs[0].asBytes("ecgdata").size(), 28130u);
    const auto ekg2 = testsupport::readFile(legacy / "ekg2.dta");
    EXPECT_EQ(ecgs[0].asBytes("ecgdata"), Bytes(ekg2.begin(), ekg2.begin() + 28130));
    EXPECT_EQ(ecgs[1].asInt("TYPE"), 1);  // strip, 30 s at 250 Hz
    EXPECT_EQ(ecgs[1].asInt("lenghtsec"), 30);
    EXPECT_EQ(ecgs[1].asBytes("leads")[0], 2);
    EXPECT_EQ(ecgs[1].asInt("electrodescontrol"), 1);  // the main ECG's value
    EXPECT_EQ(Samples(ecgs[1])[0], regs[0].strip);
    EXPECT_EQ(ecgs[2].asInt("TYPE"), 13);  // KEFRA, 5 s
    EXPECT_EQ(ecgs[2].asInt("lenghtsec"), 5);
    EXPECT_EQ(ecgs[3].asInt("TYPE"), 4);  // Nehb test
    EXPECT_EQ(ecgs[3].asInt("neb"), 0);
    EXPECT_EQ(ecgs[3].asBytes("leads"), (Bytes{13, 14, 15, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    // The two samples added at the end repeat the last stored one: 1247 % 120 = 47.
    EXPECT_EQ(Samples(ecgs[3])[2][1249], 1247 % 120);
    EXPECT_EQ(ecgs[5].asInt("frequency"), 125);  // 60-s strip
    EXPECT_EQ(ecgs[7].asBytes("leads"), (Bytes{7, 8, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0}));  // high chest leads
    // Statistics: two files, the short tail ignored.
    const auto stat = rows(d, "select * from statistic order by examdate");
    // Sorted by date: the record with date 0 comes first, then 40179, then 40180 from the second
    // file. The expected years, 1899 for 0 and 2010 for 40179, fit a count of days from 30
    // December 1899.
    ASSERT_EQ(stat.size(), 3u);
    EXPECT_EQ(stat[0].asInt("yearof"), 1899);
    EXPECT_EQ(stat[0].asInt("doctorcode"), 200);
    EXPECT_EQ(stat[1].asInt("yearof"), 2010);
    // The record has 2 here, so gender is translated on import and not copied.
    EXPECT_EQ(stat[1].asInt("gender"), 1);
    EXPECT_EQ(stat[1].asInt("areacode"), 200);
    EXPECT_EQ(stat[1].asBytes("resultcodes"), (Bytes{1, 2, 0, 0, 0, 0, 0, 0, 0, 0}));
  }
  checkDatabase(db);
}

// Imports the same folder twice without keeping the numbering. The first run stores four studies
// and the second may add only record 2, so a total of 5 also proves that records 1, 4 and 5 were
// recognised.
TEST_F(LegacyImport, ASecondRunFindsTheTenSecondRegistrationsAgain) {
  const auto legacy = dir / "dta";
  auto regs = FiveRegistrations();
  fixture::write(legacy, regs);
  const std::string db = folder("db");
  OperationInput in;
  in.fromArch = legacy.string();
  in.toArch = db;
  ASSERT_EQ(run(1, in), 0) << err.str();
  ASSERT_EQ(run(1, in), 0) << err.str();
  auto d = open(db);
  // The 5-s main ECG (record 2) is shorter than the record and is stored again.
  EXPECT_EQ(intOf(scalar(d, "select count(*) from study")), 5);
  // The study stored again must be attached to the existing patient, so the number of patients
  // stays at 3.
  EXPECT_EQ(intOf(scalar(d, "select count(*) from pacient")), 3);
  // Keep numbering refuses a database that holds studies.
  in.keepNumbering = true;
  // Drops the text of the first two runs, so the message searched for below can only come from the
  // third.
  out.str("");
  EXPECT_EQ(run(1, in), 1);
  EXPECT_NE(out.str().find("База данных в указанном каталоге содержит другие исследования!"), std::string::npos);
}

// The source folder has to be checked before the database template is copied; otherwise a mistyped
// path would leave an empty Q12.fdb behind.
TEST_F(LegacyImport, AMissingLegacyFolderStopsBeforeAnythingIsMade) {
  const std::string db = folder("db");
  OperationInput in;
  in.fromArch = (dir / "no such folder").string();
  in.toArch = db;
  EXPECT_EQ(run(1, in), 1);
  EXPECT_NE(out.str().find("Папка " + in.fromArch + " не найдена!"), std::string::npos) << out.str();
  EXPECT_EQ(out.str().find("Добавление завершено"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(db + "/Q12.fdb"));
  // The conversion into archive files likewise.
  out.str("");
  // Called directly, not through run, and expected to report failure with the same value, 1.
  EXPECT_EQ(ConvertFolderToArchives(s, dir / "no such folder"), 1);
  EXPECT_EQ(out.str().find("Добавление завершено"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir / "dta_q12"));
}

// Operation 1 followed by operation 2 must give back all seven files byte for byte. This works for
// values the database can represent: two-digit years such as 8 and 3 have to return as they were,
// and empty area and doctor texts must stay empty.
TEST_F(LegacyImport, AFolderConvertedIntoTheDatabaseAndBackIsTheOriginal) {
  std::vector<fixture::Registration> regs(3);
  regs[0].fio = "ГУСЕВ ОЛЕГ ПЕТРОВИЧ";
  regs[0].kd1 = 5;
  regs[0].zakl = {3, 4, 0, 0, 0, 0, 0, 0, 0, 0};
  regs[0].cito = 1;
  regs[1].fio = "ЯКОВЛЕВА МАРИЯ ЮРЬЕВНА";
  regs[1].gender = "Ж";
  regs[1].birthYear = 8;
  regs[1].area = "";
  regs[1].doctor = "";
  // 877 minutes, which has to survive the way through a timestamp and back.
  regs[1].regTime = 14 * 60 + 37;
  regs[1].regYear = 3;
  regs[2].fio = "ЁЖИКОВ ЁЖ ЁЖЕВИЧ";
  regs[2].comment = "повтор через 3 мес.";
  regs[2].dni = 12;
  regs[2].strok = 6;
  const auto legacy = dir / "dta";
  fixture::write(legacy, regs);
  const std::string db = folder("db");
  OperationInput in;
  in.fromArch = legacy.string();
  in.toArch = db;
  ASSERT_EQ(run(1, in), 0) << err.str();
  OperationInput back;
  back.fromArch = db;
  back.toArch = folder("back");
  ASSERT_EQ(run(2, back), 0) << out.str() << err.str();
  EXPECT_NE(out.str().find("Перевод завершен!"), std::string::npos);
  // No registration here has a strip or test, so ekgd.dta and ekgp.dta are all zeros and must
  // still be written at full length.
  for (const char* f : {"dan.dta", "ekg2.dta", "ekgd.dta", "ekgp.dta", "otv.dta", "kat.dta", "dgncodes.dta"})
    EXPECT_EQ(testsupport::readFile(dir / "back" / "dta" / f), testsupport::readFile(legacy / f)) << f;
  checkDatabase(db);
}

// Registrations that cannot be stored whole (a birth year that makes no
// date, also as its negative, whose absolute value is read; a last record
// of dan.dta cut short) are reported by their number and name and left
// out; the others are stored with the numbering kept, and the run ends as
// failed, with the program's exit code 1.
TEST_F(LegacyImport, RegistrationsThatCannotBeStoredWholeAreReportedAndTheRunFails) {
  std::vector<fixture::Registration> regs(4);
  regs[1].fio = "СТАРОВ ОЛЕГ";
  regs[1].birthYear = 12000;
  regs[2].fio = "ДРЕВНИЙ ПЁТР";
  // Stored as a signed 16-bit value; the report has to show it with its minus sign.
  regs[2].birthYear = -12000;
  regs[3].fio = "ОРЛОВ ИГОРЬ";
  regs[3].birthYear = 1931;
  const auto legacy = dir / "dta";
  fixture::write(legacy, regs);
  const std::string dan = testsupport::readFile(legacy / "dan.dta");
  // Four records of 142 bytes are followed by 60 more. These include the name field, yet the
  // report identifies the registration by its number alone.
  testsupport::writeFile(legacy / "dan.dta", dan + dan.substr(0, 60));  // registration 5, cut short
  const std::string db = folder("db");
  OperationInput in;
  in.fromArch = legacy.string();
  in.toArch = db;
  in.keepNumbering = true;
  EXPECT_EQ(run(1, in), 1);
  for (const char* report :
       {"Регистрация 2 (СТАРОВ ОЛЕГ): год рождения 12000 не является датой, регистрация не записана",
        "Регистрация 3 (ДРЕВНИЙ ПЁТР): год рождения -12000 не является датой, регистрация не "
        "записана",
        "Регистрация 5: запись dan.dta неполная (60 из 142 байт), регистрация не записана"})
    EXPECT_NE(err.str().find(report), std::string::npos) << report << "\n" << err.str();
  // Registrations 2, 3 and 5. The usual closing message must be absent, so that a partial import
  // does not look complete.
  EXPECT_NE(out.str().find("Не добавлено регистраций: 3"), std::string::npos) << out.str();
  EXPECT_EQ(out.str().find("Добавление завершено"), std::string::npos) << out.str();
  {
    auto d = open(db);
    const auto studies = rows(d,
                              "select s.id, p.fam, p.birth_date from study s join pacient p on p.id = s.pacient_id "
                              "order by s.id");
    // Only 1 and 4 are stored, under their own numbers: a rejected registration uses up its number
    // just as a nameless one does.
    ASSERT_EQ(studies.size(), 2u);
    EXPECT_EQ(studies[0].asInt(0), 1);
    EXPECT_EQ(studies[1].asInt(0), 4);
    EXPECT_EQ(studies[1].asText(1), "ОРЛОВ");
    EXPECT_EQ(*studies[1].asDate(2), (plat::db::Date{1931, 1, 1}));
    // A patient saved without a birth date would mean that a bad year had been blanked instead of
    // rejected.
    EXPECT_EQ(intOf(scalar(d, "select count(*) from pacient where birth_date is null")), 0);
  }

  std::string text;
  // Runs the built program as a separate process to check its real exit code, so the binary must
  // exist in bin. Input from /dev/null gives any prompt an end of file instead of a wait, and 2>&1
  // brings the reports into text. The separate folder db2 keeps the first import out of the
  // result.
  const std::string program = (testsupport::binaryDir() / "bin" / "ConvertQ12").string();
  EXPECT_EQ(testsupport::runCommand(
                program + " 1 --from '" + legacy.string() + "' --to '" + folder("db2") + "' </dev/null 2>&1", &text),
            1)
      << text;
  EXPECT_NE(text.find("Регистрация 5: запись dan.dta неполная"), std::string::npos) << text;
}
