// Operations 6 and 20 and "-COPY" (studies from one database into another)
// and operation 18 (a sending into the city archive).
#include <gtest/gtest.h>

#include "platform/IniFile.h"
#include "tests/converter/ConverterFixture.h"
#include "tests/converter/LegacyFixture.h"

using namespace q12::conv;
using plat::db::Bytes;
using plat::db::Database;
using plat::db::Value;
using testsupport::intOf;
using testsupport::rows;
using testsupport::scalar;

namespace {

// Each test builds small databases with known rows, runs an operation through the fixture, then
// attaches to the target and compares rows. Attachments live in inner blocks so that they are
// closed before the next operation, and before checkDatabase, which needs the file free.
class DatabaseCopy : public fixture::Converter {
protected:
  // A workstation database: three patients (one without a birth date), four
  // studies with ECG rows, an attached file, dictionary rows and codes.
  std::string sourceDatabase(const std::string& name) {
    // The template is copied with copy_file, which throws if the file is already there, so a test
    // can use each name once.
    const std::string f = freshDatabase(name);
    Database db = open(f);
    rows(db, "insert into area (id, name) values (5, 'СЕВЕР')");
    rows(db, "insert into doctor (id, name) values (6, 'ПЕТРОВ')");
    rows(db, "insert into diagn (kd, name) values (40, 'ИШЕМИЯ')");
    rows(db,
         "insert into pacient (id, fam, name, pname, birth_date, gender, card, address) values "
         "(1, 'ИВАНОВ', 'ИВАН', 'ИВАНОВИЧ', '1950-05-01', 1, 'К-17', 'ТВЕРЬ')");
    rows(db,
         "insert into pacient (id, fam, name, pname, birth_date, gender, card) values "
         "(2, 'ПЕТРОВА', 'АННА', NULL, NULL, 0, NULL)");
    rows(db,
         "insert into pacient (id, fam, name, pname, birth_date, gender) values "
         "(3, 'СИДОРОВ', 'ПЁТР', 'ИЛЬИЧ', '1960-01-01', 1)");
    // Bytes 2 and 3 hold 40, the number given to 'ИШЕМИЯ' above. The merge test expects this pair
    // to change to the target's number while the other bytes stay as they are.
    const Bytes kd = {5, 0, 40, 0, 9, 9, 9, 9, 9, 9};
    rows(db,
         "insert into study (id, pacient_id, inputdatetime, area_id, doctor_id, kd, zakl, decision, sendingn, "
         "institution, comment, cito) values (1, 1, '2020-01-02 10:00:00', 5, 6, :kd, :z, :d, 7, 'ГКБ 1', 'ок', 1)",
         {{"kd", kd}, {"z", Bytes{1, 2, 3}}, {"d", Bytes{'<', 'x', '/', '>'}}});
    // Studies 1 and 2 belong to one patient and share sending 7; studies 3 and 4 belong to two
    // patients and share sending 9. The four dates lie in different months, so a date range can
    // cut out the middle two.
    rows(db, "insert into study (id, pacient_id, inputdatetime, sendingn) values (2, 1, '2020-02-03 11:00:00', 7)");
    rows(db,
         "insert into study (id, pacient_id, inputdatetime, sendingn, ads) values (3, 2, '2021-03-04 12:00:00', 9, "
         "NULL)");
    rows(db, "insert into study (id, pacient_id, inputdatetime, sendingn) values (4, 3, '2022-04-05 13:00:00', 9)");
    for (int st = 1; st <= 4; ++st) {
      rows(db,
           "insert into ecg (study_id, \"TYPE\", leads_count, lenghtsec, frequency, ecgdata, leads) values "
           "(:s, 0, 12, 10, 250, :d, :l)",
           {{"s", std::int64_t(st)}, {"d", Bytes(28130, static_cast<std::uint8_t>(st))}, {"l", Bytes(12, 1)}});
      // A second ECG for the same study: four studies give eight ecg rows, which the merge test
      // counts.
      rows(db,
           "insert into ecg (study_id, \"TYPE\", leads_count, lenghtsec, frequency, ecgdata) values "
           "(:s, 1, 1, 30, 250, :d)",
           {{"s", std::int64_t(st)}, {"d", Bytes(8439, 7)}});
    }
    rows(db, "insert into tmpfiles (id_ecg, filename, filedata, filesize) values (1, 'a.txt', :d, 3)",
         {{"d", Bytes{'a', 'b', 'c'}}});
    // The rows above carry explicit ids, so the generators are moved up to the highest ones used;
    // a number drawn later starts after them.
    rows(db, "set generator gen_pacient_id to 3");
    rows(db, "set generator gen_study_id to 4");
    return f;
  }

  // The table name is pasted into the SQL text, so pass fixed names only.
  static std::int64_t count(Database& db, const std::string& table) {
    return intOf(scalar(db, "select count(*) from " + table));
  }
};

} // namespace

TEST_F(DatabaseCopy, TheArchiveMergeKeepsEveryStudyOnceAndCarriesNullAsNull) {
  const std::string src = sourceDatabase("src");
  const std::string dst = folder("dst");  // created from the template
  OperationInput in;
  in.fromArch = src;
  in.toArch = dst;
  ASSERT_EQ(run(6, in), 0) << out.str() << err.str();
  // The same merge again. If studies, patients or files were not recognised as already present,
  // the counts below would double, for example 8 studies instead of 4.
  ASSERT_EQ(run(6, in), 0) << out.str() << err.str();
  {
    Database db = open(dst);
    EXPECT_EQ(count(db, "study"), 4);
    EXPECT_EQ(count(db, "pacient"), 3);
    EXPECT_EQ(count(db, "ecg"), 8);
    EXPECT_EQ(count(db, "tmpfiles"), 1);
    // The patient without a birth date keeps none; NULL stays NULL.
    const auto p = rows(db, "select * from pacient where fam = 'ПЕТРОВА'");
    ASSERT_EQ(p.size(), 1u);
    EXPECT_TRUE(p[0].isNull("birth_date"));
    EXPECT_TRUE(p[0].isNull("pname"));
    // Left joins keep the studies that have no area or doctor. Ordering by date makes st[0] study
    // 1 and st[2] study 3, whose ads was inserted as NULL.
    const auto st = rows(db,
                         "select s.*, a.name as area, d.name as doctor from study s left join area a on a.id = "
                         "s.area_id left join doctor d on d.id = s.doctor_id order by s.inputdatetime");
    EXPECT_TRUE(st[2].isNull("ads"));
    // References and diagnoses are carried over by name.
    EXPECT_EQ(st[0].asText("area"), "СЕВЕР");
    EXPECT_EQ(st[0].asText("doctor"), "ПЕТРОВ");
    // The target may number the diagnosis differently, so its number is looked up by name. The
    // expected bytes take its low byte and a zero high byte, which holds for numbers below 256.
    const auto kd = intOf(scalar(db, "select kd from diagn where name = 'ИШЕМИЯ'"));
    EXPECT_EQ(st[0].asBytes("kd"), (Bytes{5, 0, static_cast<std::uint8_t>(kd), 0, 9, 9, 9, 9, 9, 9}));
    EXPECT_EQ(st[0].asBytes("decision"), (Bytes{'<', 'x', '/', '>'}));
    EXPECT_EQ(st[0].asText("institution"), "ГКБ 1");
    EXPECT_EQ(rows(db, "select filedata from tmpfiles")[0].asBytes(0), (Bytes{'a', 'b', 'c'}));
    // A found patient's card is not replaced by an empty one.
    rows(db, "update pacient set card = 'АРХИВ-1' where fam = 'СИДОРОВ'");
  }
  // The source has no card for СИДОРОВ, so a third run must find him and leave the card just set
  // in the target alone.
  ASSERT_EQ(run(6, in), 0) << err.str();
  {
    Database db = open(dst);
    EXPECT_EQ(scalar(db, "select card from pacient where fam = 'СИДОРОВ'"), Value(std::string("АРХИВ-1")));
    EXPECT_EQ(count(db, "study"), 4);
  }
  checkDatabase(dst);
}

// In SQL a comparison with NULL by = is never true, so a plain equality search would miss both
// patients and the second run would add them again. Two runs must still leave two patients and two
// studies.
TEST_F(DatabaseCopy, APatientWithAnUnknownGenderOrSurnameIsFoundAgainOnTheNextRun) {
  const std::string src = freshDatabase("src");
  {
    Database db = open(src);
    rows(db,
         "insert into pacient (id, fam, name, pname, birth_date, gender) values "
         "(1, 'ОРЛОВ', 'ОЛЕГ', 'ОЛЕГОВИЧ', '1950-01-01', NULL)");
    rows(db,
         "insert into pacient (id, fam, name, pname, birth_date, gender) values "
         "(2, NULL, 'НИНА', 'ПЕТРОВНА', '1960-01-01', 0)");
    rows(db, "insert into study (id, pacient_id, inputdatetime) values (1, 1, '2020-01-02 10:00:00')");
    rows(db, "insert into study (id, pacient_id, inputdatetime) values (2, 2, '2020-01-03 10:00:00')");
  }
  const std::string dst = freshDatabase("dst");
  OperationInput in;
  in.fromArch = src;
  in.toArch = dst;
  for (int k = 0; k < 2; ++k) ASSERT_EQ(run(6, in), 0) << out.str() << err.str();
  Database db = open(dst);
  EXPECT_EQ(count(db, "pacient"), 2);
  EXPECT_EQ(count(db, "study"), 2);
}

TEST_F(DatabaseCopy, TheVersionCopyFollowsTheSettingsAndTheDateRange) {
  const std::string src = sourceDatabase("src");
  const std::string dst = freshDatabase("dst");
  CopySettings c;
  c.Area = c.Institution = c.Card = false;
  // The run receives just the session and the input, so the choice of fields has to be stored
  // through the session beforehand.
  WriteCopySettings(s, c);
  OperationInput in;
  in.fromArch = src;
  in.toArch = dst;
  in.allEcg = false;
  in.fromDate = plat::encodeDate(2020, 2, 3);
  // The end date is midnight of 4 March, yet study 3 was made at 12:00 that day and must be
  // copied: the range has to reach the end of its last day. Studies 1 (January 2020) and 4 (April
  // 2022) fall outside.
  in.tillDate = plat::encodeDate(2021, 3, 4);
  ASSERT_EQ(run(20, in), 0) << out.str() << err.str();
  {
    Database db = open(dst);
    const auto st = rows(db, "select * from study order by inputdatetime");
    ASSERT_EQ(st.size(), 2u);  // 03.02.2020 and 04.03.2021, both days whole
    // Area 1 is expected although the source study has no area, and a consultant is filled in
    // below although the source sets none.
    EXPECT_EQ(st[0].asInt("area_id"), 1);
    EXPECT_EQ(st[0].asText("institution"), "");
    EXPECT_FALSE(st[0].isNull("consultant_id"));
    // ИВАНОВ comes along with study 2. His card is 'К-17' in the source, so an empty one here
    // shows that the Card setting was obeyed.
    EXPECT_TRUE(rows(db, "select card from pacient where fam = 'ИВАНОВ'")[0].asText(0).empty());
  }
  in.fromDate = plat::encodeDate(2021, 3, 5);
  // Drops the first run's messages, so the search below sees the refused run alone. Its start, 5
  // March, is one day after the end date.
  out.str("");
  EXPECT_EQ(run(20, in), 1);
  EXPECT_NE(out.str().find("Начальная дата не должна быть больше конечной"), std::string::npos);
}

TEST_F(DatabaseCopy, TheCommandLineCopyMakesTheTargetAndEndsByItself) {
  const std::string src = sourceDatabase("src");
  const std::string target = folder("t") + "/new.fdb";
  const std::string program = (testsupport::binaryDir() / "bin" / "ConvertQ12").string();
  std::string text;
  // Input comes from /dev/null, so a program that waits for an answer gets end of file instead of
  // holding up the test. The switch is tried in lower case here and in capitals below.
  EXPECT_EQ(testsupport::runCommand(program + " -copy '" + src + "/Q12.fdb' '" + target + "' </dev/null 2>&1", &text),
            0)
      << text;
  {
    // The target has a file name of its own, not Q12.fdb, so the fixture's open cannot be used.
    Database db = Database::attach(target);
    EXPECT_EQ(count(db, "study"), 4);
    EXPECT_TRUE(rows(db, "select card from pacient where fam = 'ИВАНОВ'")[0].isNull(0));  // no card
  }
  text.clear();
  // Without a target the exit code is 2, distinct from the 1 of a copy that could not be done.
  EXPECT_EQ(testsupport::runCommand(program + " -COPY '" + src + "/Q12.fdb' </dev/null 2>&1", &text), 2);
  EXPECT_NE(text.find("Введите обязательные параметры"), std::string::npos);
  text.clear();
  // folder creates the directory but puts no database in it, so the missing file is what gets
  // reported.
  EXPECT_EQ(testsupport::runCommand(
                program + " -COPY '" + folder("none") + "/Q12.fdb' '" + target + "' </dev/null 2>&1", &text),
            1);
  EXPECT_NE(text.find("База данных в указанном каталоге не существует"), std::string::npos);
}

TEST_F(DatabaseCopy, ASendingGoesIntoTheCityArchiveWithOneStatisticsRowPerStudy) {
  const std::string src = sourceDatabase("src");
  const std::string archive = freshDatabase("archive");
  std::filesystem::create_directories(s.programFolder + "dtafb");
  // Operation 18 is given no toArch below; the archive's location comes from this settings file in
  // the program folder.
  plat::IniFile(s.programFolder + "dtafb/ecg.ini").writeString("Common", "Address", archive);
  {
    // One study of the sending fails in the archive; it is counted, and the run goes on.
    Database db = open(archive);
    // "is distinct from" treats NULL as an ordinary value, so studies without a comment pass and
    // the one marked 'СБОЙ' is refused.
    rows(db, "alter table study add constraint ck_test check (comment is distinct from 'СБОЙ')");
    Database s2 = open(src);
    rows(s2, "update study set comment = 'СБОЙ' where id = 3");
  }
  EXPECT_EQ(SendingList(s, src), (std::vector<std::int64_t>{7, 9}));
  OperationInput in;
  in.fromArch = src;
  // The choice is a position in the list counted from 1, not the sending's number: 2 picks 9 out
  // of {7, 9}.
  in.sending = 2;  // sending 9: studies 3 and 4
  EXPECT_EQ(run(18, in), 1) << out.str() << err.str();
  EXPECT_NE(out.str().find("Не скопировано исследований с ошибками: 1"), std::string::npos) << out.str();
  {
    Database db = open(archive);
    EXPECT_EQ(count(db, "study"), 1);
    EXPECT_EQ(count(db, "statistic"), 1);  // none for the failed study
    // Both ECGs of study 4; the refused study 3 must leave no ECG rows behind.
    EXPECT_EQ(count(db, "ecg"), 2);
    Database s2 = open(src);
    // The source records the last study of the sending, 4, even though study 3 failed.
    EXPECT_EQ(intOf(scalar(s2, "select lastid from lastrecord")), 4);
  }
  // Sending 7 twice: the second time each study is found; replace all rewrites them, no new statistics.
  in.sending.reset();
  ui.duplicateAnswer = DuplicateAction::Skip;
  in.sending = 1;
  ASSERT_EQ(run(18, in), 0) << err.str();
  ui.duplicateAnswer = DuplicateAction::ReplaceAll;
  ASSERT_EQ(run(18, in), 0) << err.str();
  {
    Database db = open(archive);
    // Study 4 from the first sending plus studies 1 and 2. Replacing the last two must add neither
    // studies nor statistics.
    EXPECT_EQ(count(db, "study"), 3);
    EXPECT_EQ(count(db, "statistic"), 3);
    // Study 1 alone was given cito = 1. The join also proves that its area_id points to an
    // existing area of the archive.
    const auto st = rows(db, "select s.kd, a.name from study s join area a on a.id = s.area_id where s.cito = 1");
    ASSERT_EQ(st.size(), 1u);
    EXPECT_EQ(st[0].asText(1), "СЕВЕР");
  }
  checkDatabase(archive);
}

TEST_F(DatabaseCopy, AFolderIntoAServerDatabaseAndOnIntoAnEmbeddedOne) {
  std::vector<fixture::Registration> regs(2);
  regs[1].fio = "ЖУКОВА ВЕРА";
  regs[1].gender = "Ж";
  fixture::write(dir / "dta", regs);
  const std::string onServer = freshDatabase("server");
  const std::string local = folder("local");
  {
    // The server lives for this block, while both copies run through it; the databases are opened
    // as plain files after it has gone.
    testsupport::FirebirdServer server;
    s.adminPassword = server.password();
    OperationInput in;
    in.fromArch = (dir / "dta").string();
    in.toArch = server.location(onServer, "127.0.0.1");
    ASSERT_EQ(run(1, in), 0) << out.str() << err.str();
    OperationInput copy;
    // The first run's target, still addressed through the server, becomes the source of the
    // second. The local folder is empty, so the copy has to create its database.
    copy.fromArch = in.toArch;
    copy.toArch = local;
    ASSERT_EQ(run(6, copy), 0) << out.str() << err.str();
    // Repeating the copy must find both studies again when the source is read over the server too.
    ASSERT_EQ(run(6, copy), 0) << out.str() << err.str();
  }
  for (const auto& f : {onServer, local}) {
    Database db = open(f);
    EXPECT_EQ(count(db, "study"), 2) << f;
    EXPECT_EQ(count(db, "ecg"), 2) << f;
    // The surname is compared as text after passing through the folder's files, the server and,
    // for the local database, one more copy, so a wrong character conversion would show here.
    EXPECT_EQ(rows(db, "select fam from pacient order by fam")[0].asText(0), "ЖУКОВА");
  }
  checkDatabase(onServer);
  checkDatabase(local);
}
