// TDBManager and TDictionaryManager on fresh embedded databases.
#include <gtest/gtest.h>

#include "core/UDBManager.h"
#include "core/UDictionaryManager.h"
#include "tests/support/DbTestSupport.h"

using namespace q12;
using plat::db::Database;
using plat::db::Value;
using testsupport::FreshDatabase;
using testsupport::intOf;
using testsupport::rows;
using testsupport::scalar;

namespace {

// A database without the system's tables (no version table, no generators).
struct BareDatabase {
  // The lock folder is set before the database file is created. That order is why db is an
  // optional filled in the body: a plain Database member would have to be constructed before the
  // first statement of the body ran.
  BareDatabase() {
    testsupport::useTestLockFolder();
    db.emplace(Database::create((dir / "bare.fdb").string()));
  }
  // Declared before db, so it is constructed first and destroyed last: the database object is gone
  // before the folder that holds its file is.
  testsupport::TempDir dir;
  std::optional<Database> db;
};

using Keys = std::vector<std::int32_t>;

} // namespace

// The answer is 0 with the version table and without it, so a caller cannot use this number to
// tell the two apart.
TEST(DBManager, VersionIsAlwaysZero) {
  FreshDatabase f;
  BareDatabase bare;
  EXPECT_EQ(TDBManager::getDBVersion(f.db()), 0);
  EXPECT_EQ(TDBManager::getDBVersion(*bare.db), 0);
}

TEST(DBManager, VersionDescription) {
  FreshDatabase f;
  EXPECT_EQ(TDBManager::getDBVersionDescription(f.db()), "");
  // No row to describe yet: nothing is stored, so the out text says failure.
  std::string none = "x";
  // The setter changes an existing row and does not insert one. On an empty table the text is
  // lost, and the third argument is how the caller learns it.
  TDBManager::setDBVersionDescription(f.db(), "Версия 11", none);
  EXPECT_EQ(none, "");
  EXPECT_EQ(intOf(scalar(f.db(), "select count(*) from version")), 0);
  // With a row in place the same call has something to change, and the out text then repeats the
  // stored description.
  rows(f.db(), "insert into version (minor, description) values (0, 'старая')");
  EXPECT_EQ(TDBManager::getDBVersionDescription(f.db()), "старая");
  // Starting from "x" proves that the call wrote the out text, since neither "" nor the new
  // description can be left over from before.
  std::string out = "x";
  TDBManager::setDBVersionDescription(f.db(), "Версия 12", out);
  EXPECT_EQ(out, "Версия 12");
  EXPECT_EQ(TDBManager::getDBVersionDescription(f.db()), "Версия 12");

  BareDatabase bare;  // no table version: empty results, nothing raised
  EXPECT_EQ(TDBManager::getDBVersionDescription(*bare.db), "");
  out = "x";
  TDBManager::setDBVersionDescription(*bare.db, "y", out);
  EXPECT_EQ(out, "");
}

TEST(DBManager, LastStudyIdReadsTheGeneratorWithoutAdvancingIt) {
  FreshDatabase f;
  // 0 means that no study has drawn a key yet.
  EXPECT_EQ(TDBManager::getLastStudyID(f.db()), 0);
  rows(f.db(), "insert into study (pacient_id) values (1)");
  rows(f.db(), "insert into study (pacient_id) values (1)");
  // Neither insert names an id, yet each draws one number from the generator, so two rows bring it
  // to 2.
  EXPECT_EQ(TDBManager::getLastStudyID(f.db()), 2);
  // The second read gives 2 again. A read that drew a number itself would give 3 here and leave a
  // gap in the study keys.
  EXPECT_EQ(TDBManager::getLastStudyID(f.db()), 2);
  BareDatabase bare;
  // The generator does not exist here, and the result is the same 0 as for a database without
  // studies, not an error.
  EXPECT_EQ(TDBManager::getLastStudyID(*bare.db), 0);
}

TEST(DictionaryManager, AddReturnsTheKeyTheInsertGave) {
  FreshDatabase f;
  auto& db = f.db();
  // Moves the generator from 0 to 10 while the table stays empty. The next insert gets 11, whereas
  // a key worked out from the rows (count or maximum plus one) would be 1.
  rows(db, "select gen_id(gen_area_id, 10) from rdb$database");  // another program drew keys meanwhile
  const auto area = TDictionaryManager::AddNewDictionaryValueIntoDB(db, "AREA", "Участок 1");
  EXPECT_EQ(area, 11);
  EXPECT_EQ(rows(db, "select name from area where id = 11")[0].asText(0), "Участок 1");
  // The key column of diagn is kd, not id, and its numbering is separate from that of area: the
  // jump to 10 above does not touch it.
  const auto kd = TDictionaryManager::AddNewDictionaryValueIntoDB(db, "DIAGN", "ИБС");
  EXPECT_EQ(kd, 1);
  EXPECT_EQ(rows(db, "select name from diagn where kd = 1")[0].asText(0), "ИБС");
  EXPECT_EQ(TDictionaryManager::AddNewDictionaryValueIntoDB(db, "REGISTRATIONAREA", "Север"), 1);
  EXPECT_EQ(TDictionaryManager::AddNewDictionaryValueIntoDB(db, "otdel", "Терапия"), 1);
}

// An add has no special return value for failure: the exception is the one sign, and the table
// must be as it was before.
TEST(DictionaryManager, AFailedAddPassesTheErrorAndCommitsNothing) {
  FreshDatabase f;
  // 51 characters are more than the name column takes, so it is the database that refuses the
  // insert, after the table name has been accepted.
  EXPECT_THROW(TDictionaryManager::AddNewDictionaryValueIntoDB(f.db(), "AREA", std::string(51, 'x')), plat::db::Error);
  EXPECT_EQ(intOf(scalar(f.db(), "select count(*) from area")), 0);
}

TEST(DictionaryManager, LoadByKey) {
  FreshDatabase f;
  auto& db = f.db();
  rows(db, "insert into diagn (name) values ('Гипертония')");
  rows(db, "insert into doctor (name) values ('Сидоров')");
  EXPECT_EQ(TDictionaryManager::LoadDictionaryValueByID(db, "diagn", 1), "Гипертония");  // by kd
  // Blanks around the table name are dropped and letter case is ignored, and the kd column is
  // still chosen for this spelling.
  EXPECT_EQ(TDictionaryManager::LoadDictionaryValueByID(db, " Diagn ", 1), "Гипертония");
  EXPECT_EQ(TDictionaryManager::LoadDictionaryValueByID(db, "DOCTOR", 1), "Сидоров");
  // A key without a row and a failed statement both give "", so the caller cannot tell them apart
  // from the result, nor from a row whose name is empty.
  EXPECT_EQ(TDictionaryManager::LoadDictionaryValueByID(db, "DOCTOR", 2), "");
  EXPECT_EQ(TDictionaryManager::LoadDictionaryValueByID(db, "NOSUCHTABLE", 1), "");  // a failure gives the empty text
}

TEST(DictionaryManager, SearchByName) {
  FreshDatabase f;
  auto& db = f.db();
  // The rows get the keys 1 to 4 in this order, with "Север" under both 1 and 3.
  for (const char* n : {"Север", "Юг", "Север", "СЕВЕР"})
    rows(db, "insert into registrationarea (name) values (:n)", {{"n", std::string(n)}});
  rows(db, "insert into consultant (name) values ('Кардиолог')");
  rows(db, "insert into diagn (name) values ('ИБС')");
  // Names are not unique: a search returns the key of each matching row, here in ascending order.
  EXPECT_EQ(TDictionaryManager::SearchDictionaryValueByData(db, "REGISTRATIONAREA", "Север"), (Keys{1, 3}));
  EXPECT_EQ(TDictionaryManager::SearchDictionaryValueByData(db, "REGISTRATIONAREA", "СЕВЕР"),
            (Keys{4}));  // letter case counts
  EXPECT_EQ(TDictionaryManager::SearchDictionaryValueByData(db, "REGISTRATIONAREA", "Запад"), (Keys{}));
  // Here the search finds "Кардиолог" although the case differs, while REGISTRATIONAREA above
  // keeps "Север" and "СЕВЕР" apart. Whether case counts depends on the table.
  EXPECT_EQ(TDictionaryManager::SearchDictionaryValueByData(db, "CONSULTANT", "КАРДИОЛОГ"), (Keys{1}));
  EXPECT_EQ(TDictionaryManager::SearchDictionaryValueByData(db, "DIAGN", "ИБС"), (Keys{1}));
  // An empty name that no row has stands for key 1, except in "diagn".
  EXPECT_EQ(TDictionaryManager::SearchDictionaryValueByData(db, "REGISTRATIONAREA", ""), (Keys{1}));
  EXPECT_EQ(TDictionaryManager::SearchDictionaryValueByData(db, "DIAGN", ""), (Keys{1}));
  // "diagn" in small letters is not "DIAGN": its statement asks for an id
  // column the table lacks, and the error reaches the caller.
  EXPECT_THROW(TDictionaryManager::SearchDictionaryValueByData(db, "diagn", ""), plat::db::Error);
  rows(db, "insert into registrationarea (name) values ('')");
  EXPECT_EQ(TDictionaryManager::SearchDictionaryValueByData(db, "REGISTRATIONAREA", ""), (Keys{5}));
}

// A name from outside holding "%" or "_" matches only itself, never other rows.
TEST(DictionaryManager, PatternCharactersInASearchedNameArePlain) {
  FreshDatabase f;
  auto& db = f.db();
  // Keys 1 to 4. Read as patterns, "Сев_р" would also match row 1 and "С%" would match rows 1, 2
  // and 3, so the single keys expected below show a literal comparison.
  for (const char* n : {"Север", "Сев_р", "С%", "a\\b"})
    rows(db, "insert into registrationarea (name) values (:n)", {{"n", std::string(n)}});
  EXPECT_EQ(TDictionaryManager::SearchDictionaryValueByData(db, "REGISTRATIONAREA", "%"), (Keys{}));
  EXPECT_EQ(TDictionaryManager::SearchDictionaryValueByData(db, "REGISTRATIONAREA", "Сев_р"), (Keys{2}));
  EXPECT_EQ(TDictionaryManager::SearchDictionaryValueByData(db, "REGISTRATIONAREA", "С%"), (Keys{3}));
  EXPECT_EQ(TDictionaryManager::SearchDictionaryValueByData(db, "REGISTRATIONAREA", "a\\b"), (Keys{4}));
  rows(db, "insert into diagn (name) values ('ИБС')");
  // DIAGN is checked apart because its search uses a different statement, with kd as the key.
  EXPECT_EQ(TDictionaryManager::SearchDictionaryValueByData(db, "DIAGN", "И%"), (Keys{}));
}

TEST(DictionaryManager, UpdateAndListAll) {
  FreshDatabase f;
  auto& db = f.db();
  // Gives the keys 1 (Юг), 2 (Восток) and 3 (Запад).
  for (const char* n : {"Юг", "Восток", "Запад"}) TDictionaryManager::AddNewDictionaryValueIntoDB(db, "AREA", n);
  // An update returns the key it was given.
  EXPECT_EQ(TDictionaryManager::UpdateDictionaryValueByID(db, "AREA", 2, "Север"), 2);
  EXPECT_EQ(TDictionaryManager::LoadDictionaryValueByID(db, "AREA", 2), "Север");
  // The list is sorted by name after the rename: Запад, Север, Юг. That is keys 3, 2, 1, so
  // neither key order nor insertion order would pass.
  const auto all = TDictionaryManager::getAllValues(db, "AREA");
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0], (std::pair<std::string, std::int32_t>{"Запад", 3}));
  EXPECT_EQ(all[1], (std::pair<std::string, std::int32_t>{"Север", 2}));
  EXPECT_EQ(all[2], (std::pair<std::string, std::int32_t>{"Юг", 1}));

  TDictionaryManager::AddNewDictionaryValueIntoDB(db, "DIAGN", "Б");
  TDictionaryManager::AddNewDictionaryValueIntoDB(db, "DIAGN", "А");
  // Б has key 1 and А has key 2. Renaming key 1 to В leaves А first and В second.
  EXPECT_EQ(TDictionaryManager::UpdateDictionaryValueByID(db, "DIAGN", 1, "В"), 1);
  // Small letters work here, unlike in SearchDictionaryValueByData, which throws for "diagn".
  const auto diagn = TDictionaryManager::getAllValues(db, "diagn");
  ASSERT_EQ(diagn.size(), 2u);
  EXPECT_EQ(diagn[0], (std::pair<std::string, std::int32_t>{"А", 2}));
  EXPECT_EQ(diagn[1], (std::pair<std::string, std::int32_t>{"В", 1}));
}

// The table name is the one piece of these statements that cannot be bound:
// anything but a dictionary table is refused before it reaches the database.
TEST(DictionaryManager, ATableNameThatIsNoDictionaryTableIsRefused) {
  FreshDatabase f;
  auto& db = f.db();
  // The witness row: were one of the texts below run as SQL, the count at the end would no longer
  // be 1.
  rows(db, "insert into study (pacient_id) values (1)");
  // Joined into an insert, this text would complete the statement, start a delete and comment out
  // the rest.
  const std::string evil = "AREA (name) values ('x'); delete from study; --";
  EXPECT_THROW(TDictionaryManager::AddNewDictionaryValueIntoDB(db, evil, "y"), plat::db::Error);
  EXPECT_THROW(TDictionaryManager::SearchDictionaryValueByData(db, "AREA where 1=1 or name", "y"), plat::db::Error);
  EXPECT_THROW(TDictionaryManager::getAllValues(db, "AREA;"), plat::db::Error);
  EXPECT_THROW(TDictionaryManager::UpdateDictionaryValueByID(db, "AREA set name='z' --", 1, "y"), plat::db::Error);
  // The load reports a refused table the way it reports other failures, with the empty text, where
  // the other four methods throw.
  EXPECT_EQ(TDictionaryManager::LoadDictionaryValueByID(db, "AREA a,", 1), "");
  EXPECT_EQ(intOf(scalar(db, "select count(*) from study")), 1);
  // Plain names of other tables: the study, the patient, the system's own tables.
  rows(db, "insert into pacient (fam, name) values ('Иванов', 'Иван')");
  // These are well-formed identifiers, so a test of the characters alone would let them through.
  // The name has to be compared with the known dictionary tables.
  for (const char* other : {"PACIENT", "clinic", "study", "RDB$RELATIONS"}) {
    SCOPED_TRACE(other);
    EXPECT_THROW(TDictionaryManager::AddNewDictionaryValueIntoDB(db, other, "x"), plat::db::Error);
    // Key 1 exists in study and pacient, so an update that got through would hit a real row; the
    // patient's name is read back below for that reason.
    EXPECT_THROW(TDictionaryManager::UpdateDictionaryValueByID(db, other, 1, "x"), plat::db::Error);
    EXPECT_THROW(TDictionaryManager::getAllValues(db, other), plat::db::Error);
    EXPECT_THROW(TDictionaryManager::SearchDictionaryValueByData(db, other, ""), plat::db::Error);
    EXPECT_EQ(TDictionaryManager::LoadDictionaryValueByID(db, other, 1), "");
  }
  EXPECT_EQ(intOf(scalar(db, "select count(*) from study")), 1);
  EXPECT_EQ(intOf(scalar(db, "select count(*) from pacient")), 1);
  EXPECT_EQ(std::get<std::string>(scalar(db, "select name from pacient")), "Иван");
  EXPECT_EQ(intOf(scalar(db, "select count(*) from clinic")), 0);
  // The dictionaries themselves in any letter case.
  EXPECT_NO_THROW(TDictionaryManager::getAllValues(db, " registrationArea "));
}
