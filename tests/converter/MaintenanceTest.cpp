// The maintenance operations on one or two databases: comparing with the
// server (16, 17), merging patients (15), doctors and areas (4, 5), the
// dictionary files (7 to 12), the sent flags (13, 14), and the zones of
// devices and experts (19).
#include <gtest/gtest.h>

#include "platform/Cp1251.h"
#include "platform/FileIO.h"
#include "tests/converter/ConverterFixture.h"

using namespace q12::conv;
using plat::db::Bytes;
using plat::db::Database;
using plat::db::Value;
using testsupport::intOf;
using testsupport::rows;
using testsupport::scalar;

namespace {
// Exercises the converter's numbered maintenance operations from end to end. The database tests
// seed rows by direct SQL inside a block, so that connection object is gone before run() starts
// the operation on the same file. An OperationInput carries the paths and choices. Results are
// judged by the return code and the text in out, by the files written, and by rows read back over
// a new connection. Later runs in a test often build on what earlier ones left, so their order
// matters.
class Maintenance : public fixture::Converter {
protected:
  // Logs are stored in Windows-1251 while the literals here are UTF-8; without this conversion no
  // Cyrillic fragment would be found.
  std::string log(const std::string& name) { return plat::fromCp1251(testsupport::readFile(dir / name)); }
};
} // namespace

// A source study points to its server study through idserv, and the pair is compared together with
// its patients. The runs go from critical differences, to all differences, to correcting, and then
// correcting again to show that the result is stable.
TEST_F(Maintenance, ComparingWithTheServerReportsAndCorrectsByExactEquality) {
  const std::string src = freshDatabase("src"), srv = freshDatabase("srv");
  {
    Database d = open(srv);
    rows(d,
         "insert into pacient (id, fam, name, pname, birth_date, gender, card, zone) values "
         "(1, 'ИВАНОВ', 'ИВАН', 'ИВАНОВИЧ', '1950-01-01', 1, 'К1', 'Z1')");
    rows(d,
         "insert into pacient (id, fam, name, pname, birth_date, gender, card) values "
         "(2, 'ПЕТРОВ', 'ПАВЕЛ', 'ПЕТРОВИЧ', '1960-01-01', 1, 'К2')");
    // A patient whose surname would match "ПЕТР%" as a pattern: never taken for the source's.
    rows(d,
         "insert into pacient (id, fam, name, pname, birth_date, gender) values (3, 'ПЕТРОВСКИЙ', 'ПАВЕЛ', 'П', "
         "'1961-07-07', 1)");
    rows(d, "insert into study (id, pacient_id, inputdatetime) values (10, 1, '2020-01-01 10:00:00')");
    rows(d, "insert into study (id, pacient_id, inputdatetime) values (11, 2, '2020-01-01 11:00:00')");
    rows(d, "insert into study (id, pacient_id, inputdatetime) values (12, 1, '2020-01-01 12:00:00')");
    // The rows above carry explicit ids, so the generator is moved by hand; the next patient
    // created gets number 4, which the checks below rely on.
    rows(d, "set generator gen_pacient_id to 3");
    Database s2 = open(src);
    // 1: birth date precision (case A); 2: only the time differs; 3: another person, same card (case B).
    rows(s2,
         "insert into pacient (id, fam, name, pname, birth_date, gender, card) values "
         "(1, 'ИВАНОВ', 'ИВАН', 'ИВАНОВИЧ', '1950-06-15', 1, 'К1')");
    // Surname, birth date, gender and card equal those of server patient 2, while the name and
    // patronymic are one letter each. This is not reported as critical, and study 11 stays with
    // its patient.
    rows(s2,
         "insert into pacient (id, fam, name, pname, birth_date, gender, card) values "
         "(2, 'ПЕТРОВ', 'П', 'П', '1960-01-01', 1, 'К2')");
    // All but the surname and card equal those of the server's ПЕТРОВСКИЙ. A LIKE search would
    // accept that patient, while equality finds none and forces a new one.
    rows(s2,
         "insert into pacient (id, fam, name, pname, birth_date, gender, card) values "
         "(3, 'ПЕТР%', 'ПАВЕЛ', 'П', '1961-07-07', 1, 'К1')");
    rows(s2, "insert into study (id, pacient_id, inputdatetime, idserv) values (1, 1, '2020-01-01 10:00:00', 10)");
    rows(s2, "insert into study (id, pacient_id, inputdatetime, idserv) values (2, 2, '2020-01-01 11:30:00', 11)");
    rows(s2, "insert into study (id, pacient_id, inputdatetime, idserv) values (4, 3, '2020-01-01 12:00:00', 12)");
    // No server study has id 999, so this link leads nowhere, and the runs must still end with 0.
    rows(s2, "insert into study (id, pacient_id, inputdatetime, idserv) values (5, 3, '2020-01-01 12:00:00', 999)");
  }
  OperationInput in;
  in.fromArch = src;
  in.toArch = srv;
  ASSERT_EQ(run(16, in), 0) << err.str();
  EXPECT_NE(out.str().find("Сравнение завершено"), std::string::npos);
  std::string text = log("Compare.txt");
  EXPECT_NE(text.find(" Отличие исходной № 1 с серверной № 10  Дата рождения 15.06.1950 01.01.1950 \r\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("№ 2 с серверной"), std::string::npos) << text;  // uncritical: not written
  in.onlyCritical = false;
  ASSERT_EQ(run(16, in), 0);
  EXPECT_NE(log("Compare.txt").find("№ 2 с серверной № 11  Время исследования 01.01.2020 11:30:00"), std::string::npos);
  // With correction: the birth date is taken, study 12 moves to a new patient of exactly the source data.
  in.onlyCritical = true;
  ASSERT_EQ(run(17, in), 0) << err.str();
  text = log("Compare.txt");
  EXPECT_NE(text.find("01.01.1950  изменено"), std::string::npos) << text;
  EXPECT_NE(text.find(" Исправлено: дата рождения пациента № 1"), std::string::npos) << text;
  EXPECT_NE(text.find("перенесено от пациента № 1 к пациенту № 4"), std::string::npos) << text;
  {
    Database d = open(srv);
    EXPECT_EQ(*rows(d, "select birth_date from pacient where id = 1")[0].asDate(0), (plat::db::Date{1950, 6, 15}));
    EXPECT_EQ(rows(d, "select fam from pacient where id = (select pacient_id from study where id = 12)")[0].asText(0),
              "ПЕТР%");
    // The source patient was given no zone; Z1 comes from server patient 1, the previous owner of
    // study 12.
    EXPECT_EQ(rows(d, "select zone from pacient where id = 4")[0].asText(0), "Z1");
    EXPECT_EQ(intOf(scalar(d, "select pacient_id from study where id = 11")), 2);
  }
  // A second run finds nothing more to move.
  ASSERT_EQ(run(17, in), 0);
  // The previous run did write this word, so its absence also shows that the log is started anew.
  EXPECT_EQ(log("Compare.txt").find("Исправлено"), std::string::npos) << log("Compare.txt");
  out.str("");
  EXPECT_EQ(run(16, OperationInput{}), 1);
  EXPECT_NE(out.str().find("Укажите исходную базу (на регистрирующем месте)"), std::string::npos);
  checkDatabase(srv);
}

// Patients 5, 9 and 12 agree in names, birth date and gender, and two missing patronymics count as
// equal. Their differing zones do not matter. The lowest id is kept, and the studies of 9 and 12
// move to it.
TEST_F(Maintenance, MergingPatientsTakesOnlyExactDuplicatesAndLogsEveryStep) {
  const std::string f = freshDatabase("db");
  {
    Database d = open(f);
    rows(d,
         "insert into pacient (id, fam, name, pname, birth_date, gender, zone) values "
         "(5, 'ИВАНОВ', 'ИВАН', NULL, '1950-01-01', 1, 'A')");
    rows(d,
         "insert into pacient (id, fam, name, pname, birth_date, gender, zone) values "
         "(9, 'ИВАНОВ', 'ИВАН', NULL, '1950-01-01', 1, 'B')");
    rows(d,
         "insert into pacient (id, fam, name, pname, birth_date, gender) values (12, 'ИВАНОВ', 'ИВАН', NULL, "
         "'1950-01-01', 1)");
    rows(d,
         "insert into pacient (id, fam, name, pname, birth_date, gender) values (13, 'иванов', 'ИВАН', NULL, "
         "'1950-01-01', 1)");  // letter case differs
    // An underscore matches any one character in LIKE, so a pattern search would pair 20 with 21.
    // Everything else about them is equal, so the surname alone keeps them apart.
    rows(d, "insert into pacient (id, fam, name, pname, birth_date, gender) values (20, 'ПЕТР_', 'А', 'Б', NULL, 2)");
    rows(d, "insert into pacient (id, fam, name, pname, birth_date, gender) values (21, 'ПЕТРА', 'А', 'Б', NULL, 2)");
    rows(d, "insert into study (id, pacient_id, inputdatetime) values (1, 9, '2020-01-01 10:00:00')");
    rows(d, "insert into study (id, pacient_id, inputdatetime) values (2, 12, '2020-01-02 10:00:00')");
    rows(d, "insert into study (id, pacient_id, inputdatetime) values (3, 5, '2020-01-03 10:00:00')");
  }
  OperationInput in;
  in.toArch = f;
  ASSERT_EQ(run(15, in), 0) << err.str();
  EXPECT_NE(out.str().find("Редактирование завершено!"), std::string::npos);
  {
    Database d = open(f);
    EXPECT_EQ(intOf(scalar(d, "select count(*) from study where pacient_id = 5")), 3);
    EXPECT_EQ(intOf(scalar(d, "select count(*) from pacient")), 4);  // 5, 13, 20, 21
  }
  const std::string text = log("PatientUnited.txt");
  // The kept patient comes first with its studies, then the duplicate with its own, then the move
  // and the deletion. The double space after ИВАН is the place of the missing patronymic.
  EXPECT_NE(text.find("Совпадение № 1\r\n5 ИВАНОВ ИВАН  01.01.1950 М  A\r\n№ 3 5 Дата 03.01.2020 10:00:00\r\n"
                      "9 ИВАНОВ ИВАН  01.01.1950 М  B\r\n№ 1 9 Дата 01.01.2020 10:00:00\r\n"
                      "Изменение у исследований с номерами 1  идентификатора пациента c 9 на 5\r\n"
                      " Удаление пациента c номером 9\r\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("Совпадение № 2"), std::string::npos) << text;  // "ПЕТР_" is no pattern
  EXPECT_NE(text.find("\r\n\r\n\r\n"), std::string::npos);
  checkDatabase(f);
}

// With nothing ticked the operation only prints the choices; with ids in merge it folds them. The
// survivor follows the printed order, not the ids: ПЕТРОВА sorts before ПЕТРОВА И., so 9 stays
// although 3 is smaller and given first.
TEST_F(Maintenance, MergingDoctorsFoldsTheTickedEntriesIntoTheFirstByName) {
  const std::string f = freshDatabase("db");
  {
    Database d = open(f);
    rows(d, "insert into doctor (id, name) values (3, 'ПЕТРОВА И.')");
    rows(d, "insert into doctor (id, name) values (7, 'АНДРЕЕВА')");
    rows(d, "insert into doctor (id, name) values (9, 'ПЕТРОВА')");
    // By name this entry would fall between АНДРЕЕВА and ПЕТРОВА, but the expected list goes
    // straight from one to the other: id 0 is not offered.
    rows(d, "insert into doctor (id, name) values (0, 'НЕТ')");
    rows(d, "insert into study (id, doctor_id) values (1, 3)");
    rows(d, "insert into study (id, doctor_id) values (2, 9)");
    rows(d, "insert into statistic (doctorcode) values (9)");
  }
  OperationInput in;
  in.toArch = f;
  ASSERT_EQ(run(4, in), 0);
  EXPECT_NE(out.str().find("Выбор врача\n1. АНДРЕЕВА  [7]\n2. ПЕТРОВА  [9]\n3. ПЕТРОВА И.  [3]\n"), std::string::npos)
      << out.str();
  in.merge = {3, 9};
  in.mergedName = "петрова ирина";
  ASSERT_EQ(run(4, in), 0) << err.str();
  {
    Database d = open(f);
    EXPECT_EQ(intOf(scalar(d, "select count(*) from study where doctor_id = 9")), 2);
    EXPECT_EQ(intOf(scalar(d, "select doctorcode from statistic")), 9);
    EXPECT_EQ(scalar(d, "select name from doctor where id = 9"), Value(std::string("ПЕТРОВА ИРИНА")));
    EXPECT_TRUE(rows(d, "select * from doctor where id = 3").empty());
  }
  in.merge = {42};
  EXPECT_EQ(run(5, in), 1);
}

// Names travel from database a through diagn.dta into database b. A record takes 51 bytes, a
// length byte and a 50-byte text field, so four names give 204 bytes.
TEST_F(Maintenance, DictionaryFilesAndSentFlags) {
  const std::string a = freshDatabase("a"), b = freshDatabase("b");
  const std::string files = folder("files");
  std::string longName;
  for (int i = 0; i < 50; ++i) longName += "Ы";
  {
    Database d = open(a);
    for (const std::string& name : {std::string("ИШЕМИЯ"), std::string("O'HARA"), longName, std::string()})
      rows(d, "insert into diagn (name) values (:n)", {{"n", name}});
    // One flag is NULL and the other 0, and operation 13 must set both; an update limited to send
    // = 0 would miss the first.
    rows(d, "insert into study (id, send) values (1, NULL)");
    rows(d, "insert into study (id, send) values (2, 0)");
  }
  OperationInput in;
  in.fromArch = a;
  in.toArch = files;
  ASSERT_EQ(run(7, in), 0) << out.str() << err.str();
  const std::string bytes = testsupport::readFile(dir / "files" / "diagn.dta");
  ASSERT_EQ(bytes.size(), 4u * 51);
  // Offset 102 is the length byte of the third record. It counts Windows-1251 bytes: the same 50
  // letters take 100 bytes in UTF-8.
  EXPECT_EQ(static_cast<unsigned char>(bytes[2 * 51]), 50);
  // Doctors: an empty table writes no file.
  ASSERT_EQ(run(8, in), 0);
  EXPECT_FALSE(std::filesystem::exists(dir / "files" / "doctor.dta"));
  testsupport::writeFile(dir / "files" / "diagn.dta", bytes + bytes.substr(0, 51) + "xx");  // a repeated name, a tail
  OperationInput imp;
  imp.fromArch = files;
  imp.toArch = b;
  ASSERT_EQ(run(10, imp), 0) << out.str() << err.str();
  // Names already present are skipped, so two passes over five records still leave four rows.
  ASSERT_EQ(run(10, imp), 0);
  {
    Database d = open(b);
    EXPECT_EQ(intOf(scalar(d, "select count(*) from diagn")), 4);
    EXPECT_EQ(intOf(scalar(d, "select count(*) from diagn where name = :n", {{"n", longName}})), 1);
    EXPECT_EQ(intOf(scalar(d, "select count(*) from diagn where name = 'O''HARA'")), 1);
  }
  out.str("");
  EXPECT_EQ(run(11, imp), 1);
  EXPECT_NE(out.str().find("Файла врачей в указанном каталоге не существует!"), std::string::npos);
  OperationInput sent;
  sent.toArch = a;
  ASSERT_EQ(run(13, sent), 0);
  {
    Database d = open(a);
    EXPECT_EQ(intOf(scalar(d, "select count(*) from study where send = 1")), 2);
  }
  ASSERT_EQ(run(14, sent), 0);
  {
    Database d = open(a);
    EXPECT_EQ(intOf(scalar(d, "select count(*) from study where send = 0")), 2);
  }
  sent.toArch = folder("nodb");
  out.str("");
  EXPECT_EQ(run(13, sent), 1);
  EXPECT_NE(out.str().find("Укажите путь к корректируемой базе!"), std::string::npos);
}

// The missing Experts folder makes the run end with 1, but the device list must be written all the
// same.
TEST_F(Maintenance, ZonesOfDevicesAndExperts) {
  const auto data = dir / "DATA";
  const auto device = [&](const std::string& name, const std::string& xml) {
    std::filesystem::create_directories(data / "Devices" / name);
    if (!xml.empty()) testsupport::writeFile(data / "Devices" / name / "Data.xml", xml);
  };
  device("1", "<ROOT><Zone>Zone1</Zone></ROOT>");
  device("2", "<ROOT><Zone>zone1</Zone></ROOT>");
  device("3", "<ROOT><Zone>Zone1</Zone></ROOT>");
  device("4", "<ROOT><Zone> Зона Б</Zone></ROOT>");
  device("5", "<ROOT><Zone>   </Zone></ROOT>");
  device("6", "not xml");
  device("7", "");
  testsupport::writeFile(data / "Devices" / "file.xml", "<ROOT><Zone>X</Zone></ROOT>");
  OperationInput in;
  in.fromArch = data.string();
  EXPECT_EQ(run(19, in), 1);  // no Experts folder
  EXPECT_NE(out.str().find("Папка " + data.string() + "\\Experts не найдена!"), std::string::npos) << out.str();
  // Devices 1 and 3 share one line, while zone1 stays apart because case counts. The order is that
  // of byte values: space 0x20, Z 0x5A, z 0x7A. Blank, malformed and absent zones add nothing.
  EXPECT_EQ(testsupport::readFile(dir / "prog" / "deviceZones.txt"),
            plat::toCp1251(" Зона Б") + "\r\nZone1\r\nzone1\r\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "prog" / "expertZones.txt"));
}
