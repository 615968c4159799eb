// The database access layer against real database files of the embedded engine.
#include "platform/db/Db.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/Cp1251.h"
#include "tests/support/DbTestSupport.h"

using namespace plat::db;
using testsupport::rows;
using testsupport::scalar;

namespace {

// Gives each test a new database file in its own temporary folder, so keys start at 1 and no rows
// carry over between tests.
class DbTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Comes before the database is created, so that the embedded engine already has its lock
    // folder when it starts.
    testsupport::useTestLockFolder();
    path = (dir / "t.fdb").string();
    CreateOptions o;
    o.defaultCharset = "WIN1251";
    db.emplace(Database::create(path, {}, o));
    Transaction tr(*db);
    tr.execute(
        "create table t (id integer not null primary key, name varchar(10), big varchar(300), n smallint, "
        "x double precision, num numeric(9,2), d date, ts timestamp, b blob sub_type 0, tb blob sub_type 1)");
    tr.execute("create generator g");
    // The trigger draws a key from the generator only when none is given. An insert with an
    // explicit id therefore does not use up a number.
    tr.execute("create trigger t_bi for t before insert as begin if (new.id is null) then new.id = gen_id(g, 1); end");
    // Returns one row. The suspend lets the procedure be selected from as well as executed.
    tr.execute(
        "create procedure twice (v integer, s varchar(10)) returns (w integer, u varchar(10)) as "
        "begin w = 2 * v; u = upper(s); suspend; end");
    // Yields the rows 1 to k, and no row at all for k = 0.
    tr.execute(
        "create procedure upto (k integer) returns (i integer) as "
        "begin i = 1; while (i <= k) do begin suspend; i = i + 1; end end");
    // Until this commit the table, trigger and procedures are not available to the transactions
    // that the tests start.
    tr.commit();
  }

  // Members are destroyed in reverse order: the database closes first, and then its folder goes.
  // Moving db above dir would remove the file while it is still open.
  testsupport::TempDir dir;
  std::string path;
  std::optional<Database> db;
};

// Takes the database and not the test's own transaction, so it counts committed rows only.
std::int64_t count(Database& db) { return std::get<std::int64_t>(scalar(db, "select count(*) from t")); }

} // namespace

TEST_F(DbTest, InsertReturningGivesTheKeyAndValuesReadBack) {
  Transaction tr(*db);
  Statement ins(tr, "insert into t (name, n, x, num, d, ts) values (:name, :n, :x, :num, :d, :ts) returning id");
  ins.set("name", "abc").set("n", 7).set("x", 0.125).set("num", 12.345).set("d", Date{2020, 2, 29});
  ins.set("ts", Timestamp{2021, 3, 4, 5, 6, 7, 1234});
  // Fetching without a previous execute() runs the statement. The id was not bound, so the key
  // comes from the trigger.
  ASSERT_TRUE(ins.fetch());
  EXPECT_EQ(ins.row().asInt("ID"), 1);
  EXPECT_FALSE(ins.fetch());  // one output row only
  // The other parameters keep their values from the first run. The explicit execute() is needed
  // because the first result is exhausted.
  ins.set("name", "second");
  ins.execute();
  ASSERT_TRUE(ins.fetch());
  EXPECT_EQ(ins.row().asInt(0), 2);

  Statement sel(tr, "select id, name, n, x, num, d, ts from t where id = :id");
  sel.set("id", 1);
  ASSERT_TRUE(sel.fetch());
  const Row& r = sel.row();
  EXPECT_EQ(r.asText("NAME"), "abc");
  EXPECT_EQ(r.asInt("n"), 7);
  EXPECT_DOUBLE_EQ(r.asDouble("X"), 0.125);
  EXPECT_DOUBLE_EQ(r.asDouble("NUM"), 12.35);  // numeric(9,2) rounds
  EXPECT_EQ(*r.asDate("D"), (Date{2020, 2, 29}));
  // The last part of a Timestamp counts ten-thousandths of a second, so 1234 is 0.1234 s and must
  // survive the round trip exactly.
  EXPECT_EQ(*r.asTimestamp("TS"), (Timestamp{2021, 3, 4, 5, 6, 7, 1234}));
  EXPECT_FALSE(sel.fetch());
  tr.commit();
}

TEST_F(DbTest, NullsAndUnboundParameters) {
  Transaction tr(*db);
  Statement ins(tr, "insert into t (name, n, d, b) values (:name, :n, :d, :b)");
  ins.set("n", 3);  // name, d and b unbound: NULL
  ins.execute();
  // Without this, the 3 bound to n would be carried into the next run.
  ins.clearParameters();
  ins.setNull("n").set("name", nullptr);
  ins.execute();
  Statement sel(tr, "select name, n, d, b, ts from t order by id");
  ASSERT_TRUE(sel.fetch());
  EXPECT_TRUE(sel.row().isNull("NAME"));
  // A null reads as an empty text, no date, no bytes or 0, without an error. Those can be real
  // values too (day 0.0 is 30 December 1899), so code that must tell the difference has to ask
  // isNull() first.
  EXPECT_EQ(sel.row().asText("NAME"), "");
  EXPECT_FALSE(sel.row().isNull("N"));
  EXPECT_FALSE(sel.row().asDate("D").has_value());
  EXPECT_TRUE(sel.row().asBytes("B").empty());
  EXPECT_EQ(sel.row().asDays("TS"), 0.0);
  ASSERT_TRUE(sel.fetch());
  EXPECT_TRUE(sel.row().isNull("N"));
  EXPECT_EQ(sel.row().asInt("N"), 0);
  tr.commit();
}

TEST_F(DbTest, NamedParametersRepeatIgnoreCaseAndSkipLiteralsAndComments) {
  Transaction tr(*db);
  Statement s(tr,
              "select ':notme' as lit, cast(:A as integer) + cast(:a as integer) as twice, cast(:Name as varchar(10)) "
              "as nm /* :neither */ "
              "from rdb$database -- :nor\n");
  // :A and :a are one parameter, so a single set() fills both places and the sum is 21 + 21 = 42.
  s.set("a", 21).set("NAME", "x");
  ASSERT_TRUE(s.fetch());
  EXPECT_EQ(s.row().asText("LIT"), ":notme");
  EXPECT_EQ(s.row().asInt("TWICE"), 42);
  EXPECT_EQ(s.row().asText("NM"), "x");
  // Names that appear only inside a literal or a comment were never parameters, and binding them
  // is an error instead of being ignored.
  EXPECT_THROW(s.set("notme", 1), Error);
  EXPECT_THROW(s.set("neither", 1), Error);
  EXPECT_THROW((void)s.row().asInt("NOSUCH"), Error);
}

TEST_F(DbTest, CyrillicRoundTripsByteExactThroughWin1251Columns) {
  const std::string text = "АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯабвгдеёжзийклмнопрстуфхцчшщъыьэюя №«»—";
  Transaction tr(*db);
  Statement ins(tr, "insert into t (big) values (:v) returning id");
  ins.set("v", text);
  ASSERT_TRUE(ins.fetch());
  // The cast to octets returns the stored bytes without conversion to UTF-8. This shows what is
  // really in the column; a round trip alone could hide two conversion errors that cancel each
  // other.
  Statement sel(
      tr,
      "select big, char_length(big) cl, octet_length(big) ol, cast(big as varchar(300) character set octets) raw "
      "from t where id = :id");
  sel.set("id", ins.row().asInt(0));
  ASSERT_TRUE(sel.fetch());
  EXPECT_EQ(sel.row().asText("BIG"), text);
  EXPECT_EQ(sel.row().asInt("CL"), static_cast<std::int64_t>(plat::charCount(text)));
  EXPECT_EQ(sel.row().asInt("OL"), static_cast<std::int64_t>(plat::charCount(text)));  // one byte per character
  const Bytes raw = sel.row().asBytes("RAW");
  EXPECT_EQ(std::string(raw.begin(), raw.end()), plat::toCp1251(text));
  tr.commit();
}

TEST_F(DbTest, CharactersWindows1251LacksBecomeQuestionMarks) {
  Transaction tr(*db);
  Statement ins(tr, "insert into t (name) values (:v) returning name");
  // The omega and the check mark have no place in Windows-1251, while the euro sign and the
  // Cyrillic letter have. Each lost character becomes one question mark, so the length stays five.
  ins.set("v", "aΩ€ж✓");
  ASSERT_TRUE(ins.fetch());
  EXPECT_EQ(ins.row().asText(0), "a?€ж?");
  tr.commit();
}

TEST_F(DbTest, TextLongerThanTheColumnFailsWithTheServersTextAndWritesNothing) {
  Transaction tr(*db);
  Statement ins(tr, "insert into t (name) values (:v)");
  ins.set("v", "абвгдежзий");  // ten characters (twenty UTF-8 bytes) fit
  ins.execute();
  // One character over the column's ten. The limit counts characters, not UTF-8 bytes.
  ins.set("v", "абвгдежзийк");
  try {
    ins.execute();
    FAIL() << "no error for eleven characters";
  } catch (const Error& e) {
    // The server's own wording must reach the caller, together with the database path and an error
    // code that is not 0.
    EXPECT_NE(std::string(e.what()).find("string right truncation"), std::string::npos) << e.what();
    EXPECT_EQ(e.location(), path);
    EXPECT_NE(e.code(), 0);
  }
  tr.commit();  // the transaction is still usable
  EXPECT_EQ(count(*db), 1);
}

TEST_F(DbTest, BinaryBlobsAreBytesUntouched) {
  Bytes all;
  // All 256 byte values, three times over. The zero bytes would end the data early, and the upper
  // half would change, if any step treated the blob as text.
  for (int k = 0; k < 3; ++k)
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<std::uint8_t>(b));
  Bytes large(200000);
  // 200000 bytes do not fit into one blob segment of at most 65535, so writing and reading must
  // work in pieces. The uneven pattern would reveal a piece that is lost, doubled or out of order.
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<std::uint8_t>((i * 7919) >> 3);
  Transaction tr(*db);
  Statement ins(tr, "insert into t (b, tb) values (:b, :tb) returning id");
  ins.set("b", all).set("tb", "текст");
  ASSERT_TRUE(ins.fetch());
  ins.set("b", large).set("tb", nullptr);
  ins.execute();
  Statement sel(tr, "select b, octet_length(b) ol, tb from t order by id");
  ASSERT_TRUE(sel.fetch());
  EXPECT_EQ(sel.row().asBytes("B"), all);
  EXPECT_EQ(sel.row().asText("TB"), "текст");
  ASSERT_TRUE(sel.fetch());
  EXPECT_EQ(sel.row().asInt("OL"), 200000);
  EXPECT_EQ(sel.row().asBytes("B"), large);
  tr.commit();
}

// A message field keeps its length in 16 bits: longer texts and byte
// strings reach a binary blob whole and are refused anywhere else, never cut.
TEST_F(DbTest, ValuesBeyondSixtyFourKilobytesAreStoredWholeOrRefused) {
  std::string text(70000, 'x');
  // A mark at every 97th character. The distance does not divide the usual block sizes, so a
  // shifted or repeated block changes the comparison.
  for (std::size_t i = 0; i < text.size(); i += 97) text[i] = 'y';
  Transaction tr(*db);
  Statement ins(tr, "insert into t (b) values (:b) returning id");
  ins.set("b", text);
  ASSERT_TRUE(ins.fetch());
  ins.set("b", std::string(65535, 'z'));  // the longest a field can carry
  ins.execute();
  Statement sel(tr, "select octet_length(b) ol, b from t order by id");
  ASSERT_TRUE(sel.fetch());
  EXPECT_EQ(sel.row().asInt("OL"), 70000);
  // Compared inside EXPECT_TRUE so that a failure does not print 70000 characters.
  EXPECT_TRUE(sel.row().asText("B") == text) << "the stored bytes differ";
  ASSERT_TRUE(sel.fetch());
  EXPECT_EQ(sel.row().asInt("OL"), 65535);
  tr.commit();

  Transaction tr2(*db);
  Statement tb(tr2, "insert into t (tb) values (:tb)");
  // The same text goes whole into the binary blob above, but a text blob must refuse it.
  tb.set("tb", text);
  EXPECT_THROW(tb.execute(), Error);
  Statement octets(tr2, "select octet_length(cast(:v as varchar(32000) character set octets)) from rdb$database");
  octets.set("v", Bytes(70000, 1));
  try {
    octets.execute();
    FAIL() << "no error for 70000 bytes";
  } catch (const Error& e) {
    // The message names the parameter, in upper case, and gives the real length, so the caller can
    // find the value at fault.
    EXPECT_NE(std::string(e.what()).find(":V is 70000 bytes long"), std::string::npos) << e.what();
  }
  tr2.commit();
  // The two rows of the first transaction remain; the refused statements added none.
  EXPECT_EQ(count(*db), 2);
}

TEST_F(DbTest, ExecuteProcedureOutputsAndSelectableProcedures) {
  Transaction tr(*db);
  Statement ex(tr, "execute procedure twice (:v, :s)");
  ex.set("v", 21).set("s", "ёлка");
  ASSERT_TRUE(ex.fetch());
  EXPECT_EQ(ex.row().asInt("W"), 42);
  // The server itself must know the text as Windows-1251 for upper() to change Cyrillic letters.
  EXPECT_EQ(ex.row().asText("U"), "ЁЛКА");
  EXPECT_FALSE(ex.fetch());

  Statement sel(tr, "select i from upto(:k)");
  sel.set("k", 4);
  std::vector<std::int64_t> got;
  while (sel.fetch()) got.push_back(sel.row().asInt(0));
  EXPECT_EQ(got, (std::vector<std::int64_t>{1, 2, 3, 4}));
  sel.set("k", 0);
  EXPECT_FALSE(sel.fetch() && sel.fetch());  // exhausted until executed again
  // Binding a new value does not start the procedure again; execute() does, and with k = 0 it
  // gives no rows.
  sel.execute();
  EXPECT_FALSE(sel.fetch());
  tr.commit();
}

TEST_F(DbTest, ATransactionDestroyedUncommittedLeavesNothing) {
  {
    // The block ends without commit(), so the destructor has to roll back. The row did exist
    // inside the transaction, as the affected count of 1 shows.
    Transaction tr(*db);
    Statement ins(tr, "insert into t (name) values ('x')");
    ins.execute();
    EXPECT_EQ(ins.affectedRows(), 1u);
  }
  EXPECT_EQ(count(*db), 0);
  {
    Transaction tr(*db);
    tr.execute("insert into t (name) values ('y')");
    tr.rollback();
    EXPECT_FALSE(tr.active());
    // Committing after a rollback throws, so a caller cannot take the lost work for saved.
    EXPECT_THROW(tr.commit(), Error);
  }
  EXPECT_EQ(count(*db), 0);
}

TEST_F(DbTest, AFailedStatementUndoesItsOwnPartialWork) {
  Transaction tr(*db);
  // The second row of the same statement breaks the key: neither row stays.
  EXPECT_THROW(tr.execute("insert into t (id, name) select 5, 'a' from rdb$database union all "
                          "select 5, 'b' from rdb$database"),
               Error);
  // Committed on purpose: a rollback would also leave no rows and would prove nothing about the
  // undo of the single statement.
  tr.commit();
  EXPECT_EQ(count(*db), 0);
}

// A transaction that reserves a table keeps every other writer of it
// waiting: another reserving one until it ends (or its lock wait runs out),
// so a find-or-create in it cannot interleave with another.
TEST_F(DbTest, AReservingTransactionKeepsOtherWritersOfItsTablesWaiting) {
  // A second attachment to the same file stands in for another program that writes to the table.
  Database other = Database::attach(path);
  {
    Transaction first(*db, {"T"}, 5);
    Statement ins(first, "insert into t (name) values ('first')");
    ins.execute();
    try {
      // The table is reserved when the transaction starts, so the constructor itself waits and
      // then throws, before any statement has run.
      Transaction second(other, {"T"}, 1);
      ADD_FAILURE() << "started beside the first";
    } catch (const Error& e) {
      EXPECT_EQ(e.code(), 335544510L) << e.what();  // isc_lock_timeout
      // A lock wait that ran out is kept apart from a conflict such as the deadlock below, which
      // is worth another run.
      EXPECT_FALSE(isLockConflict(e));
    }
    first.commit();
  }
  // Once it has ended the other finds what it wrote; a conflict is run again.
  int runs = 0;
  const std::int64_t seen = inReservingTransaction(other, {"T"}, 5, [&](Transaction& tr) {
    Statement q(tr, "select count(*) from t where name = 'first'");
    // The first run fails with an imitated deadlock, and the helper calls the function again in a
    // new transaction, hence two runs. A function passed here must therefore bear being run more
    // than once.
    if (++runs == 1) throw Error("a deadlock", other.location(), 335544336L);  // isc_deadlock
    q.fetch();
    return q.row().asInt(0);
  });
  EXPECT_EQ(seen, 1);
  EXPECT_EQ(runs, 2);
  // An error that is no lock conflict is not repeated but passed on to the caller.
  EXPECT_THROW(inReservingTransaction(other, {"T"}, 5, [&](Transaction&) { throw Error("no conflict", "", 1); }),
               Error);
}

TEST_F(DbTest, CommitClosesOpenCursors) {
  Transaction tr(*db);
  tr.execute("insert into t (name) values ('a')");
  tr.execute("insert into t (name) values ('b')");
  Statement sel(tr, "select name from t");
  ASSERT_TRUE(sel.fetch());
  // One of two rows has been fetched. The commit must succeed without the caller first reading the
  // cursor to its end or destroying the statement.
  tr.commit();  // the cursor of sel is still open
  EXPECT_EQ(count(*db), 2);
}

TEST_F(DbTest, TDateTimesGoInAndComeOutAsDayNumbers) {
  // A day number counts from 30 December 1899, with the time of day as its fraction. Before that
  // date the whole part runs backwards but the fraction still runs forwards: -1.25 is 29 December
  // at 06:00, not 28 December at 18:00.
  struct Case {
    double days;
    Timestamp t;
  };
  const Case cases[] = {
      {0.0, {1899, 12, 30, 0, 0, 0, 0}},
      {2.5, {1900, 1, 1, 12, 0, 0, 0}},
      {-1.25, {1899, 12, 29, 6, 0, 0, 0}},
      {45000.0, {2023, 3, 15, 0, 0, 0, 0}},
      {36526.75, {2000, 1, 1, 18, 0, 0, 0}},
      {1.0 + 1.0 / 86400.0, {1899, 12, 31, 0, 0, 1, 0}},
      {45000.5 + 0.123 / 86400.0, {2023, 3, 15, 12, 0, 0, 1230}},
  };
  Transaction tr(*db);
  Statement ins(tr, "insert into t (d, ts) values (:d, :ts) returning d, ts");
  for (const Case& c : cases) {
    // The same number goes in twice: the date column takes just its day, the timestamp its day and
    // time.
    ins.setDateOfDays("d", c.days).setDays("ts", c.days);
    ins.execute();
    ASSERT_TRUE(ins.fetch());
    EXPECT_EQ(*ins.row().asTimestamp("TS"), c.t) << c.days;
    EXPECT_EQ(*ins.row().asDate("D"), (Date{c.t.year, c.t.month, c.t.day})) << c.days;
    // 1e-8 of a day is just under a millisecond, which leaves room for the timestamp's steps of
    // 0.0001 s.
    EXPECT_NEAR(ins.row().asDays("TS"), c.days, 1e-8) << c.days;
  }
  tr.commit();
}

TEST_F(DbTest, InvalidDatesAreRefusedBeforeReachingTheDatabase) {
  Transaction tr(*db);
  Statement ins(tr, "insert into t (d) values (:d)");
  ins.set("d", Date{2021, 2, 29});
  // 2021 has no 29 February. The value is accepted by set() and refused on execute().
  EXPECT_THROW(ins.execute(), Error);
  tr.commit();
  EXPECT_EQ(count(*db), 0);
}

TEST(DbOpen, AMissingFileIsAClearErrorNamingIt) {
  testsupport::useTestLockFolder();
  testsupport::TempDir dir;
  // The folder "none" does not exist, so neither does the file.
  const std::string path = (dir / "none" / "Q12.fdb").string();
  try {
    Database::attach(path);
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.location(), path);
    EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
  }
}

TEST(DbOpen, AFileThatIsNoDatabaseIsAClearError) {
  testsupport::useTestLockFolder();
  testsupport::TempDir dir;
  const std::string path = (dir / "Q12.fdb").string();
  // An existing file with plain text where a database header should be.
  testsupport::writeFile(path, std::string(20000, 'x'));
  try {
    Database::attach(path);
    FAIL();
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
  }
  EXPECT_EQ(testsupport::readFile(path), std::string(20000, 'x'));  // left as it was
}

TEST(DbOpen, CreatingOverAnExistingFileFailsAndKeepsIt) {
  testsupport::useTestLockFolder();
  testsupport::TempDir dir;
  const std::string path = (dir / "Q12.fdb").string();
  testsupport::writeFile(path, "keep");
  // create() must not replace a file that is already there, whatever it contains.
  EXPECT_THROW(Database::create(path), Error);
  EXPECT_EQ(testsupport::readFile(path), "keep");
}

// A path the client library cannot resolve, and one whose error text fills
// the library's whole status buffer: clear errors naming the path.
TEST(DbOpen, LinkLoopsAndVeryLongPathsAreClearErrors) {
  testsupport::useTestLockFolder();
  testsupport::TempDir dir;
  // Two links that point at each other, so resolving either of them never ends at a file.
  std::filesystem::create_symlink(dir / "b.fdb", dir / "a.fdb");
  std::filesystem::create_symlink(dir / "a.fdb", dir / "b.fdb");
  const std::string loop = (dir / "a.fdb").string();
  // Attaching and creating both have to detect the loop and name the path as the caller gave it.
  for (const bool creating : {false, true}) {
    try {
      if (creating) Database::create(loop);
      else Database::attach(loop);
      FAIL();
    } catch (const Error& e) {
      EXPECT_EQ(e.location(), loop);
      EXPECT_NE(std::string(e.what()).find(loop), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find("symbolic links"), std::string::npos) << e.what();
    }
  }
  // Each added part has 200 characters, below the usual limit of 255 for one name, so it is the
  // path as a whole that is too long.
  std::string longPath = dir.path().string();
  while (longPath.size() < 4000) longPath += "/" + std::string(200, 'x');
  longPath += "/Q12.fdb";
  try {
    Database::attach(longPath);
    FAIL();
  } catch (const Error& e) {
    const std::string text = e.what();
    // Searching backwards from position 0 can match only there, so 0 means that the message begins
    // with this text.
    EXPECT_EQ(text.rfind("Cannot open database \"" + longPath + "\": ", 0), 0u);
    // The fixed words around the path take 25 characters, which the allowance of 30 covers.
    EXPECT_LE(text.size(), longPath.size() + 30 + 4096);  // at most the status buffer after the path
  }
}

TEST(DbOpen, LocationsWithAHostGoToAServer) {
  EXPECT_FALSE(isServerLocation("/data/Q12.fdb"));
  EXPECT_FALSE(isServerLocation("relative/Q12.fdb"));
  // A host before the colon marks a server, with or without a port after a slash. Slashes alone,
  // as in the two paths above, mean a local file.
  EXPECT_TRUE(isServerLocation("localhost:/data/Q12.fdb"));
  EXPECT_TRUE(isServerLocation("10.0.0.5/3051:/data/Q12.fdb"));
}

// A statement run in a transaction of its own: committed when it has run, so
// another attachment sees it at once.
TEST_F(DbTest, AStatementOfItsOwnIsCommittedWhenItHasRun) {
  // The result is the number of affected rows. The explicit key 10 bypasses the generator, so the
  // next insert still gets 1.
  EXPECT_EQ(execute(*db, "insert into t (id, name) values (:id, :name)",
                    {{"id", Value(std::int64_t{10})}, {"name", Value(std::string("Иван"))}}),
            1u);
  const std::optional<Row> returned = selectFirst(*db, "insert into t (name, n) values (:name, :n) returning id",
                                                  {{"name", Value(std::string("b"))}, {"n", Value()}});
  ASSERT_TRUE(returned);
  EXPECT_EQ(returned->asInt(0), 1);  // the generator's first key
  Database other = Database::attach(path);
  const std::vector<Row> all = selectAll(other, "select id, name, n from t order by id", {}, Access::ReadOnly);
  // Ordered by id, the second insert comes first: row 0 has key 1 and a null n, row 1 has key 10.
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[1].asText("NAME"), "Иван");
  EXPECT_TRUE(all[0].isNull("N"));
  EXPECT_FALSE(
      selectFirst(other, "select id from t where id = :id", {{"id", Value(std::int64_t{99})}}, Access::ReadOnly));
  // Keys 1 and 10 both match, so two rows change and the sum read through the first attachment is
  // 3 + 3 = 6.
  EXPECT_EQ(execute(other, "update t set n = 3 where id <= :id", {{"id", Value(std::int64_t{10})}}), 2u);
  EXPECT_EQ(std::get<std::int64_t>(scalar(*db, "select sum(n) from t")), 6);
}

// A statement that fails (or cannot be bound, or writes in a read-only run)
// leaves nothing: its transaction is rolled back, so no lock of it keeps
// another attachment's writer of the table waiting.
TEST_F(DbTest, AStatementOfItsOwnThatThrowsIsRolledBack) {
  // Three failures at different points: while the statement runs, while a parameter is bound, and
  // on a write in a read-only transaction.
  EXPECT_THROW(execute(*db,
                       "insert into t (id, name) select 5, 'a' from rdb$database union all "
                       "select 5, 'b' from rdb$database"),
               Error);
  EXPECT_THROW(execute(*db, "insert into t (id) values (:id)", {{"nosuch", Value(std::int64_t{1})}}), Error);
  EXPECT_THROW(selectFirst(*db, "insert into t (id) values (7) returning id", {}, Access::ReadOnly), Error);
  EXPECT_EQ(count(*db), 0);
  Database other = Database::attach(path);
  Transaction reserving(other, {"T"}, 1);  // an Error of isc_lock_timeout while one of them were open
  Statement ins(reserving, "insert into t (id) values (8)");
  ins.execute();
  reserving.commit();
  // The row with key 8 is the only one, so none of the three failed statements left anything
  // behind.
  EXPECT_EQ(count(*db), 1);
}

// The statement is released with its transaction: the table it read can be
// dropped at once on the same attachment.
TEST_F(DbTest, AStatementOfItsOwnIsReleasedWhenItEnds) {
  execute(*db, "insert into t (id) values (1)");
  EXPECT_EQ(selectAll(*db, "select id from t", {}, Access::ReadOnly).size(), 1u);
  // Stops after the first row, so this run may end with its cursor not read to the end.
  EXPECT_TRUE(selectFirst(*db, "select id from t"));
  Transaction tr(*db);
  // The drop would fail with the table in use if one of the statements above were still held by
  // the attachment.
  tr.execute("drop table t");
  tr.commit();
  // The table is really gone: the same select that worked before now throws.
  EXPECT_THROW(selectAll(*db, "select id from t"), Error);
}
