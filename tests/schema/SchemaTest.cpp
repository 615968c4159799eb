// The structure of Q12.fdb: the template the build makes, its creation and
// check (also through q12db), keys, constraints and the two views.
#include "core/DatabaseSchema.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <thread>

#include "tests/support/DbTestSupport.h"

using namespace plat::db;
using testsupport::FreshDatabase;
using testsupport::intOf;
using testsupport::Params;
using testsupport::rows;
using testsupport::scalar;

namespace {

// The tests run this program as a separate process. It cannot open a database that this process
// still holds, so each test that expects a successful check closes its own attachment first.
std::string q12db() { return (testsupport::binaryDir() / "bin" / "q12db").string(); }

// The names in a text: runs of capital letters, digits, "_" and "$".
std::set<std::string> words(const std::string& text) {
  // Collecting into a set makes layout, headings and repeated names irrelevant to the lookups.
  // Lower-case letters end a word, so "GEN_ECG_ID Table" gives GEN_ECG_ID and T; such stray
  // fragments do no harm, because callers only ask whether a full name is present.
  std::set<std::string> out;
  std::string word;
  // The added blank ends the last word. Without it a text that ends in "STUDY" would leave that
  // name in word and never insert it.
  for (char c : text + " ") {
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$') {
      word += c;
    } else if (!word.empty()) {
      out.insert(word);
      word.clear();
    }
  }
  return out;
}

// Feeds isql-fb a one-line script and returns the names in whatever it printed. Error output is
// merged into the same text, so a failed run shows its reason in the test message; the failure is
// not fatal, and the names found so far are still returned.
std::set<std::string> isqlShow(const std::string& path, const std::string& what) {
  testsupport::TempDir dir;
  testsupport::writeFile(dir / "in.sql", "show " + what + ";\n");
  std::string out;
  const int rc =
      testsupport::runCommand("isql-fb -q -ch UTF8 -i '" + (dir / "in.sql").string() + "' '" + path + "' 2>&1", &out);
  EXPECT_EQ(rc, 0) << out;
  return words(out);
}

} // namespace

// isql-fb, an independent reader, finds every object that the system's
// programs rely on in the template the build made.
TEST(Template, IsqlShowsEveryTableGeneratorTriggerProcedureAndView) {
  // This test uses no FreshDatabase, so it chooses the lock folder itself and gives isql-fb a
  // copy, which keeps the template out of the other program's hands.
  testsupport::useTestLockFolder();
  testsupport::TempDir dir;
  const std::string path = (dir / "Q12.fdb").string();
  std::filesystem::copy_file(testsupport::templateDatabase(), path);

  // The comparison goes one way only: each listed name must exist, while further tables are
  // allowed. The same holds for the other kinds of object below, so a new object does not break
  // this test, but a renamed or dropped one does.
  const auto tables = isqlShow(path, "tables");
  for (const char* t : {"PACIENT",
                        "STUDY",
                        "ECG",
                        "AREA",
                        "DOCTOR",
                        "DIAGN",
                        "CLINIC",
                        "OTDEL",
                        "CONSULTANT",
                        "MEDSISTER",
                        "REGISTRATIONAREA",
                        "STUDYDATA",
                        "STUDYSTATISTIC",
                        "DOCTORVALUES",
                        "HOLTERSTATISTIC",
                        "STATISTIC",
                        "TMPFILES",
                        "LASTRECORD",
                        "VERSION",
                        "PROMED",
                        "EXPERTSTATISTIC"})
    EXPECT_TRUE(tables.count(t)) << "table " << t;
  const auto views = isqlShow(path, "views");
  for (const char* v : {"TT", "STANDARDSTUDY"}) EXPECT_TRUE(views.count(v)) << "view " << v;
  const auto generators = isqlShow(path, "generators");
  for (const char* g :
       {"GEN_PACIENT_ID", "GEN_STUDY_ID", "GEN_ECG_ID", "GEN_AREA_ID", "GEN_DOCTOR_ID", "GEN_DIA_ID", "GEN_SENDING",
        "GEN_HOLTERSTATISTIC_ID", "GEN_STUDYSTATISTIC_ID", "GEN_STUDYDATA_ID", "GEN_DOCTORVALUES_ID", "GEN_OTDEL_ID",
        "GEN_CONSULTANT_ID", "GEN_REGISTRATIONAREA_ID", "GEN_MEDSISTER_ID", "GEN_TMP_ID", "GEN_PROMED_ID"})
    EXPECT_TRUE(generators.count(g)) << "generator " << g;
  const auto triggers = isqlShow(path, "triggers");
  for (const char* t : {"HOLTERSTATISTIC_BI0", "STUDYSTATISTIC_BI0", "STUDYDATA_BI0", "DOCTORVALUES_BI0", "OTDEL_BI0",
                        "CONSULTANT_BI0", "MEDSISTER_BI0", "REGISTRATIONAREA_BI0"})
    EXPECT_TRUE(triggers.count(t)) << "trigger " << t;
  const auto procedures = isqlShow(path, "procedures");
  for (const char* p : {"CHECK_PACIENT_EXISTS",
                        "DEFSELSTUDYS",
                        "GETECGCOUNT",
                        "GET_AREA_ID",
                        "GET_DIAGN_ID",
                        "GET_DOCTOR_ID",
                        "GET_GEN_PACIENT_ID",
                        "GET_GEN_STUDY_ID",
                        "INSAREA",
                        "INSDIAGN",
                        "INSDOCTOR",
                        "INSECG",
                        "INSPACIENT",
                        "INSSTUDY",
                        "LOADDAN",
                        "LOADDGNCODES",
                        "LOADOTV",
                        "LOADOTVBYID",
                        "LOADSTAT",
                        "SEARCHSTUDY",
                        "SEARCHPACIENT",
                        "SEARCHSTUDYPATIENT",
                        "SETDINMODE",
                        "SETDINMODEALL",
                        "SETDINMODEARCH",
                        "SOMESTUDY",
                        "GET_OTDEL_ID",
                        "GET_CONSULTANT_ID",
                        "GET_MEDSISTER_ID",
                        "INSOTDEL",
                        "INSCONSULTANT",
                        "INSMEDSISTER"})
    EXPECT_TRUE(procedures.count(p)) << "procedure " << p;
  const auto functions = isqlShow(path, "functions");
  for (const char* f : {"UDF_COMPAREYEARS", "UDF_COMPAREFIO", "UDF_READZAKL", "UDF_READKD", "UDF_READMED",
                        "UDF_READLEADS", "UDF_SEARCHDEC", "UDF_SEARCHDECGROUP"})
    EXPECT_TRUE(functions.count(f)) << "function " << f;
}

// A full validation prints nothing when it finds nothing to report, so the test asks for empty
// output as well as a zero exit status.
TEST(Template, GfixFindsItClean) {
  std::string out;
  const int rc = testsupport::runCommand("gfix -v -full '" + testsupport::templateDatabase().string() + "' 2>&1", &out);
  EXPECT_EQ(rc, 0) << out;
  EXPECT_EQ(out, "");
}

TEST(Template, HoldsNoDataAndEveryGeneratorStandsAtZero) {
  FreshDatabase f;
  for (const char* t : {"PACIENT", "STUDY", "ECG", "AREA", "DOCTOR", "DIAGN", "CLINIC", "OTDEL", "CONSULTANT",
                        "MEDSISTER", "STATISTIC", "TMPFILES", "LASTRECORD", "VERSION"})
    EXPECT_EQ(intOf(scalar(f.db(), std::string("select count(*) from ") + t)), 0) << t;
  // The system flag leaves out Firebird's own generators. Each remaining one is read with
  // gen_id(..., 0), which adds nothing and so does not disturb the value under test; rdb$database
  // serves because it has exactly one row.
  for (const auto& r : rows(f.db(), "select rdb$generator_name from rdb$generators where rdb$system_flag = 0"))
    EXPECT_EQ(intOf(scalar(f.db(), "select gen_id(" + r.asText(std::size_t{0}) + ", 0) from rdb$database")), 0);
}

// The order matters as well as the names, so columns are read by field position. Samples at the
// start, in the middle and at the end reveal a column that was inserted, dropped or moved between
// them.
TEST(Template, HolterStatisticHasItsColumnsInOrder) {
  FreshDatabase f;
  const auto cols = rows(f.db(),
                         "select rdb$field_name from rdb$relation_fields where rdb$relation_name = 'HOLTERSTATISTIC' "
                         "order by rdb$field_position");
  // Fatal on purpose: the checks below index up to cols[153], the last of the 154 columns.
  ASSERT_EQ(cols.size(), 154u);  // ID, STUDY_ID and the 152 values
  EXPECT_EQ(cols[0].asText(std::size_t{0}), "ID");
  EXPECT_EQ(cols[1].asText(std::size_t{0}), "STUDY_ID");
  EXPECT_EQ(cols[2].asText(std::size_t{0}), "ECGLENGTH");
  // Index 47 is the 46th of the values, since the first two columns are the keys.
  EXPECT_EQ(cols[47].asText(std::size_t{0}), "BAP_NE_OPR");
  EXPECT_EQ(cols[153].asText(std::size_t{0}), "R_IND_REKOM");
}

TEST(Schema, CreateMakesTheCompleteStructureAndQ12dbAgrees) {
  testsupport::useTestLockFolder();
  testsupport::TempDir dir;
  const std::string path = (dir / "new.fdb").string();
  q12::createDatabase(path);
  {
    // The inner block ends this attachment before q12db starts; a database still held open here
    // would make the check end with status 2.
    Database db = Database::attach(path);
    // An empty list is how missingStructure reports a complete database.
    EXPECT_EQ(q12::missingStructure(db), std::vector<std::string>{});
  }
  std::string out;
  // The exit status of q12db separates three outcomes, which the tests below rely on: 0 for a
  // complete structure, 1 for a database that opens but is incomplete or damaged, and 2 when the
  // file cannot be opened or created.
  EXPECT_EQ(testsupport::runCommand(q12db() + " check '" + path + "' 2>&1", &out), 0) << out;
  EXPECT_NE(out.find("complete structure"), std::string::npos) << out;

  const std::string other = (dir / "other.fdb").string();
  // The same creation, now through the command line, followed by a check in a further process.
  EXPECT_EQ(testsupport::runCommand(q12db() + " create '" + other + "' 2>&1", &out), 0) << out;
  EXPECT_EQ(testsupport::runCommand(q12db() + " check '" + other + "' 2>&1", &out), 0) << out;
  // Creating over an existing file fails and leaves it alone.
  const auto size = std::filesystem::file_size(other);
  EXPECT_EQ(testsupport::runCommand(q12db() + " create '" + other + "' 2>&1", &out), 2) << out;
  EXPECT_NE(out.find(other), std::string::npos) << out;
  // An unchanged size alone would not prove that the contents survived, so the check after it
  // confirms that the file is still a complete database.
  EXPECT_EQ(std::filesystem::file_size(other), size);
  EXPECT_EQ(testsupport::runCommand(q12db() + " check '" + other + "' 2>&1", &out), 0) << out;
}

TEST(Schema, ScriptsSplitIntoStatementsAcrossTerminatorChanges) {
  // The script holds the cases a plain split at ";" would get wrong: a semicolon inside a block
  // comment, one inside a string, and those in a procedure body while "^" is the terminator. SET
  // TERM is recognised in either letter case and is itself ended by the terminator in force before
  // it.
  const auto st = q12::splitSqlScript(
      "-- heading\ncreate table a (x integer);\n/* note; with ; */\nSET TERM ^ ;\n"
      "create procedure p as begin x = ';'; end^\nset term ; ^\ncommit;\n");
  // Five commands end in a terminator, but the two SET TERM lines only steer the splitting and are
  // not returned, which leaves three. Comments are dropped too, so the first statement starts
  // directly at "create".
  ASSERT_EQ(st.size(), 3u);
  EXPECT_EQ(st[0], "create table a (x integer)");
  EXPECT_EQ(st[1], "create procedure p as begin x = ';'; end");
  EXPECT_EQ(st[2], "commit");
}

TEST(Schema, AMissingProcedureIsNamedByCheckOpenAndQ12db) {
  FreshDatabase f;
  {
    // The drop is committed and the transaction ended before the structure is read, so that the
    // check sees the changed procedures.
    Transaction tr(f.db());
    tr.execute("drop procedure LOADDAN");
    tr.commit();
  }
  // Equality with a one-element list also proves that nothing else is reported as missing.
  EXPECT_EQ(q12::missingStructure(f.db()), std::vector<std::string>{"procedure LOADDAN"});
  // openDatabase and q12db open the file by its path, so this attachment has to go first.
  f.close();
  try {
    q12::openDatabase(f.path());
    // Reached only if the database opened. FAIL returns from the test by itself, so it does not
    // end up in the handler below.
    FAIL() << "opened a database without LOADDAN";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find(f.path()), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("procedure LOADDAN"), std::string::npos) << e.what();
  }
  std::string out;
  // Status 1, not 2: the file opens, but its structure is incomplete.
  EXPECT_EQ(testsupport::runCommand(q12db() + " check '" + f.path() + "' 2>&1", &out), 1) << out;
  EXPECT_NE(out.find("procedure LOADDAN"), std::string::npos) << out;
}

TEST(Schema, AnOlderDatabaseWithNarrowColumnsIsNotComplete) {
  testsupport::useTestLockFolder();
  testsupport::TempDir dir;
  const std::string path = (dir / "old.fdb").string();
  {
    // The block closes the database before openDatabase tries the same path at the end. Otherwise
    // the expected error could come from the file being in use and not from its old structure.
    CreateOptions o;
    o.defaultCharset = "WIN1251";
    Database db = Database::create(path, {}, o);
    Transaction tr(db);
    // One table covers three cases at once: FAM exists but is too narrow at 20 characters, NAME is
    // wide enough at 30, and PNAME is absent.
    tr.execute("create table pacient (id integer not null, fam varchar(20), name varchar(30))");
    tr.commit();
    const auto missing = q12::missingStructure(db);
    // Compares whole messages. A narrow column carries its two widths in the message, while a
    // missing one is reported by its name alone, so the check on PACIENT.NAME rules out only the
    // message for a missing column.
    auto has = [&](const std::string& s) { return std::find(missing.begin(), missing.end(), s) != missing.end(); };
    EXPECT_TRUE(has("column PACIENT.FAM holds 20 characters, needs 30"));
    EXPECT_FALSE(has("column PACIENT.NAME"));
    EXPECT_TRUE(has("column PACIENT.PNAME"));
    // From here on the objects are absent altogether, one of each kind: a table, a procedure and a
    // function.
    EXPECT_TRUE(has("table STUDY"));
    EXPECT_TRUE(has("procedure INSPACIENT"));
    EXPECT_TRUE(has("function UDF_READZAKL"));
  }
  EXPECT_THROW(q12::openDatabase(path), Error);
}

TEST(Schema, AnOlderProcedureWithoutNewerParametersIsNotComplete) {
  FreshDatabase f;
  {
    Transaction tr(f.db());
    // The procedure keeps its name but now has four inputs and one output, so a check that looked
    // only for procedure names would accept it. The parameters have to be compared too.
    tr.execute(
        "alter procedure SEARCHPACIENT (SFIO VARCHAR(100), SI VARCHAR(3), SO VARCHAR(3), GEN SMALLINT) "
        "returns (FAM VARCHAR(30)) as begin suspend; end");
    tr.commit();
  }
  const auto missing = q12::missingStructure(f.db());
  // Searches the list for one entry, because the shortened procedure may lack other parameters as
  // well.
  EXPECT_NE(std::find(missing.begin(), missing.end(), "parameter SEARCHPACIENT.VES"), missing.end());
}

TEST(Schema, ADatabaseInUseByAnotherProcessIsAClearErrorNamingTheFile) {
  FreshDatabase f;  // held open by this process's engine
  std::string out;
  // The file is in order, but it cannot be opened while this process holds it: status 2, which
  // keeps "in use" apart from "incomplete".
  EXPECT_EQ(testsupport::runCommand(q12db() + " check '" + f.path() + "' 2>&1", &out), 2) << out;
  EXPECT_NE(out.find(f.path()), std::string::npos) << out;
  EXPECT_NE(out.find("lock"), std::string::npos) << out;
}

TEST(Schema, MissingAndBrokenFilesAreClearErrorsNamingThem) {
  testsupport::useTestLockFolder();
  testsupport::TempDir dir;
  // No file is ever created at this path; the error has to repeat it in full.
  const std::string missing = (dir / "Q12.fdb").string();
  try {
    q12::openDatabase(missing);
    FAIL();
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find(missing), std::string::npos) << e.what();
  }
  const std::string broken = (dir / "broken.fdb").string();
  auto bytes = testsupport::readFile(testsupport::templateDatabase());
  // Cutting away two thirds leaves a file that cannot be opened at all, hence status 2. A cut of
  // only the last pages, tested further down, still opens and gives 1.
  bytes.resize(bytes.size() / 3);  // a truncated copy
  testsupport::writeFile(broken, bytes);
  std::string out;
  EXPECT_EQ(testsupport::runCommand(q12db() + " check '" + broken + "' 2>&1", &out), 2) << out;
  EXPECT_NE(out.find(broken), std::string::npos) << out;
  // A loop of symbolic links, and a path of 4,000 characters.
  std::filesystem::create_symlink(dir / "b.fdb", dir / "a.fdb");
  // The arguments are target, then link. A target need not exist when its link is made, so the two
  // can point at each other, and no lookup of either name ever reaches a file.
  std::filesystem::create_symlink(dir / "a.fdb", dir / "b.fdb");
  const std::string loop = (dir / "a.fdb").string();
  EXPECT_EQ(testsupport::runCommand(q12db() + " check '" + loop + "' 2>&1", &out), 2) << out;
  EXPECT_NE(out.find(loop), std::string::npos) << out;
  // Each round adds 201 characters, a slash and a name of 200, until the path has at least 4,000.
  // A single name stays within the 255 bytes that Linux file systems commonly allow, so it is the
  // path as a whole that is extreme. None of these folders is created.
  std::string longPath = dir.path().string();
  while (longPath.size() < 4000) longPath += "/" + std::string(200, 'x');
  EXPECT_EQ(testsupport::runCommand(q12db() + " check '" + longPath + "/Q12.fdb' 2>&1", &out), 2) << out;
  // Only the start of the output goes into the failure message, which would otherwise repeat the
  // whole long path.
  EXPECT_NE(out.find(longPath), std::string::npos) << out.substr(0, 200);
}

// The template's tables keep a key an insert gives; the newer tables always
// take the generator's next value.
TEST(Schema, KeyAssignment) {
  FreshDatabase f;
  auto& db = f.db();
  EXPECT_EQ(intOf(scalar(db, "insert into pacient (fam) values ('a') returning id")), 1);
  EXPECT_EQ(intOf(scalar(db, "insert into pacient (id, fam) values (500, 'b') returning id")), 500);
  // Gets 2, not 501: the key 500 given by hand left the generator where it was.
  EXPECT_EQ(intOf(scalar(db, "insert into pacient (fam) values ('c') returning id")), 2);
  // This study is also the parent of the rows inserted at the end of the test, so it must come
  // before them and keep its key 77.
  EXPECT_EQ(intOf(scalar(db, "insert into study (id, pacient_id) values (77, 1) returning id")), 77);
  EXPECT_EQ(intOf(scalar(db, "insert into ecg (study_id) values (77) returning id")), 1);
  // DIAGN has its key in KD, so that column is the one returned.
  EXPECT_EQ(intOf(scalar(db, "insert into diagn (name) values ('x') returning kd")), 1);
  EXPECT_EQ(intOf(scalar(db, "insert into tmpfiles (id_ecg) values (1) returning id")), 1);
  EXPECT_EQ(intOf(scalar(db, "insert into promed (person_id) values ('p') returning id")), 1);
  // The key 900 is overridden and the first row gets 1, the second 2. Code that needs the key of a
  // new row in these tables must read it back and not rely on the one it sent.
  for (const char* t : {"OTDEL", "CONSULTANT", "MEDSISTER", "REGISTRATIONAREA"}) {
    EXPECT_EQ(intOf(scalar(db, std::string("insert into ") + t + " (id, name) values (900, '') returning id")), 1) << t;
    EXPECT_EQ(intOf(scalar(db, std::string("insert into ") + t + " (name) values ('x') returning id")), 2) << t;
  }
  // Each table sees its first insert here, so each returns 1 in place of 900. STUDYDATA,
  // STUDYSTATISTIC and DOCTORVALUES are tied to STUDY by foreign keys and need study 77 from
  // above.
  for (const char* t : {"STUDYDATA", "STUDYSTATISTIC", "HOLTERSTATISTIC", "DOCTORVALUES"})
    EXPECT_EQ(intOf(scalar(db, std::string("insert into ") + t + " (id, study_id) values (900, 77) returning id")), 1)
        << t;
}

TEST(Schema, ForeignKeysOfTheStudy) {
  FreshDatabase f;
  auto& db = f.db();
  rows(db, "insert into study (id) values (1)");
  rows(db, "insert into study (id) values (2)");
  rows(db, "insert into study (id) values (3)");
  // Each study gets one dependent row in a different table, so the deletes below show for each
  // table separately whether the key blocks the delete or passes it on.
  rows(db, "insert into studydata (study_id) values (1)");
  rows(db, "insert into doctorvalues (study_id, css) values (2, 70)");
  rows(db, "insert into studystatistic (study_id) values (3)");
  EXPECT_THROW(rows(db, "delete from study where id = 1"), Error);
  EXPECT_THROW(rows(db, "delete from study where id = 3"), Error);
  rows(db, "delete from study where id = 2");  // its doctor values go with it
  EXPECT_EQ(intOf(scalar(db, "select count(*) from doctorvalues")), 0);
  // Values without a study are refused: STUDY_ID may not be left out.
  EXPECT_THROW(rows(db, "insert into doctorvalues (css) values (1)"), Error);
  EXPECT_THROW(rows(db, "insert into study (otdel_id) values (5)"), Error);
  EXPECT_THROW(rows(db, "insert into study (consultant_id) values (5)"), Error);
  EXPECT_THROW(rows(db, "insert into study (medsister_id) values (5)"), Error);
  // NULL in a foreign key refers to nothing and therefore needs no parent row, so a study may
  // leave all three open.
  rows(db, "insert into study (otdel_id, consultant_id, medsister_id) values (null, null, null)");
  const auto o = intOf(scalar(db, "insert into otdel (name) values ('') returning id"));
  rows(db, "insert into study (id, otdel_id) values (10, :o)", {{"o", o}});
  // Study 10 still refers to the row, so the delete is refused and does not reset OTDEL_ID to
  // NULL.
  EXPECT_THROW(rows(db, "delete from otdel"), Error);
}

TEST(Schema, LongestTextsAreStoredWholeAndLongerOnesRefused) {
  FreshDatabase f;
  auto& db = f.db();
  // Repeats a letter that takes two bytes in UTF-8: cyr(30) is 30 characters but 60 bytes. A limit
  // counted in bytes anywhere on the way would refuse or cut such a text.
  auto cyr = [](std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += "Щ";
    return s;
  };
  // Each text has exactly the length its column allows, and the row is read back through
  // "returning", so a silent cut would show as a difference.
  const auto r =
      rows(db, "insert into pacient (fam, pname, mip_id_num) values (:f, :p, :m) returning fam, pname, mip_id_num",
           {{"f", cyr(30)}, {"p", cyr(50)}, {"m", cyr(70)}});
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].asText("FAM"), cyr(30));
  EXPECT_EQ(r[0].asText("PNAME"), cyr(50));
  EXPECT_EQ(r[0].asText("MIP_ID_NUM"), cyr(70));
  EXPECT_EQ(r.size(), 1u);
  EXPECT_EQ(
      rows(db, "insert into study (institution) values (:i) returning institution", {{"i", cyr(300)}})[0].asText(0),
      cyr(300));
  EXPECT_EQ(
      rows(db, "insert into statistic (institution) values (:i) returning institution", {{"i", cyr(300)}})[0].asText(0),
      cyr(300));
  // One character over the limit has to raise an error; the text must not be stored shortened.
  EXPECT_THROW(rows(db, "insert into pacient (fam) values (:f)", {{"f", cyr(31)}}), Error);
  EXPECT_THROW(rows(db, "insert into study (institution) values (:i)", {{"i", cyr(301)}}), Error);
}

namespace {

// One row of input for the views. An empty optional is stored as NULL, which the views treat
// differently from 0 in some cases, and the time stays text because the insert casts it to a
// timestamp.
struct ViewStudy {
  int id;
  std::optional<int> holtertype;
  std::optional<int> number;
  const char* when;
};

// Keeps the order of the rows, so comparing the result checks the sorting of a view as well as its
// selection.
std::vector<std::int64_t> ids(const std::vector<Row>& rs) {
  std::vector<std::int64_t> out;
  for (const auto& r : rs) out.push_back(r.asInt("ID"));
  return out;
}

} // namespace

TEST(Schema, ViewsOfHolterAndOrdinaryStudies) {
  FreshDatabase f;
  auto& db = f.db();
  // Covers holter types 0 to 3 and NULL, combined with numbers that are NULL, zero or positive.
  // Studies 5, 6 and 9 share one time, as do 7 and 8, so that the order by id can be seen too.
  const ViewStudy studies[] = {
      {1, std::nullopt, std::nullopt, "2024-01-01 10:00"},
      {2, 0, 5, "2024-01-02 10:00"},
      {3, 1, 0, "2024-01-03 10:00"},
      {4, 1, 2, "2024-01-04 10:00"},
      {5, 2, std::nullopt, "2024-01-05 10:00"},
      {6, 2, 0, "2024-01-05 10:00"},
      {7, 3, 1, "2024-01-01 09:00"},
      {8, 3, std::nullopt, "2024-01-01 09:00"},
      {9, 0, 0, "2024-01-05 10:00"},
  };
  for (const auto& s : studies) {
    Params p{{"id", std::int64_t(s.id)}, {"w", std::string(s.when)}};
    // Both branches have to be a Value, so the number is wrapped explicitly; an empty optional
    // becomes NULL.
    p.emplace_back("h", s.holtertype ? Value(std::int64_t(*s.holtertype)) : Value());
    p.emplace_back("n", s.number ? Value(std::int64_t(*s.number)) : Value());
    rows(db,
         "insert into study (id, holtertype, number, inputdatetime, consultant_id) values (:id, :h, :n, "
         "cast(:w as timestamp), null)",
         p);
  }
  // Newest first, then the higher id first.
  EXPECT_EQ(ids(rows(db, "select * from tt")), (std::vector<std::int64_t>{6, 5, 4, 7}));
  // Only types NULL and 0 appear here, whatever their number, while TT takes type 2 with any
  // number and types 1 and 3 with a positive one. Study 3 (type 1, number 0) and study 8 (type 3,
  // number NULL) are therefore in neither view.
  EXPECT_EQ(ids(rows(db, "select * from standardstudy")), (std::vector<std::int64_t>{9, 2, 1}));
  const auto tt = rows(db, "select * from tt");
  ASSERT_FALSE(tt.empty());
  for (const char* c : {"ID", "PACIENT_ID", "REFER", "NUMBER", "DLIT", "OTVKOL", "INPUTDATETIME", "APMFLAG",
                        "MONITORAD", "REGNUM", "COMMENT", "DNI", "SOURCE", "DOMAINS", "CONSULTANT_ID"})
    EXPECT_TRUE(tt[0].has(c)) << c;
  // Together with the 15 names checked above, this size means that the view has no further column.
  EXPECT_EQ(tt[0].size(), 15u);
  EXPECT_EQ(rows(db, "select * from standardstudy")[0].size(), 26u);
}

TEST(Schema, ADatabaseStaysCleanThroughWritesAndDeletes) {
  FreshDatabase f;
  auto& db = f.db();
  // Each recording of 30,000 bytes is larger than an 8,192-byte page and spreads over several, so
  // both the writes and the deletes touch many pages. The fill byte differs from study to study.
  for (int i = 0; i < 20; ++i) {
    const auto s = intOf(scalar(db, "insert into study (pacient_id) values (1) returning id"));
    rows(db, "insert into ecg (study_id, ecgdata, leads) values (:s, :d, :l)",
         {{"s", s}, {"d", Bytes(30000, static_cast<std::uint8_t>(i))}, {"l", Bytes(12, 1)}});
    rows(db, "insert into doctorvalues (study_id, css) values (:s, 60)", {{"s", s}});
  }
  // The fresh generator numbered the studies 1 to 20, so this removes half of them. The ECG rows
  // are deleted by hand, while the doctor values go with their studies through the foreign key.
  rows(db, "delete from ecg where study_id <= 10");
  rows(db, "delete from study where id <= 10");
  // gfix needs the file to itself, so the attachment is closed before the validation.
  f.close();
  std::string out;
  EXPECT_EQ(testsupport::runCommand("gfix -v -full '" + f.path() + "' 2>&1", &out), 0) << out;
  EXPECT_EQ(out, "");
}

namespace {

// Rows down to the last pages of the file (3,000 of 1,900 characters); the
// database is closed for q12db.
void fillToTheLastPages(FreshDatabase& f) {
  {
    // The table is committed in a transaction of its own, because Firebird makes a new table
    // usable only after the commit; the rows follow in a second one.
    Transaction tr(f.db());
    tr.execute("create table filler (id integer, t varchar(1900))");
    tr.commit();
  }
  {
    Transaction tr(f.db());
    // The loop runs inside the engine as one statement, which saves 3,000 separate inserts. lpad
    // on an empty text builds a string of 1,900 times "x".
    tr.execute(
        "execute block as declare i integer = 0; begin while (i < 3000) do begin "
        "insert into filler values (:i, lpad('', 1900, 'x')); i = i + 1; end end");
    tr.commit();
  }
  f.close();
}

void cutLastPages(const std::filesystem::path& file) {
  // Removes 32 pages of 8,192 bytes, 262,144 bytes in all. The size must match the page size of
  // the database for the cut to fall between pages, and the file must be closed and larger than
  // this.
  std::filesystem::resize_file(file, std::filesystem::file_size(file) - 32 * 8192);
}

} // namespace

// A database file cut by its last 32 pages still holds the complete structure
// in its first pages; the check validates the pages as well and reports it.
TEST(Schema, ACheckOfADatabaseCutByItsLastPagesReportsTheDamage) {
  FreshDatabase f;
  fillToTheLastPages(f);
  std::string out;
  // The same file passes before the cut, so status 1 afterwards is due to the missing pages and
  // not to the added table.
  EXPECT_EQ(testsupport::runCommand(q12db() + " check '" + f.path() + "' 2>&1", &out), 0) << out;
  cutLastPages(f.path());
  EXPECT_EQ(testsupport::runCommand(q12db() + " check '" + f.path() + "' 2>&1", &out), 1) << out;
  EXPECT_NE(out.find("damaged pages"), std::string::npos) << out;
}

// gfix would read a file name that starts with '-' as one of its options: the
// page validation is given it as a path, so a sound file is complete and a cut
// one damaged.
TEST(Schema, ThePageValidationTakesANameThatStartsWithADashAsAPath) {
  FreshDatabase f;
  fillToTheLastPages(f);
  const std::filesystem::path dir = f.dir().path();
  // The names also contain a blank, so they have to reach the validation as one argument. Copying
  // is possible because the fill step has closed the database.
  std::filesystem::copy_file(f.path(), dir / "-sound copy.fdb");
  std::filesystem::copy_file(f.path(), dir / "-cut copy.fdb");
  cutLastPages(dir / "-cut copy.fdb");
  // Changes into the folder first so that q12db receives the bare name with the dash in front; a
  // full path would begin with "/" and would not test anything.
  const std::string check = "cd '" + dir.string() + "' && " + q12db() + " check ";
  std::string out;
  EXPECT_EQ(testsupport::runCommand(check + "'-sound copy.fdb' 2>&1", &out), 0) << out;
  EXPECT_NE(out.find("complete structure"), std::string::npos) << out;
  EXPECT_EQ(testsupport::runCommand(check + "'-cut copy.fdb' 2>&1", &out), 1) << out;
  EXPECT_NE(out.find("damaged pages"), std::string::npos) << out;
}

// A process killed in the middle of its writes leaves pages it had
// allocated unlisted (gfix's warnings, freed by the next sweep): no damage.
// The check says how many and passes, so an installation starts again after
// a hard stop; an error of the validation still fails it (above).
TEST(Schema, PagesThatAKilledWriterLeftAreWarningsNotDamage) {
  FreshDatabase f;
  // isql-fb, gfix and q12db each need the file, so this process lets go of it for the whole test.
  f.close();
  // All five million inserts are one statement, and the commit comes only after it, so a kill
  // during the loop hits a transaction that is still open.
  testsupport::writeFile(f.dir() / "fill.sql",
                         "set term ^;\nexecute block as declare i int = 0; begin while (i < 5000000) do begin insert "
                         "into lastrecord values (:i); i = i + 1; end end^\ncommit^\n");
  std::string out;
  // Whether a kill leaves unlisted pages depends on its exact moment, so up to five attempts are
  // made, ending as soon as gfix reports warnings.
  for (int attempt = 0; attempt < 5 && out.find("warnings") == std::string::npos; ++attempt) {
    // Measured anew for each attempt, since the file keeps the growth of the killed ones before
    // it.
    const auto before = std::filesystem::file_size(f.path());
    const pid_t pid = fork();
    if (pid == 0) {
      // The first "isql-fb" is the program to find, the second its argv[0]. The list must end in a
      // null pointer of pointer type, which a plain 0 in a variadic call would not ensure.
      execlp("isql-fb", "isql-fb", "-q", "-i", (f.dir() / "fill.sql").c_str(), f.path().c_str(),
             static_cast<char*>(nullptr));
      // Reached only if execlp failed. _exit leaves the child at once, without running the exit
      // handlers or flushing the buffers it shares in copy with the test process; a plain return
      // would carry on with the test a second time.
      _exit(127);
    }
    // Must stand before the kill: a failed fork gives -1, and kill(-1, SIGKILL) would go to every
    // process this user may signal.
    ASSERT_GT(pid, 0);
    // Killed once it has made the file grow by a few megabytes.
    for (int i = 0; i < 600 && std::filesystem::file_size(f.path()) < before + 4 * 1024 * 1024; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // SIGKILL cannot be caught, so isql-fb gets no chance to roll back or tidy its pages.
    kill(pid, SIGKILL);
    // Waits until the writer is really gone, so that gfix does not meet a file still in use, and
    // no zombie process is left behind.
    waitpid(pid, nullptr, 0);
    // With -n gfix only reports and repairs nothing, so the leftover pages are still there for
    // q12db to find below. Its exit status is ignored because the text decides whether another
    // attempt is needed.
    testsupport::runCommand("gfix -v -full -n '" + f.path() + "' 2>&1", &out);
  }
  // Fatal if no attempt left such pages, since the checks below would then have nothing to
  // examine.
  ASSERT_NE(out.find("Number of database page warnings"), std::string::npos) << out;
  // The validation must have counted warnings only; a line that counts errors would mean real
  // damage, which is not the case under test.
  EXPECT_EQ(out.find("errors\t"), std::string::npos) << out;
  EXPECT_EQ(testsupport::runCommand(q12db() + " check '" + f.path() + "' 2>&1", &out), 0) << out;
  EXPECT_NE(out.find("complete structure, with "), std::string::npos) << out;
  EXPECT_NE(out.find(" warnings"), std::string::npos) << out;
}
