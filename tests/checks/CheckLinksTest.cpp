// scripts/check-links on made-up archives and on the project's own build:
// which needs of a library it reports.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/support/TestSupport.h"

namespace {

using Library = std::pair<std::string, std::string>;  // name, source of its one object

// Returns only the start of a command line; callers append the archives or a folder, each with its
// leading blank.
std::string checkLinks() { return (testsupport::sourceDir() / "scripts" / "check-links").string(); }

// Builds each library (lowest first) as lib<name>.a of one object, runs the
// check on the chain; the exit code, and the output.
int checkChain(const std::vector<Library>& libs, std::string& out) {
  testsupport::TempDir dir;
  std::string chain;
  for (const auto& [name, source] : libs) {
    // Source, object and archive are all named after the library, so names within a chain must
    // differ or a later library would overwrite an earlier one.
    const std::string base = (dir / name).string();
    testsupport::writeFile(base + ".cpp", source);
    // Compiling with -c does not link, so a call such as up() stays an undefined symbol in the
    // object, which is what the check has to find. The archive is made only if the compilation
    // succeeds.
    const std::string build = std::string("'") + Q12_CXX + "' -c -o '" + base + ".o' '" + base + ".cpp' && ar rcs '" +
                              (dir / ("lib" + name + ".a")).string() + "' '" + base + ".o'";
    // ASSERT_EQ cannot be used in a function that returns a value, so a failed build is recorded
    // and the loop goes on.
    EXPECT_EQ(testsupport::runCommand(build + " 2>&1", &out), 0) << out;
    // The order of the arguments tells the script the layers, so the archives are appended in the
    // order given.
    chain += " '" + (dir / ("lib" + name + ".a")).string() + "'";
  }
  return testsupport::runCommand(checkLinks() + chain + " 2>&1", &out);
}

} // namespace

TEST(CheckLinks, ReportsEachNeedOfALibraryAboveAndOnlyThose) {
  struct Case {
    const char* what;
    std::vector<Library> chain;  // lowest first
    // The report names functions with their parentheses and variables without, as in "up()" and
    // "top", and on a second line the archive above that defines the symbol.
    const char* report;          // the line reported; nullptr: allowed
  };
  // A need is reported only if a library above defines it and none below does. So both() is
  // allowed because base has it, std::abs because no library of the chain defines it, and shared()
  // because each library carries its own copy.
  const Case cases[] = {
      {"a need of the library above",
       {{"low", "int up();\nint low() { return up(); }\n"}, {"high", "int up() { return 1; }\n"}},
       "liblow.a needs up()\n    (defined only above it, in libhigh.a)"},
      {"a need of a variable two layers up",
       {{"low", "extern int top;\nint low() { return top; }\n"},
        {"mid", "int mid() { return 2; }\n"},
        {"top", "int top = 3;\n"}},
       "liblow.a needs top\n    (defined only above it, in libtop.a)"},
      {"a need of the library below",
       {{"low", "int low() { return 1; }\n"}, {"high", "int low();\nint high() { return low(); }\n"}},
       nullptr},
      {"a need met below as well as above",
       {{"base", "int both() { return 1; }\n"},
        {"low", "int both();\nint low() { return both(); }\n"},
        {"high", "int both() { return 2; }\n"}},
       nullptr},
      {"a need no library of the chain meets",
       {{"low", "#include <cstdlib>\nint low() { return std::abs(-1); }\n"}, {"high", "int high() { return 2; }\n"}},
       nullptr},
      {"an inline function each library carries",
       {{"low", "inline int shared() { return 1; }\nint low() { return shared(); }\n"},
        {"high", "inline int shared() { return 1; }\nint high() { return shared(); }\n"}},
       nullptr},
  };
  for (const Case& c : cases) {
    std::string out;
    const int rc = checkChain(c.chain, out);
    if (c.report) {
      EXPECT_EQ(rc, 1) << c.what << "\n" << out;
      EXPECT_NE(out.find(c.report), std::string::npos) << c.what << "\n" << out;
    } else {
      EXPECT_EQ(rc, 0) << c.what << "\n" << out;
      // The closing message is required as well, so an exit code of 0 alone does not pass.
      EXPECT_NE(out.find("check-links: every library needs only those below it"), std::string::npos) << out;
    }
  }
}

// Needs are counted per symbol, not per library: low needs a() from mid and b from high, and mid
// needs c() from high, which makes 3.
TEST(CheckLinks, CountsEveryNeedThatRunsUp) {
  std::string out;
  const int rc = checkChain({{"low", "int a();\nextern int b;\nint low() { return a() + b; }\n"},
                             {"mid", "int c();\nint a() { return c(); }\n"},
                             {"high", "int b = 1;\nint c() { return 2; }\n"}},
                            out);
  EXPECT_EQ(rc, 1);
  EXPECT_NE(out.find("check-links: 3 symbol(s) needed from a library above"), std::string::npos) << out;
}

TEST(CheckLinks, AMissingArchiveIsAnError) {
  std::string out;
  // Exit code 2 keeps a failed run apart from 1, which means that needs running upwards were
  // found.
  EXPECT_EQ(testsupport::runCommand(checkLinks() + " /nonexistent/libnone.a 2>&1", &out), 2) << out;
}

TEST(CheckLinks, TheProjectsLibrariesNeedOnlyThoseBelowThem) {
  std::string out;
  // Here the script gets the build folder instead of a list of archives, so the chain is not given
  // by the test. The project's libraries must be built before this test runs.
  EXPECT_EQ(testsupport::runCommand(checkLinks() + " '" + testsupport::binaryDir().string() + "' 2>&1", &out), 0)
      << out;
}
