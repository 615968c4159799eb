// scripts/check-layers on made-up source trees: which includes it reports.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/support/TestSupport.h"

namespace {

using Files = std::vector<std::pair<std::string, std::string>>;  // path, content

// Runs the check on a tree of the files; the exit code, and the output.
int checkTree(const Files& files, std::string& out) {
  // A new folder for each call keeps the files of one case out of the next.
  testsupport::TempDir dir;
  for (const auto& [path, content] : files) testsupport::writeFile(dir / path, content);
  // Error output is merged into the normal output, so a failed expectation shows whatever the
  // script printed.
  return testsupport::runCommand(
      (testsupport::sourceDir() / "scripts" / "check-layers").string() + " '" + dir.path().string() + "' 2>&1", &out);
}

} // namespace

// A case with a rule must end with exit code 1 and name the line and the rule; a case without one
// must end with 0.
TEST(CheckLayers, ReportsEachIncludeThatRunsUpAndOnlyThose) {
  // Read together, the cases give the order state, qrs, waves, rhythm, rules, interface within
  // engine/: each may use those before it and none after it. Within service/, for example,
  // conclusions may use intake and intake may use protocol, but not the other way round.
  struct Case {
    // The folder of this path decides the layer of the includer; headers are held to the same
    // rules as sources.
    const char* file;
    // The spellings vary on purpose: quotes, angle brackets, blanks around the # and paths
    // relative to the includer. From engine/rules/, "../interface/CGMProcessor.h" means
    // engine/interface/ and must be reported as that.
    const char* include;  // the line as written
    // The rule names top-level folders when those differ and subfolders otherwise:
    // service/backend/ including engine/interface/ is reported as service/ against engine/, while
    // engine/qrs/ including engine/waves/ is reported with both full names.
    const char* rule;     // the rule reported; nullptr: allowed
  };
  const Case cases[] = {
      {"core/A.cpp", "#include \"service/backend/Base.h\"", "core/ must not include service/"},
      {"core/A.cpp", "#include <engine/qrs/Q.h>", "core/ must not include engine/"},
      {"core/A.cpp", "  #  include \"../service/backend/Base.h\"", "core/ must not include service/"},
      {"platform/db/A.cpp", "#include \"core/Glob.h\"", "platform/ must not include core/"},
      {"engine/qrs/A.cpp", "#include \"engine/interface/CGMProcessor.h\"",
       "engine/qrs/ must not include engine/interface/"},
      {"engine/rules/A.cpp", "#include \"../interface/CGMProcessor.h\"",
       "engine/rules/ must not include engine/interface/"},
      {"engine/state/A.h", "#include \"engine/qrs/Q.h\"", "engine/state/ must not include engine/qrs/"},
      {"service/backend/A.cpp", "#include \"engine/interface/CGMProcessor.h\"", "service/ must not include engine/"},
      {"engine/qrs/A.cpp", "#include \"engine/waves/W.h\"", "engine/qrs/ must not include engine/waves/"},
      {"engine/qrs/A.cpp", "#include \"../rules/R.h\"", "engine/qrs/ must not include engine/rules/"},
      {"engine/waves/A.h", "#include \"engine/rhythm/R.h\"", "engine/waves/ must not include engine/rhythm/"},
      {"engine/rhythm/A.cpp", "#include \"engine/rules/R.h\"", "engine/rhythm/ must not include engine/rules/"},
      {"service/record/A.cpp", "#include \"service/backend/Base.h\"",
       "service/record/ must not include service/backend/"},
      {"service/record/A.h", "#include \"../intake/ECGWork.h\"", "service/record/ must not include service/intake/"},
      {"service/signal/A.cpp", "#include \"service/conclusions/C.h\"",
       "service/signal/ must not include service/conclusions/"},
      {"service/intake/A.cpp", "#include \"service/frontend/F.h\"",
       "service/intake/ must not include service/frontend/"},
      {"service/backend/A.cpp", "#include \"service/frontend/F.h\"",
       "service/backend/ must not include service/frontend/"},
      {"service/backend/A.cpp", "#include \"service/intake/ECGWork.h\"",
       "service/backend/ must not include service/intake/"},
      {"service/holter/A.cpp", "#include \"service/protocol/P.h\"",
       "service/holter/ must not include service/protocol/"},
      {"service/protocol/A.cpp", "#include \"service/conclusions/C.h\"",
       "service/protocol/ must not include service/conclusions/"},
      {"tools/x/A.cpp", "#include \"tests/support/TestSupport.h\"", "tools/ must not include tests/"},
      {"bench/A.cpp", "#include \"tests/support/TestSupport.h\"", "bench/ must not include tests/"},
      {"fuzz/A.cpp", "#include \"bench/B.h\"", "fuzz/ must not include bench/"},
      // Allowed: downwards, the same folder, system headers, a same-named
      // file beside the includer.
      {"engine/interface/A.cpp", "#include \"engine/qrs/Q.h\"", nullptr},
      {"engine/qrs/A.cpp", "#include \"engine/state/StateBase.h\"", nullptr},
      {"tests/x/A.cpp", "#include \"tools/support/EdfBuilder.h\"", nullptr},
      {"bench/A.cpp", "#include \"tools/support/SyntheticEcg.h\"", nullptr},
      {"service/backend/A.cpp", "#include \"core/Glob.h\"", nullptr},
      {"platform/A.cpp", "#include <vector>", nullptr},
      {"engine/qrs/A.cpp", "#include \"Q.h\"", nullptr},
      {"engine/rules/A.cpp", "#include \"engine/rhythm/R.h\"", nullptr},
      {"engine/waves/A.cpp", "#include \"engine/qrs/Q.h\"", nullptr},
      {"service/signal/A.cpp", "#include \"service/record/PacientInfo.h\"", nullptr},
      {"service/backend/A.cpp", "#include \"service/signal/S.h\"", nullptr},
      {"service/intake/A.cpp", "#include \"service/protocol/P.h\"", nullptr},
      {"service/conclusions/A.cpp", "#include \"service/intake/ECGWork.h\"", nullptr},
      {"service/frontend/A.cpp", "#include \"service/conclusions/C.h\"", nullptr},
  };
  for (const Case& c : cases) {
    std::string out;
    const Files tree{{c.file, std::string("// x\n") + c.include + "\nint x;\n"},
                     {"engine/qrs/Q.h", ""},
                     {"service/backend/Base.h", ""},
                     {"engine/interface/CGMProcessor.h", ""},
                     {"engine/rules/R.h", ""},
                     {"service/intake/ECGWork.h", ""}};
    const int rc = checkTree(tree, out);
    if (c.rule) {
      EXPECT_EQ(rc, 1) << c.file << ": " << c.include << "\n" << out;
      // The report gives the path relative to the tree, the line number and the line unchanged,
      // leading blanks included. The indented case therefore has three blanks after ":2:", one
      // from the report and two from the line.
      EXPECT_NE(out.find(std::string(c.file) + ":2: " + c.include), std::string::npos) << out;
      // The rule is searched for separately, so the layout between it and the reported line is
      // left open.
      EXPECT_NE(out.find(c.rule), std::string::npos) << out;
    } else {
      // For an allowed include only the exit code counts; the output is just shown on failure.
      EXPECT_EQ(rc, 0) << c.file << ": " << c.include << "\n" << out;
    }
  }
}

// The total counts lines, not files: two in core/A.cpp and one in engine/rhythm/D.h make 3, while
// tools/ may include core/. None of the included headers exists here, so the paths as written are
// enough for the count.
TEST(CheckLayers, CountsEveryOffendingLineOfATree) {
  std::string out;
  const int rc = checkTree({{"core/A.cpp", "#include \"service/B.h\"\n#include \"tests/C.h\"\n"},
                            {"engine/rhythm/D.h", "#include \"engine/interface/E.h\"\n"},
                            {"tools/F.cpp", "#include \"core/G.h\"\n"}},
                           out);
  // The exit code stays 1 for three findings; it is not the number of them.
  EXPECT_EQ(rc, 1);
  EXPECT_NE(out.find("check-layers: 3 include(s) run against the layers"), std::string::npos) << out;
}
