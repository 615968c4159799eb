/*
 * Checks three kinds of path helper: functions that only cut and join text, a lookup that compares
 * names with the real folders on disk, and the program and Windows folders kept for the whole
 * process. The lookup test builds its own temporary tree, and the last test puts both folders back
 * to their defaults, since later tests in the process would see the change.
 */
#include "platform/Path.h"

#include <gtest/gtest.h>

#include "tests/support/TestSupport.h"

using namespace plat;
namespace fs = std::filesystem;

TEST(Path, BothSeparatorsAreAccepted) {
  struct Case {
    const char* path;
    const char* filePath;
    const char* fileDir;
    const char* fileName;
    const char* ext;
  };
  // The file path keeps its closing separator and the folder drops it, except for the root, where
  // "/" is all there is. The extension starts at the last dot, so "c.tar.gz" gives ".gz".
  const Case cases[] = {
      {"C:\\Data\\1\\Errors.log", "C:\\Data\\1\\", "C:\\Data\\1", "Errors.log", ".log"},
      {"/opt/q12/1/us/usd.tmp", "/opt/q12/1/us/", "/opt/q12/1/us", "usd.tmp", ".tmp"},
      {"a/b\\c.tar.gz", "a/b\\", "a/b", "c.tar.gz", ".gz"},
      {"name", "", "", "name", ""},
      {"/x", "/", "/", "x", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(extractFilePath(c.path), c.filePath) << c.path;
    EXPECT_EQ(extractFileDir(c.path), c.fileDir) << c.path;
    EXPECT_EQ(extractFileName(c.path), c.fileName) << c.path;
    EXPECT_EQ(extractFileExt(c.path), c.ext) << c.path;
  }
  EXPECT_EQ(nativePath("C:\\Data\\1"), "C:/Data/1");
  EXPECT_EQ(includeTrailingSep("a\\b"), "a\\b/");
  // A separator already there is kept in its own style; only an added one is "/".
  EXPECT_EQ(includeTrailingSep("a\\b\\"), "a\\b\\");
  EXPECT_EQ(excludeTrailingSep("a/b\\"), "a/b");
  EXPECT_EQ(changeFileExt("dir.x/file.dta", ".bak"), "dir.x/file.bak");
  // The dot in "dir.x" belongs to the folder, so the extension is appended to the name.
  EXPECT_EQ(changeFileExt("dir.x/file", ".bak"), "dir.x/file.bak");
}

TEST(Path, ResolverFindsNamesWhateverTheirCase) {
  testsupport::TempDir dir;
  testsupport::writeFile(dir / "1/us/USD.tmp", "x");
  testsupport::writeFile(dir / "1/Папка/Файл.txt", "y");
  const std::string root = dir.path().string();
  EXPECT_EQ(resolveCase(root + "\\1\\US\\usd.TMP"), dir / "1/us/USD.tmp");
  EXPECT_EQ(resolveCase(root + "/1/ПАПКА/файл.TXT"), dir / "1/Папка/Файл.txt");
  // The part from the first missing component on is kept as written.
  EXPECT_EQ(resolveCase(root + "/1/US/New/file.dta"), dir / "1/us/New/file.dta");
  // An exact name wins over one that only matches ignoring case.
  testsupport::writeFile(dir / "1/US/other", "z");
  EXPECT_EQ(resolveCase(root + "/1/US/other"), dir / "1/US/other");
  // The first match is final: "US" holds no USD.tmp, yet the lookup does not go back to try "us",
  // and the file name stays as written.
  EXPECT_EQ(resolveCase(root + "/1/uS/usd.tmp"), dir / "1/US/usd.tmp");  // "US" sorts before "us"
}

TEST(Path, ProcessFoldersCanBeSetAndReset) {
  EXPECT_EQ(programFolder(), includeTrailingSep(extractFileDir(exePath())));
  EXPECT_NE(exePath().find("test_platform"), std::string::npos);
  setProgramFolder("C:\\Q12\\1");
  EXPECT_EQ(programFolder(), "C:/Q12/1/");
  setProgramFolder("");
  EXPECT_EQ(programFolder(), includeTrailingSep(extractFileDir(exePath())));
  EXPECT_EQ(windowsFolder(), "/etc/q12");
  // The Windows folder loses a closing separator, whereas the program folder gains one.
  setWindowsFolder("/srv/win/");
  EXPECT_EQ(windowsFolder(), "/srv/win");
  setWindowsFolder("");
  EXPECT_EQ(windowsFolder(), "/etc/q12");
}
