// The Holter study cleaner as a program, in an installation tree with a real
// database file (a copy of the build's empty template, embedded engine) and
// the measurement folders DATA/Objects/<patient>/Measurements/<measurement>.
#include "tools/cleaner/BaseCleaner.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/DbTestSupport.h"

namespace fs = std::filesystem;
using plat::db::Timestamp;
using testsupport::intOf;
using testsupport::readFile;
using testsupport::rows;
using testsupport::scalar;
using testsupport::writeFile;

namespace {

// root/Cleaner/BaseCleaner, root/DataBase/Q12.fdb, root/DATA/Objects.
class Installation {
public:
  // The program is copied into the tree because it has to find the database and the measurement
  // folders from its own place; run() starts it from / so that the current folder cannot help it.
  Installation() {
    testsupport::useTestLockFolder();
    fs::create_directories(root_ / "Cleaner");
    fs::create_directories(root_ / "DataBase");
    fs::create_directories(root_ / "DATA/Objects");
    fs::copy_file(testsupport::binaryDir() / "bin" / "BaseCleaner", root_ / "Cleaner/BaseCleaner");
    fs::copy_file(testsupport::templateDatabase(), root_ / "DataBase/Q12.fdb");
  }
  const fs::path& root() const { return root_.path(); }
  fs::path objects() const { return root_ / "DATA/Objects"; }
  std::string rootText() const { return root_.path().string() + "/"; }
  std::string folderText(const std::string& patient, const std::string& refer) const {
    return rootText() + "DATA/Objects/" + patient + "/Measurements/" + refer;
  }

  plat::db::Database& db() {
    // Attaches on first use and again after run(), which drops the attachment. A reference taken
    // from here must not be kept across a run().
    if (!db_) db_.emplace(plat::db::Database::attach((root_ / "DataBase/Q12.fdb").string()));
    return *db_;
  }
  // A study with one ECG row and an attached file, and one row in each table
  // that the server keeps per study.
  void study(int id, std::optional<int> patient, const std::string& refer, std::optional<int> holterType,
             Timestamp when) {
    // The study's id also serves as the id of its ECG and TMPFILES rows, so ids must be distinct
    // within one installation. A missing patient or Holter type is stored as NULL. A study gets
    // six child rows: one in ECG, one in TMPFILES and one in each of the four tables of the loop.
    auto& d = db();
    testsupport::Params p = {{"id", std::int64_t(id)}, {"refer", refer}, {"when", when}};
    p.emplace_back("pid", patient ? plat::db::Value(std::int64_t(*patient)) : plat::db::Value());
    p.emplace_back("ht", holterType ? plat::db::Value(std::int64_t(*holterType)) : plat::db::Value());
    rows(d,
         "insert into STUDY (ID, PACIENT_ID, REFER, HOLTERTYPE, INPUTDATETIME) values (:id, :pid, :refer, :ht, :when)",
         p);
    rows(d, "insert into ECG (ID, STUDY_ID) values (:id, :id)", {{"id", std::int64_t(id)}});
    rows(d, "insert into TMPFILES (ID, ID_ECG, FILENAME) values (:id, :id, 'a.xml')", {{"id", std::int64_t(id)}});
    for (const char* table : {"HOLTERSTATISTIC", "STUDYSTATISTIC", "STUDYDATA", "DOCTORVALUES"})
      rows(d, std::string("insert into ") + table + " (STUDY_ID) values (:id)", {{"id", std::int64_t(id)}});
  }
  // The ids of the studies left, and how many child rows each table holds for one.
  std::set<std::int64_t> studies() {
    std::set<std::int64_t> ids;
    for (const auto& r : rows(db(), "select ID from STUDY")) ids.insert(r.asInt(0));
    return ids;
  }
  std::int64_t childRows(int id) {
    // TMPFILES is counted through the study's ECG row, the other five tables by STUDY_ID; an
    // untouched study therefore gives 6.
    std::int64_t n =
        intOf(scalar(db(), "select count(*) from TMPFILES where ID_ECG in (select ID from ECG where STUDY_ID = :id)",
                     {{"id", std::int64_t(id)}}));
    for (const char* table : {"ECG", "HOLTERSTATISTIC", "STUDYSTATISTIC", "STUDYDATA", "DOCTORVALUES"})
      n += intOf(scalar(db(), std::string("select count(*) from ") + table + " where STUDY_ID = :id",
                        {{"id", std::int64_t(id)}}));
    return n;
  }
  // A measurement folder with a few files.
  fs::path folder(const std::string& patient, const std::string& refer) {
    // Makes no database row, just as study() makes no folder, so that a test can have either one
    // without the other. The subfolder makes the removal go deeper than one level.
    const fs::path f = objects() / patient / "Measurements" / refer;
    fs::create_directories(f / "sub");
    writeFile(f / "data.xml", "<Data/>");
    writeFile(f / "sub/fragment.bin", "1234");
    return f;
  }

  // Runs the cleaner (the test's attachment closed first: the embedded
  // engine opens the file for one process at a time); `out` gets its
  // standard output, err() its standard error.
  int run(const std::string& args, std::string* out) {
    // Must come before the command: with the test still attached, the cleaner could not open the
    // database.
    db_.reset();
    const int rc = testsupport::runCommand("cd / && '" + (root_ / "Cleaner/BaseCleaner").string() + "' " + args +
                                               " 2>'" + (errDir_ / "stderr").string() + "'",
                                           out);
    // The error text is kept in a folder of its own, outside the installation, so it never shows
    // up in tree().
    err_ = readFile(errDir_ / "stderr");
    return rc;
  }
  const std::string& err() const { return err_; }

  // Every path below the root, for comparing trees.
  std::set<std::string> tree() const {
    // Compares names, not contents. A linked folder is listed but not entered, as the iterator
    // does not follow directory links by default.
    std::set<std::string> all;
    for (auto it = fs::recursive_directory_iterator(root_.path()); it != fs::recursive_directory_iterator(); ++it)
      if (it->path().filename() != "Q12.fdb") all.insert(fs::relative(it->path(), root_.path()).string());
    return all;
  }

private:
  // The folders are declared before db_, so the attachment is destroyed first and the database
  // file is closed before its folder is removed.
  testsupport::TempDir root_, errDir_;
  std::optional<plat::db::Database> db_;
  std::string err_;
};

// The two dates lie on either side of the default cut-off, 1 January 2011.
const Timestamp kOld{2005, 3, 1, 10, 0, 0, 0};
const Timestamp kNew{2020, 3, 1, 10, 0, 0, 0};

// The last line gets its line break too, so the result can be compared with the whole output of a
// run.
std::string lines(std::initializer_list<std::string> l) {
  std::string s;
  for (const std::string& x : l) s += x + "\n";
  return s;
}

} // namespace

TEST(StudyFolder, OnlyOneFolderNameOfItsOwn) {
  EXPECT_EQ(q12::cleaner::StudyFolder("/r/DATA/Objects/", "12", "m-1 x"), "/r/DATA/Objects/12/Measurements/m-1 x");
  // In each pair one text is not a single plain folder name: it is empty, made of dots, or holds a
  // separator or a zero byte. The explicit length 3 keeps the zero byte in the last text; from the
  // bare literal the string would end after "a" and be a valid name.
  for (const auto& [patient, refer] : std::vector<std::pair<std::string, std::string>>{{"12", ""},
                                                                                       {"", "m1"},
                                                                                       {"12", "."},
                                                                                       {"12", ".."},
                                                                                       {"12", "../../11"},
                                                                                       {"12", "a/b"},
                                                                                       {"12", "a\\b"},
                                                                                       {"12", "/etc"},
                                                                                       {"..", "m1"},
                                                                                       {"1/2", "m1"},
                                                                                       {"12", std::string("a\0b", 3)}})
    EXPECT_FALSE(q12::cleaner::StudyFolder("/r/DATA/Objects/", patient, refer).has_value()) << patient << "|" << refer;
  // The root is the parent of the program's folder, and the folder paths keep their closing slash.
  const auto places = q12::cleaner::CleanerPlaces::of("/inst/Cleaner/");
  EXPECT_EQ(places.root, "/inst/");
  EXPECT_EQ(places.database, "/inst/DataBase/Q12.fdb");
  EXPECT_EQ(places.measurementRoot, "/inst/DATA/Objects/");
}

// A study is selected when its Holter type is 1 and its date lies before the cut-off. That picks
// 1, 7 and 8; study 2 fails on the date, and 3 to 6 on the type (0, 2, 3 and NULL).
TEST(BaseCleanerProgram, OnlyOldHolterStudiesGoWithTheirRowsAndFolders) {
  Installation inst;
  inst.study(1, 10, "m1", 1, {2010, 12, 31, 23, 59, 59, 9990});  // the last moment before the default date
  inst.study(2, 10, "m2", 1, {2011, 1, 1, 0, 0, 0, 0});          // exactly the default date: stays
  inst.study(3, 10, "m3", 0, kOld);
  inst.study(4, 10, "m4", 2, kOld);
  inst.study(5, 10, "m5", 3, kOld);
  inst.study(6, 10, "m6", std::nullopt, kOld);
  inst.study(7, 11, "gone", 1, kOld);  // its folder is missing
  inst.study(8, 11, "m8", 1, kOld);    // folder spelt in another case on disk
  const fs::path f1 = inst.folder("10", "m1");
  // A read-only file and a hidden, read-only folder inside.
  writeFile(f1 / "locked.dat", "x");
  fs::permissions(f1 / "locked.dat", fs::perms::owner_read);
  fs::create_directories(f1 / ".hidden/deeper");
  writeFile(f1 / ".hidden/deeper/f", "y");
  // Without write permission on .hidden an ordinary user cannot delete "deeper" from it, so the
  // cleaner has to change the permissions first. They are set last here, because the test could
  // not fill the folder afterwards either.
  fs::permissions(f1 / ".hidden", fs::perms::owner_read | fs::perms::owner_exec);
  for (const char* m : {"m2", "m3", "m4", "m5", "m6"}) inst.folder("10", m);
  inst.folder("11", "M8");

  std::string out;
  EXPECT_EQ(inst.run("", &out), 0) << out;
  // After the root and the count of 3, each study prints its number and its folder; the "exists"
  // and "being deleted" lines follow only when the folder is found. Study 7 therefore stops after
  // its folder line, yet its rows go. For study 8 the text shows m8 as the database spells it, not
  // M8 as on disk.
  EXPECT_EQ(out,
            lines({"Соединение установлено!", inst.rootText(), "3", "1 из 3",
                   "Директория " + inst.folderText("10", "m1"), inst.folderText("10", "m1") + " существует",
                   "Удаляется " + inst.folderText("10", "m1"), "2 из 3", "Директория " + inst.folderText("11", "gone"),
                   "3 из 3", "Директория " + inst.folderText("11", "m8"), inst.folderText("11", "m8") + " существует",
                   "Удаляется " + inst.folderText("11", "m8"), "Очистка завершена!"}));
  EXPECT_EQ(inst.studies(), (std::set<std::int64_t>{2, 3, 4, 5, 6}));
  for (int gone : {1, 7, 8}) EXPECT_EQ(inst.childRows(gone), 0) << gone;
  for (int kept : {2, 3, 4, 5, 6}) EXPECT_EQ(inst.childRows(kept), 6) << kept;
  EXPECT_FALSE(fs::exists(f1));
  EXPECT_FALSE(fs::exists(inst.objects() / "11/Measurements/M8"));
  for (const char* m : {"m2", "m3", "m4", "m5", "m6"})
    EXPECT_TRUE(fs::exists(inst.objects() / "10/Measurements" / m / "sub/fragment.bin")) << m;
  // Only the study's own folder goes; the Measurements folder above it stays even when it is left
  // empty.
  EXPECT_TRUE(fs::is_directory(inst.objects() / "11/Measurements"));

  // Nothing left to do: the two messages, then the end.
  EXPECT_EQ(inst.run("", &out), 0) << out;
  EXPECT_EQ(out, lines({"Соединение установлено!", inst.rootText(), "0", "Очистка завершена!"}));
}

TEST(BaseCleanerProgram, CutOffDateFromTheCommandLine) {
  Installation inst;
  inst.study(1, 10, "a", 1, {2019, 12, 31, 12, 0, 0, 0});
  inst.study(2, 10, "b", 1, {2020, 1, 1, 0, 0, 0, 0});
  std::string out;
  // The first has the right form but names no day of the calendar, the second has another form,
  // and the third is no date at all. The empty standard output shows that the program stops before
  // it reports a connection.
  for (const char* bad : {"31.02.2020", "2020-01-01", "x"}) {
    EXPECT_EQ(inst.run(bad, &out), 1) << out;
    EXPECT_EQ(out, "");
    EXPECT_TRUE(inst.err().starts_with(std::string("'") + bad + "' is not a valid date\n")) << inst.err();
  }
  // A surplus argument has its own exit code, 2, and nothing is deleted although the date before
  // it is valid.
  EXPECT_EQ(inst.run("1.1.2020 extra", &out), 2) << out;
  EXPECT_EQ(inst.studies(), (std::set<std::int64_t>{1, 2}));
  // Day and month may be given without leading zeros. The cut-off is exclusive: study 2, at
  // midnight of that very day, stays.
  EXPECT_EQ(inst.run("1.1.2020", &out), 0) << out;
  EXPECT_EQ(inst.studies(), (std::set<std::int64_t>{2}));
}

TEST(BaseCleanerProgram, EmptyOrEscapingTextsNeverDeleteOutsideTheStudyFolder) {
  Installation inst;
  testsupport::TempDir outside;
  fs::create_directories(outside / "victim");
  writeFile(outside / "victim/keep.txt", "keep");
  // Joined to Objects/10/Measurements, "../../11" would reach the folder of patient 11, and
  // "../../../../Cleaner" the program's own folder below the root. The absolute path points at a
  // folder outside the installation, and "link" is a plain name whose entry on disk is a directory
  // link.
  const std::string escapes[] = {
      "", ".", "..", "../../11", "../../../../Cleaner", outside.path().string() + "/victim", "m1/../../12", "link"};
  int id = 1;
  // The eight texts become studies 1 to 8, and the study without a patient becomes 9. Study 1 has
  // the empty text, which the last check relies on.
  for (const std::string& refer : escapes) inst.study(id++, 10, refer, 1, kOld);
  inst.study(id++, std::nullopt, "m1", 1, kOld);  // no patient: the text names Objects//Measurements/m1
  inst.folder("10", "m1");
  inst.folder("11", "x");
  inst.folder("12", "y");
  // With an empty patient the path would hold a double slash, which the system reads as one, so
  // this is the folder it would hit.
  fs::create_directories(inst.objects() / "Measurements/m1");
  // A link in place of a study folder leads elsewhere: neither it nor its target is a study folder.
  fs::create_directory_symlink(inst.objects() / "12", inst.objects() / "10/Measurements/link");
  // Taken once everything is in place, so that any path removed by the run shows as a difference.
  // The victim folder lies outside this tree and is checked on its own.
  const auto before = inst.tree();

  std::string out;
  EXPECT_EQ(inst.run("", &out), 0) << out;
  EXPECT_TRUE(inst.studies().empty()) << "every selected row goes";
  EXPECT_EQ(inst.tree(), before) << out;
  EXPECT_EQ(readFile(outside / "victim/keep.txt"), "keep");
  // The line that announces a removal must not be printed for any of the nine studies.
  EXPECT_EQ(out.find("Удаляется"), std::string::npos) << out;
  EXPECT_NE(out.find("У исследования 1 нет своей папки, на диске ничего не удаляется\n"), std::string::npos) << out;
}

// A folder may be named by several studies. It stays while a study that is kept still names it,
// and goes when all the studies naming it are deleted.
TEST(BaseCleanerProgram, FolderOfAnotherStudyStays) {
  Installation inst;
  inst.study(1, 10, "shared", 1, kOld);
  inst.study(2, 10, "shared", 1, kNew);  // newer, names the same folder
  inst.study(3, 10, "twice", 1, kOld);
  inst.study(4, 10, "twice", 1, kOld);   // both go: the folder goes with the last
  inst.folder("10", "shared");
  inst.folder("10", "twice");
  std::string out;
  EXPECT_EQ(inst.run("01.01.2011", &out), 0) << out;
  EXPECT_EQ(inst.studies(), (std::set<std::int64_t>{2}));
  EXPECT_TRUE(fs::exists(inst.objects() / "10/Measurements/shared/data.xml"));
  EXPECT_FALSE(fs::exists(inst.objects() / "10/Measurements/twice"));
  EXPECT_NE(
      out.find("Папка " + inst.folderText("10", "shared") + " принадлежит и другому исследованию и не удаляется\n"),
      std::string::npos)
      << out;
  // Study 4 is itself selected, so it must not be reported as another owner that keeps the folder.
  EXPECT_NE(out.find("Папка " + inst.folderText("10", "twice") + " принадлежит"), std::string::npos) << out;
  EXPECT_NE(out.find("Удаляется " + inst.folderText("10", "twice")), std::string::npos) << out;
}

// Folders are found without regard to case, so the question whether another study owns the folder
// must disregard case as well. Otherwise deleting study 1 would take the files of study 2.
TEST(BaseCleanerProgram, FolderOfAStudyWhoseTextDiffersOnlyInCaseStays) {
  Installation inst;
  inst.study(1, 10, "M1", 1, kOld);  // its own folder is gone; "M1" finds "m1"
  inst.study(2, 10, "m1", 1, kNew);
  inst.folder("10", "m1");
  std::string out;
  EXPECT_EQ(inst.run("", &out), 0) << out;
  EXPECT_EQ(inst.studies(), (std::set<std::int64_t>{2}));
  EXPECT_TRUE(fs::exists(inst.objects() / "10/Measurements/m1/data.xml")) << out;
  EXPECT_EQ(out.find("Удаляется"), std::string::npos) << out;
}

TEST(BaseCleanerProgram, StudyWhoseRowsCannotGoKeepsRowsAndFolder) {
  Installation inst;
  inst.study(1, 10, "m1", 1, kOld);
  inst.study(2, 10, "m2", 1, kOld);
  inst.folder("10", "m1");
  inst.folder("10", "m2");
  // A row of another program that refers to study 1's STUDYDATA row: the
  // database refuses that delete, after the ECG and statistics rows went.
  {
    // The new table is committed on its own, because the insert that follows needs it to exist.
    plat::db::Transaction tr(inst.db());
    tr.execute("create table OTHERREF (STUDYDATA_ID integer references STUDYDATA (ID))");
    tr.commit();
  }
  // Only study 1 gets a referring row, so study 2 shows that the run goes on after a failure.
  rows(inst.db(), "insert into OTHERREF select ID from STUDYDATA where STUDY_ID = 1");
  std::string out;
  // One failed study makes the exit code 1, although the other is cleaned and the closing message
  // is still printed.
  EXPECT_EQ(inst.run("", &out), 1) << out;
  EXPECT_NE(out.find("Исследование 1 не удалено\n"), std::string::npos) << out;
  EXPECT_NE(inst.err().find("OTHERREF"), std::string::npos) << "the database's own text: " << inst.err();
  EXPECT_NE(out.find("Очистка завершена!"), std::string::npos) << out;
  EXPECT_EQ(inst.studies(), (std::set<std::int64_t>{1}));
  // All six rows are back, so the deletes of one study must share a transaction that is rolled
  // back as a whole.
  EXPECT_EQ(inst.childRows(1), 6) << "the study's rows went back together";
  // The folder is still there because it is touched only after the rows are gone; a study that
  // stays in the database keeps its files.
  EXPECT_TRUE(fs::exists(inst.objects() / "10/Measurements/m1/data.xml"));
  EXPECT_FALSE(fs::exists(inst.objects() / "10/Measurements/m2"));
}

TEST(BaseCleanerProgram, FolderThatCannotBeRemovedIsReported) {
  Installation inst;
  inst.study(1, 10, "m1", 1, kOld);
  const fs::path f = inst.folder("10", "m1");
  // Paths beyond PATH_MAX cannot be deleted by name, whoever runs the cleaner.
  int dir = ::open(f.c_str(), O_RDONLY | O_DIRECTORY);
  const std::string name(200, 'd');
  // 25 levels of 200 characters and a slash make 5025 bytes, more than the 4096 of PATH_MAX on
  // Linux. Each folder is made relative to the descriptor of the one above, so no single call here
  // needs the long path.
  for (int level = 0; level < 25; ++level) {
    ASSERT_EQ(::mkdirat(dir, name.c_str(), 0755), 0);
    const int next = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY);
    ::close(dir);
    dir = next;
  }
  ::close(dir);
  std::string out;
  EXPECT_EQ(inst.run("", &out), 1) << out;
  // The removal is announced, its failure is reported and the run still comes to its end; the
  // failure shows in the exit code 1.
  EXPECT_NE(out.find("Удаляется " + inst.folderText("10", "m1") + "\nНе удалось удалить папку " +
                     inst.folderText("10", "m1") + "\nОчистка завершена!\n"),
            std::string::npos)
      << out;
  EXPECT_TRUE(inst.studies().empty()) << "the rows went first";
  // Clean up the deep chain from the inside out.
  std::vector<int> chain{::open(f.c_str(), O_RDONLY | O_DIRECTORY)};
  // Opens one level after another until none is left, however many the cleaner has removed.
  // chain[0] is the study folder itself.
  while (true) {
    const int next = ::openat(chain.back(), name.c_str(), O_RDONLY | O_DIRECTORY);
    if (next < 0) break;
    chain.push_back(next);
  }
  // A folder must be empty to be removed, so the deepest goes first, each through the descriptor
  // of its parent. The loop stops before index 0 and leaves the study folder to the TempDir.
  for (std::size_t i = chain.size() - 1; i > 0; --i) {
    ::close(chain[i]);
    ::unlinkat(chain[i - 1], name.c_str(), AT_REMOVEDIR);
  }
  ::close(chain[0]);
}

TEST(BaseCleanerProgram, NoDatabaseNoCleaning) {
  Installation inst;
  inst.folder("10", "m1");
  // Moving the whole DataBase folder away leaves no file at the path where the cleaner looks for
  // its database.
  fs::rename(inst.root() / "DataBase", inst.root() / "Elsewhere");
  std::string out;
  EXPECT_EQ(inst.run("", &out), 1) << out;
  EXPECT_NE(out.find("Нет соединения с базой\n"), std::string::npos) << out;
  EXPECT_NE(inst.err().find("Q12.fdb"), std::string::npos) << "the error names the database: " << inst.err();
  // Neither the closing message nor any other text about cleaning appears, unlike a run in which
  // single studies fail.
  EXPECT_EQ(out.find("Очистка"), std::string::npos) << out;
  EXPECT_TRUE(fs::exists(inst.objects() / "10/Measurements/m1/data.xml"));
}
