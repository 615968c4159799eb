// The example programs of docs/engine.md, built as the page builds them (cc
// against the library, javac with the library's Java class) and run on real
// recordings: each prints the result document the engine's export gives the
// same request, and says so in its exit code when the engine fails.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/EngineLibrary.h"
#include "tests/support/TestSupport.h"
#include "tools/support/EngineRequests.h"

namespace {

namespace fs = std::filesystem;
using namespace testsupport;

const fs::path& examples() {
  static const fs::path dir = sourceDir() / "docs/examples/engine";
  return dir;
}

// A working folder with the build's default reference tables in its "us".
void withTables(const fs::path& work) {
  fs::create_directories(work);
  fs::copy(binaryDir() / "bin/US", work / "us");
}

// "dd.mm.yyyy hh:nn:ss" of an EDF recording's start (years 85..99 are of the
// 1900s), as the examples take it from the header.
std::string startOf(const std::string& edf) {
  const int yy = std::stoi(edf.substr(174, 2));
  return edf.substr(168, 6) + std::to_string(yy >= 85 ? 1900 + yy : 2000 + yy) + " " + edf.substr(176, 2) + ":" +
         edf.substr(179, 2) + ":" + edf.substr(182, 2);
}

// The result document of the export for the recordings, oldest first, with
// the items the examples write.
std::string referenceResult(const fs::path& work, const std::vector<fs::path>& edfs) {
  withTables(work);
  std::vector<std::string> items;
  for (std::size_t k = 0; k < edfs.size(); ++k) {
    const std::string edf = readFile(edfs[k]);
    items.push_back(enginetest::item(edf, startOf(edf), static_cast<int>(k + 1)));
  }
  EXPECT_EQ(engineLibrary().run(enginetest::listRequest(items, work.string())), 0);
  return readFile(work / "result.json");
}

std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

class EngineExamples : public ::testing::Test {
protected:
  void SetUp() override {
    Q12_REQUIRE_SHARED_DATA();
    ASSERT_TRUE(engineLibrary().loaded());
  }
  TempDir dir;
  const fs::path ptb = sharedFile("edf/ptb_s0010_500hz_10s.edf");
  const fs::path mitdb = sharedFile("edf/mitdb100_500hz_60s_w0.edf");
};

TEST_F(EngineExamples, TheCProgramBuildsAgainstTheLibraryAndPrintsTheResult) {
  const fs::path lib = binaryDir() / "lib";
  const fs::path program = dir / "analyse";
  std::string out;
  ASSERT_EQ(
      runCommand("cc -std=c11 -Wall -Wextra -Werror -o " + quoted(program) + " " + quoted(examples() / "analyse.c") +
                     " -L " + quoted(lib) + " -lEcgEngine -Wl,-rpath," + quoted(lib) + " 2>&1",
                 &out),
      0)
      << out;

  // One recording, and a previous one before it.
  for (const std::vector<fs::path>& edfs : {std::vector<fs::path>{ptb}, std::vector<fs::path>{mitdb, ptb}}) {
    const std::string expected = referenceResult(dir / ("reference" + std::to_string(edfs.size())), edfs);
    ASSERT_EQ(expected.front(), '{') << expected;
    const fs::path work = dir / ("c" + std::to_string(edfs.size()));
    withTables(work);
    std::string args;
    for (const fs::path& edf : edfs) args += " " + quoted(edf);
    EXPECT_EQ(runCommand(quoted(program) + " " + quoted(work) + args + " 2>&1", &out), 0) << out;
    EXPECT_EQ(out, expected + "\n");
    EXPECT_EQ(readFile(work / "result.json"), expected);
  }

  // A working folder without reference tables: the engine's failure text,
  // exit code 1; a folder that does not exist: no result, 1; no recording: 2.
  fs::create_directories(dir / "empty");
  EXPECT_EQ(runCommand(quoted(program) + " " + quoted(dir / "empty") + " " + quoted(ptb) + " 2>/dev/null", &out), 1);
  EXPECT_EQ(out.rfind("ERROR processing list ECG", 0), 0u) << out;
  // (The export writes its failure text into result.json of the current
  // folder then.)
  EXPECT_EQ(runCommand("cd " + quoted(dir.path()) + " && " + quoted(program) + " " + quoted(dir / "none") + " " +
                           quoted(ptb) + " 2>&1",
                       &out),
            1);
  EXPECT_EQ(readFile(dir / "result.json"), "ERROR processing list ECG");
  EXPECT_EQ(runCommand(quoted(program) + " " + quoted(dir / "c1") + " 2>&1", &out), 2);
  EXPECT_EQ(runCommand(quoted(program) + " " + quoted(dir / "c1") + " " + quoted(dir / "no.edf") + " 2>&1", &out), 2);
}

TEST_F(EngineExamples, TheJavaProgramRunsInARealJvmAndPrintsTheResult) {
  const fs::path jdk = Q12_JDK_HOME;
  const fs::path classes = dir / "classes";
  fs::create_directories(classes);
  std::string out;
  ASSERT_EQ(runCommand(quoted(jdk / "bin/javac") + " -encoding UTF-8 -d " + quoted(classes) + " " +
                           quoted(sourceDir() / "engine/java/com/qxw/processor/ecg/TEcgEngine.java") + " " +
                           quoted(examples() / "Analyse.java") + " 2>&1",
                       &out),
            0)
      << out;
  const std::string java = std::string(Q12_JAVA_ENV) + quoted(jdk / "bin/java") +
                           " -Djava.library.path=" + quoted(binaryDir() / "lib") + " -cp " + quoted(classes) +
                           " Analyse";

  for (const std::vector<fs::path>& edfs : {std::vector<fs::path>{ptb}, std::vector<fs::path>{mitdb, ptb}}) {
    const std::string expected = referenceResult(dir / ("reference" + std::to_string(edfs.size())), edfs);
    ASSERT_EQ(expected.front(), '{') << expected;
    // The engine reads the reference tables from "us" of the current folder.
    const fs::path work = dir / ("java" + std::to_string(edfs.size()));
    withTables(work);
    std::string args;
    for (const fs::path& edf : edfs) args += " " + quoted(edf);
    EXPECT_EQ(runCommand("cd " + quoted(work) + " && " + java + args + " 2>&1", &out), 0) << out;
    EXPECT_EQ(out, expected + "\n");
  }

  // No reference tables: the failure text, exit code 1.
  fs::create_directories(dir / "empty");
  EXPECT_EQ(runCommand("cd " + quoted(dir / "empty") + " && " + java + " " + quoted(ptb) + " 2>&1", &out), 1);
  EXPECT_EQ(out.rfind("ERROR processing list ECG", 0), 0u) << out;
}

} // namespace
