/*
 * Checks that the registry helpers split a path at its last backslash into key and value name,
 * store the expected type and bytes, and report failure as false. The helpers write through the
 * default folder set by the fixture, while `reg()` opens that same folder separately to read the
 * result back. Each test has its own temporary folder, so no values carry over between tests.
 */
#include "core/MiniReg.h"

#include <gtest/gtest.h>

#include "tests/support/TestSupport.h"

using namespace q12;

namespace {
class MiniRegTest : public ::testing::Test {
protected:
  void SetUp() override { plat::Registry::setDefaultFolder(dir / "CFG/Registry"); }
  // Clears the process-wide default so that later tests don't use a folder belonging to this one.
  void TearDown() override { plat::Registry::setDefaultFolder({}); }
  plat::Registry reg() const { return plat::Registry(dir / "CFG/Registry"); }
  testsupport::TempDir dir;
};
} // namespace

TEST_F(MiniRegTest, LastPos) {
  // Positions count from 1: "AppID" fills 1 to 5, the first backslash is 6, "{X}" fills 7 to 9,
  // and the last backslash is 10. That leaves 0 free to mean not found.
  EXPECT_EQ(LastPos('\\', "AppID\\{X}\\RunAs"), 10);
  EXPECT_EQ(LastPos('\\', "none"), 0);
  EXPECT_EQ(LastPos('a', ""), 0);
}

TEST_F(MiniRegTest, ValuesLandInTheRegistryFile) {
  const std::string key = "AppID\\{6E2A5C1B-0000-4000-8000-000000000001}";
  ASSERT_TRUE(RegSetMultiString(HKEY_CLASSES_ROOT, key + "\\Endpoints", "ncacn_ip_tcp,0,"));
  auto v = reg().getValue(plat::RegRoot::ClassesRoot, key, "Endpoints");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->type, plat::REG_MULTI_SZ);
  // The 15 characters take two bytes each, giving 30, and two 16-bit zeros end the string and the
  // list, giving 34. The final comma therefore starts at byte 28.
  ASSERT_EQ(v->data.size(), 34u);
  EXPECT_EQ(v->data[0], 'n');
  EXPECT_EQ(v->data[1], 0);
  EXPECT_EQ(v->data[28], ',');
  for (std::size_t i = 30; i < 34; ++i) EXPECT_EQ(v->data[i], 0);

  ASSERT_TRUE(RegSetDWORD(HKEY_CLASSES_ROOT, key + "\\AuthenticationLevel", 0x01020304));
  v = reg().getValue(plat::RegRoot::ClassesRoot, key, "AuthenticationLevel");
  EXPECT_EQ(v->type, plat::REG_DWORD);
  // The number is stored with its lowest byte first.
  EXPECT_EQ(v->data, (std::vector<std::uint8_t>{4, 3, 2, 1}));

  const std::uint8_t sd[] = {1, 0, 4, 0x80};
  ASSERT_TRUE(RegSetBinary(HKEY_CLASSES_ROOT, key + "\\AccessPermission", sd));
  EXPECT_EQ(reg().getValue(plat::RegRoot::ClassesRoot, key, "AccessPermission")->type, plat::REG_BINARY);
  const char text[] = "VelunorServer";
  ASSERT_TRUE(RegSetValue(HKEY_CLASSES_ROOT, key + "\\", plat::REG_SZ, text, sizeof text));  // the default value
  EXPECT_EQ(reg().getValue(plat::RegRoot::ClassesRoot, key, "")->data.size(), sizeof text);

  EXPECT_TRUE(RegDelValue(HKEY_CLASSES_ROOT, key + "\\AccessPermission"));
  EXPECT_FALSE(reg().getValue(plat::RegRoot::ClassesRoot, key, "AccessPermission"));
  EXPECT_FALSE(RegDelValue(HKEY_CLASSES_ROOT, key + "\\AccessPermission"));
  EXPECT_FALSE(RegDelValue(HKEY_CLASSES_ROOT, "NoSuchKey\\Value"));
}

TEST_F(MiniRegTest, FailuresAreFalseNeverErrors) {
  EXPECT_FALSE(RegSetDWORD(HKEY_CLASSES_ROOT, "NoBackslash", 1));
  // A path without a backslash must be rejected before the root's file is created.
  EXPECT_FALSE(std::filesystem::exists(dir / "CFG/Registry/HKEY_CLASSES_ROOT.reg"));
  EXPECT_FALSE(RegDelValue(HKEY_CLASSES_ROOT, "NoBackslash"));
  EXPECT_FALSE(RegSetDWORD(HKEY_CLASSES_ROOT, "\\Value", 1));  // empty key path
  testsupport::writeFile(dir / "CFG/Registry/HKEY_LOCAL_MACHINE.reg", "garbage line\r\n");
  EXPECT_FALSE(RegSetDWORD(HKEY_LOCAL_MACHINE, "Software\\X\\V", 1));  // damaged file: refused, not overwritten
  EXPECT_EQ(testsupport::readFile(dir / "CFG/Registry/HKEY_LOCAL_MACHINE.reg"), "garbage line\r\n");
  // A path beneath a regular file can't become a folder, which forces the write itself to fail.
  plat::Registry::setDefaultFolder(dir / "CFG/Registry/HKEY_LOCAL_MACHINE.reg/sub");  // cannot be a folder
  EXPECT_FALSE(RegSetDWORD(HKEY_CLASSES_ROOT, "A\\B", 1));
}
