#include "core/BaseLog.h"
#include "core/unitMyException.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <thread>

#include "platform/Cp1251.h"
#include "platform/FileIO.h"
#include "platform/Path.h"
#include "tests/support/ErrorLogFolder.h"
#include "tests/support/TestSupport.h"

using namespace q12;
namespace fs = std::filesystem;

namespace {

class LogsTest : public ::testing::Test {
protected:
  void SetUp() override {
    program = dir / "root/A/1";
    fs::create_directories(program);
    plat::setProgramFolder(program.string());
  }
  void TearDown() override { plat::setProgramFolder(""); }
  std::vector<std::string> lines(const fs::path& p) const { return plat::loadLines(p); }
  testsupport::TempDir dir;
  fs::path program;
};

// True when the text has the shape: '9' stands for any digit, '*' for the
// rest of the text, everything else for itself.
bool shaped(const std::string& text, const std::string& shape) {
  for (std::size_t i = 0; i < shape.size(); ++i) {
    if (shape[i] == '*') return true;
    if (i >= text.size()) return false;
    if (shape[i] == '9' ? !(text[i] >= '0' && text[i] <= '9') : text[i] != shape[i]) return false;
  }
  return text.size() == shape.size();
}
const std::string msStamp = "99.99.9999 99:99:99.999: *";
const std::string secStamp = "99.99.9999 99:99:99: *";

std::vector<fs::path> filesStartingWith(const fs::path& folder, const std::string& prefix) {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(folder))
    if (e.path().filename().string().rfind(prefix, 0) == 0) out.push_back(e.path());
  return out;
}

Q12_ERROR_LOG_FOLDER();

} // namespace

// Each line is appended to the file as it stands (a request writes two or
// three: rewriting the whole file for each made light requests slow).
TEST_F(LogsTest, OperationsLogAppendsWindows1251LinesWithMilliseconds) {
  BaseLog::SaveToLog("Initialize", "начало");
  struct stat before {};
  ASSERT_EQ(stat((program / "Operations.log").c_str(), &before), 0);
  BaseLog::SaveToLog("Initialize", "конец");
  struct stat after {};
  ASSERT_EQ(stat((program / "Operations.log").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino) << "the file was replaced, not appended to";
  const std::string bytes = testsupport::readFile(program / "Operations.log");
  EXPECT_TRUE(bytes.ends_with(plat::toCp1251("Initialize, конец\r\n")));
  EXPECT_EQ(bytes.find("конец"), std::string::npos);  // not UTF-8 on disk
  const auto l = lines(program / "Operations.log");
  ASSERT_EQ(l.size(), 2u);
  EXPECT_TRUE(shaped(l[0], msStamp)) << l[0];
  EXPECT_EQ(l[0].substr(25), "Initialize, начало");
  EXPECT_EQ(l[1].substr(25), "Initialize, конец");
}

TEST_F(LogsTest, OperationsLogRollsOverPast200000BytesWithTheStamp) {
  // 199,990 bytes of old lines: the next line passes 200,000.
  std::string old;
  while (old.size() < 199990 - 100) old += std::string(98, 'o') + "\r\n";
  old += std::string(199990 - old.size() - 2, 'p') + "\r\n";
  ASSERT_EQ(old.size(), 199990u);
  testsupport::writeFile(program / "Operations.log", old);
  BaseLog::SaveToLog("src", "new line");
  EXPECT_FALSE(fs::exists(program / "Operations.log"));
  const auto copies = filesStartingWith(program, "Operations.log");
  ASSERT_EQ(copies.size(), 1u);
  const std::string name = copies[0].filename().string();
  EXPECT_TRUE(shaped(name, "Operations.log99999999999999")) << name;
  const auto l = lines(copies[0]);
  EXPECT_EQ(l.size(), 1 + static_cast<std::size_t>(std::count(old.begin(), old.end(), '\n')));
  EXPECT_EQ(l.back().substr(25), "src, new line");
  // The stamp is day first: DDMMYYYYHHNNSS of today.
  EXPECT_EQ(name.substr(14, 8), plat::formatDateTime("DDMMYYYY", plat::now()));
  BaseLog::SaveToLog("src", "after");
  EXPECT_EQ(lines(program / "Operations.log").size(), 1u);
}

// Under load the log passes its size several times a second: a copy of the
// same second gets a name of its own, so no copy replaces another and every
// line stays, once.
TEST_F(LogsTest, OperationsLogCopiesOfOneSecondKeepEveryLine) {
  const std::string filler(3000, 'f');
  int written = 0;
  while (filesStartingWith(program, "Operations.log").size() < 4)
    BaseLog::SaveToLog("n" + std::to_string(++written), filler);
  std::set<std::string> seen;
  std::size_t total = 0;
  for (const fs::path& f : filesStartingWith(program, "Operations.log")) {
    const std::string name = f.filename().string();
    EXPECT_TRUE(name == "Operations.log" || shaped(name, "Operations.log99999999999999") ||
                shaped(name, "Operations.log99999999999999_9"))
        << name;
    for (const std::string& line : lines(f)) {
      ++total;
      seen.insert(line.substr(25, line.find(',') - 25));
    }
  }
  EXPECT_EQ(total, static_cast<std::size_t>(written));
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(written));
}

// Only the newest copies stay; files of other names beside them are
// never touched.
TEST_F(LogsTest, OldCopiesOfTheLogsArePruned) {
  const auto setAge = [](const fs::path& f, std::time_t seconds) {
    const timespec t[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, f.c_str(), t, 0), 0);
  };
  const std::size_t made = BaseLog::kKeptLogCopies + 7;
  for (std::size_t i = 0; i < made; ++i) {
    const fs::path copy = program / ("Operations.log0101202010" + std::to_string(1000 + i));
    testsupport::writeFile(copy, "old\r\n");
    setAge(copy, 1600000000 + static_cast<std::time_t>(i));
  }
  // Older than every copy, so that they would be the first to go.
  const std::vector<std::string> others = {"Operations.log.keep", "Operations.logbook",
                                           "Operations.log1_x",   "Operations.log1",
                                           "Operations.log2024",  "Operations.log123456789012345"};
  for (const std::string& other : others) {
    testsupport::writeFile(program / other, "mine\r\n");
    setAge(program / other, 1500000000);
  }
  testsupport::writeFile(program / "Errors.log", "mine\r\n");
  testsupport::writeFile(program / "Operations.log", std::string(200000, 'x') + "\r\n");
  BaseLog::SaveToLog("src", "rolls over");
  std::set<std::string> left;
  for (const fs::path& f : filesStartingWith(program, "Operations.log")) left.insert(f.filename().string());
  for (const std::string& other : others) EXPECT_EQ(left.erase(other), 1u) << other;
  EXPECT_EQ(left.size(), BaseLog::kKeptLogCopies);
  EXPECT_TRUE(fs::exists(program / "Errors.log"));
  // The oldest ones went; the new copy stays.
  for (std::size_t i = 0; i < 8; ++i)
    EXPECT_FALSE(left.count("Operations.log0101202010" + std::to_string(1000 + i))) << i;
  EXPECT_TRUE(left.count("Operations.log0101202010" + std::to_string(1000 + made - 1)));

  // The per-instance log's copies alike.
  const fs::path logs = dir / "root/LOGs";
  fs::create_directories(logs);
  for (std::size_t i = 0; i < made; ++i) {
    const fs::path copy = logs / ("temp_1.log_010120101010" + std::to_string(100 + i));
    testsupport::writeFile(copy, "old\r\n");
    setAge(copy, 1600000000 + static_cast<std::time_t>(i));
  }
  for (const char* other : {"temp_1.log_1", "temp_1.log_2024", "temp_1.log_1234567890123456"}) {
    testsupport::writeFile(logs / other, "mine\r\n");
    setAge(logs / other, 1500000000);
  }
  testsupport::writeFile(logs / "temp_1.log", std::string(300001, 'y'));
  BaseLog::SaveToTempLog("src", "rolls over");
  EXPECT_EQ(filesStartingWith(logs, "temp_1.log_").size(), BaseLog::kKeptLogCopies + 3);
  for (const char* other : {"temp_1.log_1", "temp_1.log_2024", "temp_1.log_1234567890123456"})
    EXPECT_TRUE(fs::exists(logs / other)) << other;
}

TEST_F(LogsTest, OperationsLogJustUnderTheLimitStays) {
  testsupport::writeFile(program / "Operations.log", std::string(199000, 'x') + "\r\n");
  BaseLog::SaveToLog("s", "m");
  EXPECT_EQ(lines(program / "Operations.log").size(), 2u);
  EXPECT_EQ(filesStartingWith(program, "Operations.log").size(), 1u);
}

TEST_F(LogsTest, StudyRecordLineHasNoMillisecondsAndNeverRollsOver) {
  testsupport::writeFile(program / "Operations.log", std::string(250000, 'x') + "\r\n");
  PacientInfoLog::SaveToLog("SaveInfo", "ok");
  const auto l = lines(program / "Operations.log");
  ASSERT_EQ(l.size(), 2u);
  EXPECT_TRUE(shaped(l[1], secStamp)) << l[1];
  EXPECT_EQ(l[1].substr(21), "SaveInfo, ok");
}

// A log line keeps a bounded start of a long text (a request's whole input
// would fill the disk); the in-flight file keeps a longer one. The cut
// never splits a character.
TEST_F(LogsTest, LongTextsAreCutInEveryLog) {
  std::string huge = "Ж";  // 2-byte characters after one of 1 byte: cut points fall inside characters
  for (std::size_t i = 0; i < BaseLog::kInFlightMaxInput * 2; ++i) huge += i == 0 ? "x" : "я";
  BaseLog::SaveToLog("GetPatientIDsList", huge);
  PacientInfoLog::SaveToLog("SaveInfo", huge);
  BaseLog::SaveToTempLog("GetPatient", huge);
  MyExceptionLog().AddMessage("(src) " + huge);
  const auto start = plat::encodeDateTime({2026, 12, 18, 7, 5, 3, 45});
  const BaseLog::InFlightRequest req("GetPatientIDsList", "", huge, start);
  const std::string saying = "... (обрезано, всего ";
  struct Case {
    fs::path file;
    std::size_t limit;
  };
  for (const Case& c : {Case{program / "Operations.log", BaseLog::kLogLineMaxText},
                        Case{dir / "root/LOGs/temp_1.log", BaseLog::kLogLineMaxText},
                        Case{program / (req.name() + ".log"), BaseLog::kInFlightMaxInput}}) {
    SCOPED_TRACE(c.file.string());
    EXPECT_LE(fs::file_size(c.file), 2 * (c.limit + 200));
    for (const std::string& line : lines(c.file)) {
      EXPECT_NE(line.find(saying), std::string::npos);
      EXPECT_TRUE(plat::isUtf8(line));
      EXPECT_LE(line.size(), c.limit + 200);
    }
  }
  EXPECT_NE(MyExceptionLog().Lines().front().find(saying), std::string::npos);
  EXPECT_LE(MyExceptionLog().Lines().front().size(), BaseLog::kLogLineMaxText + 200);
  // Short texts stay whole.
  EXPECT_EQ(BaseLog::LoggedText("короткий"), "короткий");
  EXPECT_EQ(BaseLog::LoggedText("ЖЖ", 3), "Ж... (обрезано, всего 4 байт)");
  EXPECT_EQ(BaseLog::LoggedText("aЖ", 1), "a... (обрезано, всего 3 байт)");
}

// The transport writes its connection lines from the connections' threads
// while requests log on the main thread: every line arrives whole, once.
TEST_F(LogsTest, LinesFromManyThreadsArriveWhole) {
  constexpr int kThreads = 8, kLines = 400;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < kLines; ++i)
        BaseLog::SaveToLog("thread" + std::to_string(t), "line " + std::to_string(i) + " " + std::string(300, 'z'));
    });
  for (std::thread& t : threads) t.join();
  std::set<std::string> seen;
  for (const fs::path& f : filesStartingWith(program, "Operations.log"))
    for (const std::string& line : lines(f)) {
      EXPECT_TRUE(shaped(line, msStamp)) << line.substr(0, 40);
      EXPECT_TRUE(line.ends_with(std::string(300, 'z'))) << line.substr(0, 60);
      seen.insert(line.substr(25, line.find(" z") - 25));
    }
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kThreads * kLines));
}

// Operations.log is never written through a link planted in its place.
TEST_F(LogsTest, OperationsLogIsNotWrittenThroughALink) {
  testsupport::writeFile(dir / "outside.txt", "keep\n");
  fs::create_symlink(dir / "outside.txt", program / "Operations.log");
  EXPECT_THROW(BaseLog::SaveToLog("s", "m"), plat::FileError);
  EXPECT_EQ(testsupport::readFile(dir / "outside.txt"), "keep\n");
}

TEST_F(LogsTest, PerInstanceLogLivesTwoLevelsUpAndRollsOverPast300000) {
  BaseLog::SaveToTempLog("GetPatientInfo", "id=5");
  const fs::path log = dir / "root/LOGs/temp_1.log";
  ASSERT_TRUE(fs::exists(log));
  auto l = lines(log);
  ASSERT_EQ(l.size(), 1u);
  EXPECT_TRUE(shaped(l[0], secStamp)) << l[0];
  EXPECT_EQ(l[0].substr(21), "GetPatientInfo, instName=1 id=5");

  // Exactly 300,000 bytes: kept.
  testsupport::writeFile(log, std::string(299998, 'x') + "\r\n");
  BaseLog::SaveToTempLog("a", "b");
  EXPECT_EQ(lines(log).size(), 2u);
  EXPECT_TRUE(filesStartingWith(dir / "root/LOGs", "temp_1.log_").empty());

  // 300,001 bytes: copied aside with its date, then a new file with the one line.
  testsupport::writeFile(log, std::string(299999, 'y') + "\r\n");
  const timespec old[2] = {{1600000000, 0}, {1600000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, log.c_str(), old, 0), 0);
  BaseLog::SaveToTempLog("c", "d");
  l = lines(log);
  ASSERT_EQ(l.size(), 1u);
  EXPECT_EQ(l[0].substr(21), "c, instName=1 d");
  const auto copies = filesStartingWith(dir / "root/LOGs", "temp_1.log_");
  ASSERT_EQ(copies.size(), 1u);
  const std::string copyName = copies[0].filename().string();
  EXPECT_TRUE(shaped(copyName, "temp_1.log_9999999999999*") && copyName.size() <= 26) << copyName;
  EXPECT_EQ(fs::file_size(copies[0]), 300001u);
  struct stat st {};
  ASSERT_EQ(stat(copies[0].c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1600000000);
}

TEST_F(LogsTest, InFlightFileStaysWhenTheRequestFailsAndGoesWhenItCompletes) {
  const auto start = plat::encodeDateTime({2026, 12, 18, 7, 5, 3, 45});
  try {
    BaseLog::InFlightRequest req("UpdatePatientFolder", "UpdatePatientFolder", "{\"Path\":\"C:\\\\x\"}", start);
    EXPECT_EQ(req.name(), "UpdatePatientFolder_Start_18122607050345");
    throw std::runtime_error("database gone");
  } catch (const std::runtime_error&) {
  }
  const fs::path left = program / "UpdatePatientFolder_Start_18122607050345.log";
  ASSERT_TRUE(fs::exists(left));
  const auto l = lines(left);
  ASSERT_EQ(l.size(), 1u);
  EXPECT_TRUE(shaped(l[0], secStamp));
  EXPECT_EQ(l[0].substr(21), "UpdatePatientFolder, {\"Path\":\"C:\\\\x\"}");

  // Another request of the same millisecond: a file of its own, so the
  // failed one keeps its input when this one completes.
  {
    BaseLog::InFlightRequest same("UpdatePatientFolder", "s", "second", start);
    EXPECT_EQ(same.name(), "UpdatePatientFolder_Start_18122607050345_2");
    same.completed();
  }
  ASSERT_TRUE(fs::exists(left));
  EXPECT_EQ(lines(left)[0].substr(21), "UpdatePatientFolder, {\"Path\":\"C:\\\\x\"}");

  const auto later = plat::encodeDateTime({2026, 12, 18, 7, 5, 3, 46});  // same second, other millisecond
  BaseLog::InFlightRequest ok("UpdatePatientFolder", "s", "input", later);
  EXPECT_NE(ok.name(), "UpdatePatientFolder_Start_18122607050345");
  EXPECT_TRUE(fs::exists(program / (ok.name() + ".log")));
  ok.completed();
  EXPECT_FALSE(fs::exists(program / (ok.name() + ".log")));
  EXPECT_TRUE(fs::exists(left));
  BaseLog::DeleteOperationLog("NoSuchRequest");  // nothing there: not an error
}

// Only the server's own method names name an in-flight file: a name from a
// request (a path, another folder, any other text) writes nothing anywhere.
TEST_F(LogsTest, InFlightFilesAreWrittenForKnownMethodsOnly) {
  const auto start = plat::encodeDateTime({2026, 12, 18, 7, 5, 3, 45});
  const fs::path outside = program.parent_path() / "planted";
  for (const std::string method : {"../planted", "../../etc/passwd", "UpdatePatientFolder/../../x", "Unknown", "",
                                   "updatepatientfolder", "UpdatePatientFolder\\..", "ProcessRequest/"}) {
    SCOPED_TRACE(method);
    EXPECT_FALSE(BaseLog::IsRequestMethod(method));
    EXPECT_THROW(BaseLog::InFlightRequest(method, "s", "input", start), std::invalid_argument);
  }
  EXPECT_TRUE(fs::is_empty(program));
  EXPECT_FALSE(fs::exists(outside.string() + "_Start_18122607050345.log"));
  for (const std::string_view method : BaseLog::kRequestMethods) {
    BaseLog::InFlightRequest req(method, "s", "input", start);
    EXPECT_TRUE(fs::exists(program / (std::string(method) + "_Start_18122607050345.log"))) << method;
    req.completed();
  }
  EXPECT_TRUE(fs::is_empty(program));
}

TEST(CatalogStamp, TwoDigitFieldsThenMillisecondsWithoutZeros) {
  const std::pair<plat::DateTimeParts, const char*> cases[] = {
      {{2025, 3, 1, 9, 0, 0, 0}, "0103250900000"},
      {{2025, 3, 1, 9, 0, 0, 45}, "01032509000045"},
      {{2026, 12, 18, 7, 5, 3, 45}, "18122607050345"},
      {{1999, 1, 2, 23, 59, 59, 999}, "020199235959999"},
  };
  for (const auto& [parts, text] : cases) EXPECT_EQ(BaseLog::GetCatalogNameFromDT(plat::encodeDateTime(parts)), text);
}

TEST_F(LogsTest, UnusableLogPlacesAreClearErrors) {
  fs::create_directories(program / "Operations.log");  // a folder where the log should be
  try {
    BaseLog::SaveToLog("s", "m");
    FAIL() << "no error";
  } catch (const plat::FileError& e) {
    EXPECT_NE(std::string(e.what()).find("Operations.log"), std::string::npos) << e.what();
  }
  testsupport::writeFile(dir / "plainfile", "x");
  plat::setProgramFolder((dir / "plainfile").string());  // the program folder is no folder
  EXPECT_THROW(BaseLog::SaveOperationToLog("Req", "s", "m"), plat::FileError);
  plat::setProgramFolder((dir / "no/such/prog").string());  // no grandparent: LOGs cannot be made
  EXPECT_THROW(BaseLog::SaveToTempLog("s", "m"), plat::FileError);
}

// Each error line is appended to the file as it stands (a failing request
// writes one per wrapping: rewriting the whole log for each held every other
// client), and the process keeps its newest 500 lines, newest first.
TEST_F(LogsTest, ErrorLogAppendsEachLineAndKeepsTheNewest500InMemory) {
  TMyExceptionLog log(program / "Errors.log");
  EXPECT_EQ(log.LogMaxSize(), 500);
  log.AddMessage("(src) первая");
  struct stat before {};
  ASSERT_EQ(stat((program / "Errors.log").c_str(), &before), 0);
  for (int i = 2; i <= 501; ++i) log.AddMessage("(src) message " + std::to_string(i));
  struct stat after {};
  ASSERT_EQ(stat((program / "Errors.log").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino) << "the file was replaced, not appended to";
  const std::string bytes = testsupport::readFile(program / "Errors.log");
  EXPECT_NE(bytes.find(plat::toCp1251("(src) первая\r\n")), std::string::npos);  // Windows-1251 on disk
  const auto l = lines(program / "Errors.log");
  ASSERT_EQ(l.size(), 501u);
  EXPECT_TRUE(shaped(l[0], secStamp)) << l[0];
  EXPECT_EQ(l[0].substr(21), "(src) первая");
  EXPECT_EQ(l[500].substr(21), "(src) message 501");
  const auto kept = log.Lines();
  ASSERT_EQ(kept.size(), 500u);
  EXPECT_EQ(kept.front().substr(21), "(src) message 501");
  EXPECT_EQ(kept.back().substr(21), "(src) message 2");
}

// Past 200,000 bytes the error log is renamed aside as a whole, as
// Operations.log is, and the next line starts a new file; of its copies the
// newest ones stay.
TEST_F(LogsTest, ErrorLogRollsOverPast200000BytesWithTheStamp) {
  std::string old;
  while (old.size() < 199990 - 100) old += std::string(98, 'o') + "\r\n";
  old += std::string(199990 - old.size() - 2, 'p') + "\r\n";
  testsupport::writeFile(program / "Errors.log", old);
  for (std::size_t i = 0; i < BaseLog::kKeptLogCopies + 3; ++i) {
    const fs::path copy = program / ("Errors.log0101202010" + std::to_string(1000 + i));
    testsupport::writeFile(copy, "old\r\n");
    const timespec t[2] = {{1600000000 + static_cast<std::time_t>(i), 0}, {1600000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, copy.c_str(), t, 0), 0);
  }
  TMyExceptionLog log(program / "Errors.log");
  log.AddMessage("(src) the line that passes");
  EXPECT_FALSE(fs::exists(program / "Errors.log"));
  const auto copies = filesStartingWith(program, "Errors.log");
  ASSERT_EQ(copies.size(), BaseLog::kKeptLogCopies);
  const std::string today = "Errors.log" + plat::formatDateTime("DDMMYYYY", plat::now());
  const auto rolled = std::find_if(copies.begin(), copies.end(),
                                   [&](const fs::path& f) { return f.filename().string().starts_with(today); });
  ASSERT_NE(rolled, copies.end());
  EXPECT_TRUE(shaped(rolled->filename().string(), "Errors.log99999999999999")) << *rolled;
  const auto l = lines(*rolled);
  EXPECT_EQ(l.size(), 1 + static_cast<std::size_t>(std::count(old.begin(), old.end(), '\n')));
  EXPECT_EQ(l.back().substr(21), "(src) the line that passes");
  EXPECT_FALSE(fs::exists(program / "Errors.log01012020101000"));  // the oldest copy went
  log.AddMessage("(src) after");
  ASSERT_EQ(lines(program / "Errors.log").size(), 1u);
  EXPECT_EQ(lines(program / "Errors.log")[0].substr(21), "(src) after");
}

// The program folder keeps the inputs of the newest failed requests only:
// each failure that leaves its file removes the oldest ones beyond the
// bound, and files of other names stay.
TEST_F(LogsTest, InFlightFilesLeftBehindAreBoundToTheNewest) {
  const auto leaveBehind = [](const std::string& method, plat::TDateTime start) {
    try {
      const BaseLog::InFlightRequest req(method, "", "input", start);
      throw std::runtime_error("failed");
    } catch (const std::runtime_error&) {
    }
  };
  const std::size_t made = BaseLog::kKeptInFlightFiles + 5;
  for (std::size_t i = 0; i < made; ++i)
    leaveBehind(
        i % 2 ? "ProcessMeasurementFolder" : "UpdatePatientFolder",
        plat::encodeDateTime({2026, 12, 18, 7, 5, 3, static_cast<int>(i % 1000)}) + static_cast<double>(i) / 86400);
  // The files' times say which are oldest: the first ones made.
  std::vector<fs::path> left = filesStartingWith(program, "");
  std::sort(left.begin(), left.end(), [](const fs::path& a, const fs::path& b) {
    return fs::last_write_time(a) < fs::last_write_time(b) ||
           (fs::last_write_time(a) == fs::last_write_time(b) && a < b);
  });
  ASSERT_EQ(left.size(), BaseLog::kKeptInFlightFiles);
  for (const fs::path& f : left) EXPECT_NE(f.filename().string().find("_Start_"), std::string::npos) << f;
  const std::vector<std::string> others = {"ProcessRequest_Start_x.log", "Unknown_Start_18122607050345.log",
                                           "ProcessRequest_Start_18122607050345.txt", "Errors.log"};
  for (const std::string& other : others) {
    testsupport::writeFile(program / other, "mine\r\n");
    const timespec t[2] = {{1500000000, 0}, {1500000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (program / other).c_str(), t, 0), 0);
  }
  const std::set<fs::path> before(left.begin(), left.end());
  leaveBehind("ProcessRequest", plat::now());
  std::size_t inFlight = 0;
  for (const fs::path& f : filesStartingWith(program, "")) {
    const std::string name = f.filename().string();
    if (std::find(others.begin(), others.end(), name) != others.end()) continue;
    ++inFlight;
    EXPECT_TRUE(before.count(f) || name.starts_with("ProcessRequest_Start_")) << name;
  }
  EXPECT_EQ(inFlight, BaseLog::kKeptInFlightFiles);
  EXPECT_FALSE(fs::exists(left.front())) << "the oldest stayed";
  for (const std::string& other : others) EXPECT_TRUE(fs::exists(program / other)) << other;
  // A completed request leaves nothing and removes nothing.
  {
    BaseLog::InFlightRequest ok("Check", "", "code=1");
    ok.completed();
  }
  EXPECT_EQ(filesStartingWith(program, "").size(), BaseLog::kKeptInFlightFiles + others.size());
}

// Raising and wrapping a failure writes nothing; where it is caught for
// good, one line says its kind, the steps it passed through and its message.
TEST_F(LogsTest, AFailureIsLoggedOnceWhereItEndsWithItsKindAndSteps) {
  const std::size_t before = MyExceptionLog().Lines().size();
  try {
    GuardStep("getecglistjson num=3", [] {
      GuardStep("getecglistjson currentdir",
                [] { throw TMyException(ErrorKind::NotFound, "readEDF", "Ошибка чтения"); });
    });
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Ошибка чтения");
    EXPECT_EQ(MyExceptionLog().Lines().size(), before);
    LogFailure("unused", e);
  }
  ASSERT_EQ(MyExceptionLog().Lines().size(), before + 1);
  const auto l = lines(MyExceptionLog().LogFileName());
  ASSERT_FALSE(l.empty());
  EXPECT_TRUE(shaped(l.back(), secStamp)) << l.back();
  EXPECT_EQ(l.back().substr(19),
            ": (not found: getecglistjson num=3 > getecglistjson currentdir > readEDF) Ошибка чтения");
  EXPECT_EQ(l.back(), MyExceptionLog().Lines().front());

  // A failure that names no step of its own takes the catcher's source.
  LogFailure("TServiceHandler.Check", std::runtime_error("no figures"));
  EXPECT_EQ(MyExceptionLog().Lines().front().substr(19), ": (internal: TServiceHandler.Check) no figures");
}

TEST_F(LogsTest, UnwritableErrorsLogNeverReplacesTheRealError) {
  const fs::path file = MyExceptionLog().LogFileName();
  fs::remove(file);
  fs::create_directories(file);  // cannot be written as a file
  const std::size_t before = MyExceptionLog().Lines().size();
  std::string caught;
  try {
    throw TMyException(ErrorKind::Engine, "ProcessingJSON LoadDecisionFromJSON num=3", "result.json is damaged");
  } catch (const TMyException& e) {
    caught = e.what();
    LogFailure("ProcessingJSON", e);  // reported on the standard error stream, never raised
  }
  EXPECT_EQ(caught, "result.json is damaged");
  // The log itself still says so to a direct caller, and keeps the line.
  EXPECT_THROW(MyExceptionLog().AddMessage("x"), plat::FileError);
  EXPECT_EQ(MyExceptionLog().Lines().size(), std::min<std::size_t>(before + 2, 500));
  fs::remove_all(file);
}
