// What the converter's tests share: a session writing to strings, a
// temporary folder as the current folder, and the checks of a database by
// independent tools (q12db check, gfix -v -full).
#pragma once
#include <gtest/gtest.h>

#include <sstream>

#include "tests/support/DbTestSupport.h"
#include "tools/converter/Launcher.h"

namespace fixture {

class Converter : public ::testing::Test {
protected:
  // The program folder is a folder of its own (its settings files are the
  // test's), holding the build's empty template as dta_clear.
  Converter() {
    testsupport::useTestLockFolder();
    s.currentFolder = dir.path();
    std::filesystem::create_directories(dir / "prog");
    std::filesystem::create_directory_symlink(testsupport::templateDatabase().parent_path(),
                                              dir / "prog" / "dta_clear");
  }

  // A folder of the temporary folder (created).
  std::string folder(const std::string& name) const {
    std::filesystem::create_directories(dir / name);
    return (dir / name).string();
  }
  // A folder holding a copy of the empty template as Q12.fdb.
  std::string freshDatabase(const std::string& name) const {
    const std::string f = folder(name);
    std::filesystem::copy_file(testsupport::templateDatabase(), f + "/Q12.fdb");
    return f;
  }
  static plat::db::Database open(const std::string& folder) { return plat::db::Database::attach(folder + "/Q12.fdb"); }

  // Runs operation `code` as the dialog's "Начать" does.
  int run(int code, const q12::conv::OperationInput& in) {
    q12::conv::OperationCode = code;
    return q12::conv::RunOperation(s, in);
  }

  // The database passes the structure check and gfix's full validation
  // (no attachment may be open).
  static void checkDatabase(const std::string& folder) {
    std::string out;
    EXPECT_EQ(testsupport::runCommand(
                  (testsupport::binaryDir() / "bin" / "q12db").string() + " check '" + folder + "/Q12.fdb' 2>&1", &out),
              0)
        << out;
    out.clear();
    EXPECT_EQ(testsupport::runCommand("gfix -v -full '" + folder + "/Q12.fdb' 2>&1", &out), 0) << out;
    EXPECT_EQ(out, "");
  }

  testsupport::TempDir dir;
  std::ostringstream out, err;
  q12::conv::Terminal ui{out, err};
  q12::conv::Session s{ui, (dir / "prog").string() + "/"};
};

} // namespace fixture
