// The engine's build of the reference-table loader: the same files, layouts
// and order, every table index checked.
#include "core/Us_glob.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/Glob.h"
#include "tests/support/TestSupport.h"
#include "tools/support/RefTables.h"

using namespace q12e;
namespace rt = q12e::reftables;

TEST(UsGlobEngine, LoadsTheMadeUpTables) {
  static_assert(Q12_ENGINE == 1);
  testsupport::TempDir dir;
  auto tables = rt::madeUpTables();
  // With no uss table written, Loadus must manage without it and leaves uss.tmp in the folder.
  tables.uss.reset();
  rt::writeTables(tables, dir.path() / "us");
  Path2 = (dir.path() / "us").string();
  Loadus();
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "us" / "uss.tmp"));
  EXPECT_EQ(ku[7], 127);
  EXPECT_EQ(ku[11], 4);
  EXPECT_EQ(kud[5], 1);
  EXPECT_EQ(MU7[127].Text7.str(), "Заключение 127");
  EXPECT_EQ(din, 0);
  EXPECT_EQ(U0, &MU0);

  // One entry more than the table's highest index. The count is already in ku[5] when the index
  // check throws, so a failed load leaves the globals partly changed.
  tables.us5.assign(ru5 + 1, Usl5{});
  rt::writeTables(tables, dir.path() / "us");
  EXPECT_THROW(Loadus(), plat::RangeError);
  EXPECT_EQ(ku[5], ru5 + 1);
}
