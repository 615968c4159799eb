// Operation 3 and "-CORR": an older database (built here with narrower and
// fewer columns, without the newer tables, with older procedure texts and
// an older view) is brought to the complete structure and its data repaired.
#include <gtest/gtest.h>

#include "core/DatabaseSchema.h"
#include "tests/converter/ConverterFixture.h"

using namespace q12::conv;
using plat::db::Database;
using plat::db::Timestamp;
using testsupport::intOf;
using testsupport::rows;
using testsupport::scalar;

namespace {

// An older Q12.fdb: the base tables with their keys, some columns narrower
// or missing, older procedures and an older view.
const char* const kOlderStructure[] = {
    "CREATE GENERATOR GEN_PACIENT_ID",
    "CREATE GENERATOR GEN_STUDY_ID",
    "CREATE GENERATOR GEN_ECG_ID",
    "CREATE GENERATOR GEN_AREA_ID",
    "CREATE GENERATOR GEN_DOCTOR_ID",
    "CREATE GENERATOR GEN_DIA_ID",
    "CREATE GENERATOR GEN_SENDING",
    "CREATE TABLE AREA (ID INTEGER NOT NULL, NAME VARCHAR(30), CONSTRAINT PK_AREA PRIMARY KEY (ID))",
    "CREATE TABLE DOCTOR (ID INTEGER NOT NULL, NAME VARCHAR(50), CONSTRAINT PK_DOCTOR PRIMARY KEY (ID))",
    "CREATE TABLE DIAGN (KD INTEGER NOT NULL, NAME VARCHAR(50), CONSTRAINT PK_DIAGN PRIMARY KEY (KD))",
    "CREATE TABLE CLINIC (ID INTEGER NOT NULL, NAME VARCHAR(100), CONSTRAINT PK_CLINIC PRIMARY KEY (ID))",
    "CREATE TABLE PACIENT (ID INTEGER NOT NULL, FAM VARCHAR(20), NAME VARCHAR(20), PNAME VARCHAR(30), "
    "MIP_NUM VARCHAR(30), MIP_ID_NUM VARCHAR(50), BIRTH_DATE DATE, GENDER SMALLINT, ADDRESS VARCHAR(100), "
    "CONSTRAINT PK_PACIENT PRIMARY KEY (ID))",
    "CREATE TABLE STUDY (ID INTEGER NOT NULL, PACIENT_ID INTEGER, CLINIC_ID INTEGER, INPUTDATETIME TIMESTAMP, "
    "CASEHISTORYNUM VARCHAR(20), KONS SMALLINT, ADS SMALLINT, \"ADD\" SMALLINT, APMFLAG SMALLINT, "
    "HEARTPACEMAKERTYPE SMALLINT, SINCFLAG SMALLINT, AREA_ID INTEGER, DOCTOR_ID INTEGER, COMMENT VARCHAR(100), "
    "INSTITUTION VARCHAR(100), KD BLOB SUB_TYPE 0 SEGMENT SIZE 10, CONSTRAINT PK_STUDY PRIMARY KEY (ID))",
    "CREATE TABLE ECG (ID INTEGER NOT NULL, STUDY_ID INTEGER, TEST_ID INTEGER, \"TYPE\" SMALLINT, "
    "ECGDATA BLOB SUB_TYPE 0 SEGMENT SIZE 10, CONSTRAINT PK_ECG PRIMARY KEY (ID))",
    "CREATE TABLE TMPFILES (ID INTEGER NOT NULL, ID_ECG INTEGER, FILENAME VARCHAR(255), FILEDATA BLOB SUB_TYPE 0, "
    "FILESIZE INTEGER, CONSTRAINT PK_TMPFILES PRIMARY KEY (ID))",
    "CREATE TABLE STATISTIC (ID INTEGER NOT NULL, EXAMDATE INTEGER, INSTITUTION VARCHAR(100), "
    "CONSTRAINT PK_STATISTIC PRIMARY KEY (ID))",
    "CREATE TABLE LASTRECORD (LASTID INTEGER)",
    "CREATE TABLE REGISTRATIONAREA (ID INTEGER NOT NULL, NAME VARCHAR(40), COMMENT VARCHAR(100), "
    "CONSTRAINT PK_REGISTRATIONAREA PRIMARY KEY (ID))",
    "CREATE PROCEDURE INSPACIENT (FAM VARCHAR(20), NAME VARCHAR(20)) RETURNS (OUT_ID INTEGER) AS "
    "BEGIN OUT_ID = 0; SUSPEND; END",
    "CREATE PROCEDURE GET_AREA_ID (IN_NAME VARCHAR(30)) RETURNS (OUT_ID INTEGER) AS BEGIN OUT_ID = 0; SUSPEND; END",
    "CREATE VIEW TT (ID, PACIENT_ID) AS SELECT ID, PACIENT_ID FROM STUDY",
};

class StructureCorrection : public fixture::Converter {
protected:
  // The older database in folder `name`, with a few studies.
  std::string olderDatabase(const std::string& name) {
    const std::string f = folder(name);
    plat::db::CreateOptions options;
    options.defaultCharset = "WIN1251";
    Database db = Database::create(f + "/Q12.fdb", {}, options);
    for (const char* st : kOlderStructure) {
      plat::db::Transaction tr(db);
      tr.execute(st);
      tr.commit();
    }
    rows(db, "insert into pacient (id, fam, name, pname) values (1, 'ИВАНОВ', 'ИВАН', 'ИВАНОВИЧ')");
    rows(db, "insert into study (id, pacient_id, inputdatetime) values (1, 1, '1905-03-15 10:20:30')");
    rows(db, "insert into study (id, pacient_id, inputdatetime) values (1500, 1, '1815-06-01 08:00:00')");
    rows(db, "insert into study (id, pacient_id, inputdatetime) values (2500, 1, '1920-01-01 00:00:00')");
    rows(db, "insert into registrationarea (id, name) values (1, 'СЕВЕР')");
    rows(db, "set generator gen_pacient_id to 1");
    rows(db, "set generator gen_study_id to 2500");
    return f;
  }
};

} // namespace

TEST_F(StructureCorrection, AnOlderDatabaseGetsTheCompleteStructureAndRepairedData) {
  const std::string f = olderDatabase("db");
  {
    Database db = open(f);
    EXPECT_FALSE(q12::missingStructure(db).empty());
  }
  OperationInput in;
  in.toArch = f;
  ASSERT_EQ(run(3, in), 0) << out.str() << err.str();
  EXPECT_NE(out.str().find("Корректировка завершена!"), std::string::npos);
  {
    Database db = open(f);
    EXPECT_EQ(q12::missingStructure(db), std::vector<std::string>{});
    // Dates before 1920 move forward by 100 years, once.
    const auto st = rows(db, "select id, inputdatetime, otdel_id, consultant_id, medsister_id from study order by id");
    EXPECT_EQ(*st[0].asTimestamp(1), (Timestamp{2005, 3, 15, 10, 20, 30, 0}));
    EXPECT_EQ(*st[1].asTimestamp(1), (Timestamp{1915, 6, 1, 8, 0, 0, 0}));
    EXPECT_EQ(*st[2].asTimestamp(1), (Timestamp{1920, 1, 1, 0, 0, 0, 0}));
    // Every study refers to the empty-named department, consultant and nurse.
    for (const char* t : {"otdel", "consultant", "medsister"}) {
      const auto r = rows(db, std::string("select id, name from ") + t);
      ASSERT_EQ(r.size(), 1u) << t;
      EXPECT_EQ(r[0].asText(1), "");
      for (const auto& s2 : st) EXPECT_EQ(s2.asInt(std::string(t) + "_id"), r[0].asInt(0)) << t;
    }
    // One empty-named clinic.
    EXPECT_EQ(rows(db, "select name from clinic").size(), 1u);
    // Widened columns hold their full lengths.
    rows(db, "insert into pacient (fam, pname, mip_id_num) values (:f, :p, :m)",
         {{"f", std::string(30, 'F')}, {"p", std::string(50, 'P')}, {"m", std::string(70, 'M')}});
    rows(db, "update study set institution = :i where id = 1", {{"i", std::string(300, 'I')}});
    EXPECT_EQ(intOf(scalar(db, "select char_length(institution) from study where id = 1")), 300);
    EXPECT_EQ(scalar(db, "select name from registrationarea"), plat::db::Value(std::string("СЕВЕР")));
    // The procedures have their current texts and work.
    EXPECT_GT(intOf(scalar(db, "select out_id from insotdel ('ТЕРАПИЯ')")), 1);
    EXPECT_EQ(rows(db, "select * from tt").size(), 0u);
    rows(db, "insert into study (pacient_id, inputdatetime) values (1, '2024-01-01')");
  }
  // A second run adds no structure and fills the new study's references.
  ASSERT_EQ(run(3, in), 0) << err.str();
  {
    Database db = open(f);
    EXPECT_EQ(rows(db, "select name from clinic").size(), 1u);
    EXPECT_EQ(rows(db, "select id from consultant").size(), 1u);
    EXPECT_EQ(intOf(scalar(db, "select count(*) from study where consultant_id is null or otdel_id is null")), 0);
  }
  checkDatabase(f);
}

TEST_F(StructureCorrection, TheCommandLineCorrectsThroughAFirebirdServerAndNeverWaits) {
  const std::string f = olderDatabase("db");
  testsupport::FirebirdServer server;
  const std::string program = (testsupport::binaryDir() / "bin" / "ConvertQ12").string();
  // A server location is not looked for on this machine; the dotted address makes it one.
  const std::string location = server.location(f, "127.0.0.1");
  std::string text;
  EXPECT_EQ(testsupport::runCommand("Q12_DB_PASSWORD=" + server.password() + " " + program + " ' -corr ' '" + location +
                                        "' </dev/null 2>&1",
                                    &text),
            0)
      << text;
  EXPECT_NE(text.find("Корректировка завершена!"), std::string::npos) << text;
  {
    Database db = Database::attach(location + "/Q12.fdb", server.admin());
    EXPECT_EQ(q12::missingStructure(db), std::vector<std::string>{});
  }
  // A local folder without Q12.fdb: the message, and a non-zero end.
  text.clear();
  EXPECT_EQ(testsupport::runCommand(program + " -CORR '" + folder("empty") + "' </dev/null 2>&1", &text), 1) << text;
  EXPECT_NE(text.find("Укажите путь к корректируемой базе!"), std::string::npos) << text;
  // A wrong password: the error, and a non-zero end.
  text.clear();
  EXPECT_EQ(
      testsupport::runCommand("Q12_DB_PASSWORD=wrong " + program + " -CORR '" + location + "' </dev/null 2>&1", &text),
      2)
      << text;
}
