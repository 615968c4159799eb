// The pages of docs/ that show requests and their replies, run against the
// server program of a fresh installation with the real engine library and
// the default reference tables: each page's folders are made, its requests
// sent in the page's order and every reply checked against the page, and
// what its shell blocks print against what the page shows
// (tests/frontend/operations_page.py).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/frontend/Program.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

class Pages : public frontendtest::Program {
protected:
  void SetUp() override {
    Program::SetUp();
    if (IsSkipped()) return;
    if (testsupport::sharedData().empty()) GTEST_SKIP() << "shared ECG recordings not found (set Q12_SHARED_DATA)";
    // What scripts/run installs: the engine beside the program and the
    // default reference tables of the build.
    fs::copy_file(testsupport::binaryDir() / "lib/libEcgEngine.so", program / "libEcgEngine.so");
    fs::remove_all(program / "US");
    fs::copy(testsupport::binaryDir() / "bin/US", program / "US");
  }

  // The page run against the started program (or, with `server` false, a
  // page of shell blocks alone; with `fresh`, on an installation root of
  // its own that the page makes); its differences when any.
  void expectPage(const std::string& page, bool server = true, bool fresh = false) {
    if (server) {
      start();
      ASSERT_TRUE(connect());
    }
    const fs::path pageRoot = fresh ? dir / "install" : root;
    const fs::path pageProgram = fresh ? pageRoot / "Server/Velunor/Bin/1" : program;
    std::string out;
    const int rc = testsupport::runCommand(
        "python3 '" + (testsupport::sourceDir() / "tests/frontend/operations_page.py").string() + "' " +
            std::to_string(server ? port() : 0) + " '" + pageRoot.string() + "' '" + pageProgram.string() + "' '" +
            (testsupport::sourceDir() / "docs" / page).string() + "' '" +
            testsupport::sharedFile("edf/ptb_s0010_500hz_10s.edf").string() + "' '" +
            testsupport::binaryDir().string() + "' 2>&1",
        &out);
    EXPECT_EQ(rc, 0) << page << " differs from what the programs answer:\n" << out;
    if (server) {
      EXPECT_EQ(stop(), 0);
    }
  }
};

TEST_F(Pages, TheOperationsReferenceShowsWhatTheServerAnswers) { expectPage("operations.md"); }

// The recipe of a PDF protocol: the folder with its order file, the
// requests, the PDF taken from the answer (pdfinfo, pdftotext), and the one
// ecgtool writes.
TEST_F(Pages, TheProtocolRecipeGivesThePdfItShows) { expectPage("protocol.md"); }

// The engine page's C and Java programs built and run as it shows them, on
// a scratch folder of their own.
TEST_F(Pages, TheEnginePageBuildsAndRunsItsPrograms) { expectPage("engine.md", false); }

// The tools tried on an installation that scripts/install makes: q12db,
// BaseCleaner, ConvertQ12, InstanceManager, DirectionsLoader and ecgtool
// print what the page shows.
TEST_F(Pages, TheToolsPrintWhatTheToolsPageShows) { expectPage("tools.md", false, true); }

// The set-up page's installation step, back-up, restore and upgrade, on an
// installation of its own.
TEST_F(Pages, TheSetupPageInstallsBacksUpAndRestoresAsItShows) { expectPage("setup.md", false, true); }

// The links of README.md and docs/ (tests/frontend/page_links.py): each
// names a file and a section that exist, and the README lists every page.
int checkLinks(const fs::path& tree, std::string& out) {
  return testsupport::runCommand("python3 '" + (testsupport::sourceDir() / "tests/frontend/page_links.py").string() +
                                     "' '" + tree.string() + "' 2>&1",
                                 &out);
}

TEST(PageLinks, EveryLinkOfTheDocumentsResolvesAndTheReadmeListsEachPage) {
  std::string out;
  EXPECT_EQ(checkLinks(testsupport::sourceDir(), out), 0) << out;
}

TEST(PageLinks, ReportsEachLinkThatNamesNothing) {
  struct Case {
    const char* what;
    const char* page;    // docs/a.md; README.md lists it, docs/b.md has "## Two words"
    const char* report;  // nullptr: none
  };
  const std::vector<Case> cases = {
      {"a file and a section that exist", "[b](b.md#two-words) [top](#a) [x](../README.md)\n# A\n", nullptr},
      {"a link inside code is no link", "`[b](c.md)`\n```\n[b](c.md)\n```\n", nullptr},
      {"another site is not followed", "[w](https://example.org/x.md)\n", nullptr},
      {"a missing file", "[c](c.md)\n", "docs/a.md: c.md names no file"},
      {"a missing section", "[b](b.md#two)\n", "docs/a.md: b.md#two names no section of docs/b.md"},
      {"a heading's anchor keeps no quotes or brackets", "[b](b.md#two-words-x)\n", nullptr},
      {"a missing section of the page itself", "[b](#nowhere)\n# A\n",
       "docs/a.md: #nowhere names no section of docs/a.md"},
  };
  for (const auto& c : cases) {
    testsupport::TempDir tree;
    fs::create_directories(tree.path() / "docs");
    testsupport::writeFile(tree.path() / "README.md", "[a](docs/a.md) [b](docs/b.md)\n");
    testsupport::writeFile(tree.path() / "docs/b.md", "# B\n## Two words\n## Two \"words\" (x)\n");
    testsupport::writeFile(tree.path() / "docs/a.md", c.page);
    std::string out;
    const int rc = checkLinks(tree.path(), out);
    if (c.report == nullptr) {
      EXPECT_EQ(rc, 0) << c.what << ": " << out;
    } else {
      EXPECT_NE(rc, 0) << c.what;
      EXPECT_EQ(out, std::string(c.report) + "\n") << c.what;
    }
  }
  // A page the README does not list.
  testsupport::TempDir tree;
  fs::create_directories(tree.path() / "docs");
  testsupport::writeFile(tree.path() / "README.md", "[a](docs/a.md)\n");
  testsupport::writeFile(tree.path() / "docs/a.md", "# A\n");
  testsupport::writeFile(tree.path() / "docs/b.md", "# B\n");
  std::string out;
  EXPECT_NE(checkLinks(tree.path(), out), 0);
  EXPECT_EQ(out, "README.md: lists no docs/b.md\n");
}

} // namespace
