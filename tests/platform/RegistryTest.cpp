/*
 * Checks a registry kept in text files, one per root, inside a folder given to the constructor.
 * Values are written through one object and read through another on the same folder, so what is
 * found must have come from disk. A malformed key path makes setValue return false, while a
 * damaged file or an unusable folder raises an exception. The default folder follows the program
 * folder until it is set explicitly.
 */
#include "platform/Registry.h"

#include <gtest/gtest.h>

#include "platform/FileIO.h"
#include "platform/Path.h"
#include "tests/support/TestSupport.h"

using namespace plat;

TEST(Registry, ValuesSurviveInTheFileAndNamesAreCaseBlind) {
  testsupport::TempDir dir;
  Registry reg(dir / "CFG/Registry");
  const std::uint8_t dword[] = {0x1c, 0, 0, 0};
  // "=" also divides name from data in the file, so this text and the odd name below show that
  // such characters survive, as does the closing zero byte.
  const std::uint8_t text[] = {'a', '=', '%', 0};
  ASSERT_TRUE(reg.setValue(RegRoot::ClassesRoot, "AppID\\{A1}", "RunAs", REG_DWORD, dword));
  ASSERT_TRUE(reg.setValue(RegRoot::ClassesRoot, "AppID\\{A1}", "", REG_SZ, text));
  ASSERT_TRUE(reg.setValue(RegRoot::ClassesRoot, "AppID\\{A1}", "@odd=name]", REG_BINARY, {}));
  ASSERT_TRUE(reg.setValue(RegRoot::LocalMachine, "Software\\Ключ", "Имя", REG_BINARY, dword));

  const Registry again(dir / "CFG/Registry");  // a fresh reader of the same files
  auto v = again.getValue(RegRoot::ClassesRoot, "appid\\{a1}", "RUNAS");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->type, REG_DWORD);
  EXPECT_EQ(v->data, (std::vector<std::uint8_t>{0x1c, 0, 0, 0}));
  v = again.getValue(RegRoot::ClassesRoot, "AppID\\{A1}", "");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->data, (std::vector<std::uint8_t>{'a', '=', '%', 0}));
  // This value was stored with no data, and it must still count as present.
  ASSERT_TRUE(again.getValue(RegRoot::ClassesRoot, "AppID\\{A1}", "@ODD=NAME]"));
  EXPECT_TRUE(again.getValue(RegRoot::LocalMachine, "SOFTWARE\\ключ", "имя"));
  EXPECT_FALSE(again.getValue(RegRoot::CurrentUser, "Software\\Ключ", "Имя"));  // another root, another file
  // No value was set on "AppID" itself; it exists because a key lies below it. "App" is only the
  // beginning of a name, and names match whole.
  EXPECT_TRUE(again.keyExists(RegRoot::ClassesRoot, "AppID"));
  EXPECT_FALSE(again.keyExists(RegRoot::ClassesRoot, "App"));
  EXPECT_TRUE(std::filesystem::exists(dir / "CFG/Registry/HKEY_CLASSES_ROOT.reg"));

  // Setting again replaces; deleting removes only that value.
  const std::uint8_t two[] = {2, 0, 0, 0};
  ASSERT_TRUE(reg.setValue(RegRoot::ClassesRoot, "APPID\\{a1}", "runas", REG_DWORD, two));
  EXPECT_EQ(reg.getValue(RegRoot::ClassesRoot, "AppID\\{A1}", "RunAs")->data[0], 2);
  EXPECT_TRUE(reg.deleteValue(RegRoot::ClassesRoot, "AppID\\{A1}", "RunAs"));
  EXPECT_FALSE(reg.deleteValue(RegRoot::ClassesRoot, "AppID\\{A1}", "RunAs"));
  EXPECT_FALSE(reg.deleteValue(RegRoot::ClassesRoot, "AppID\\{B2}", "RunAs"));
  EXPECT_TRUE(reg.getValue(RegRoot::ClassesRoot, "AppID\\{A1}", ""));
}

TEST(Registry, BadKeyPathsAndBadFiles) {
  testsupport::TempDir dir;
  Registry reg(dir.path());
  // Each of these has an empty component: the whole path, its start, its end or its middle.
  for (const char* bad : {"", "\\a", "a\\", "a\\\\b"})
    EXPECT_FALSE(reg.setValue(RegRoot::ClassesRoot, bad, "v", REG_SZ, {})) << bad;
  // Seven hex digits cannot make whole bytes, so the data is damaged, and the error must name the
  // second line.
  testsupport::writeFile(dir / "HKEY_USERS.reg", "[Key]\r\nname=4:1c00000\r\n");
  try {
    reg.getValue(RegRoot::Users, "Key", "name");
    FAIL() << "a damaged registry file was read";
  } catch (const RegistryError& e) {
    EXPECT_NE(std::string(e.what()).find("line 2"), std::string::npos) << e.what();
  }
  // Constructing the object on an impossible folder does not fail; the write does.
  Registry nowhere(dir / "HKEY_USERS.reg" / "sub");  // the folder is a file
  EXPECT_THROW(nowhere.setValue(RegRoot::ClassesRoot, "a", "b", REG_SZ, {}), FileError);
}

TEST(Registry, DefaultFolderIsUnderTheInstallationCfg) {
  setProgramFolder("/opt/q12/A/B/C/D/1");
  // Four levels are taken off the program folder: 1, D, C and B, which leaves /opt/q12/A.
  EXPECT_EQ(Registry::defaultFolder(), std::filesystem::path("/opt/q12/A/CFG/Registry"));
  Registry::setDefaultFolder("/elsewhere");
  EXPECT_EQ(Registry::defaultFolder(), std::filesystem::path("/elsewhere"));
  // Both settings belong to the whole process, so they are put back for the tests that follow.
  Registry::setDefaultFolder({});
  setProgramFolder("");
}
