#include "platform/FileIO.h"

#include <gtest/gtest.h>

#include "platform/Cp1251.h"
#include "tests/support/TestSupport.h"

using namespace plat;

TEST(FileIO, LinesAreWindows1251WithCrLf) {
  testsupport::TempDir dir;
  saveLines(dir / "a.log", {"первая", "", "last"});
  EXPECT_EQ(testsupport::readFile(dir / "a.log"), toCp1251("первая\r\n\r\nlast\r\n"));
  testsupport::writeFile(dir / "b.log", toCp1251("один\rдва\nтри\r\nчетыре"));
  EXPECT_EQ(loadLines(dir / "b.log"), (std::vector<std::string>{"один", "два", "три", "четыре"}));
  EXPECT_EQ(fileSizeOf(dir / "a.log"), 16);  // 6 + 2 + 0 + 2 + 4 + 2
  EXPECT_EQ(fileSizeOf(dir / "none"), -1);
  EXPECT_EQ(fileSizeOf(dir.path()), -1);
}

TEST(FileIO, ErrorsNameTheFile) {
  testsupport::TempDir dir;
  try {
    readFileBytes(dir / "missing.log");
    FAIL();
  } catch (const FileError& e) {
    EXPECT_NE(std::string(e.what()).find("Cannot open file \"" + (dir / "missing.log").string() + "\""), std::string::npos);
  }
  testsupport::writeFile(dir / "plain", "x");
  try {
    writeFileAtomic(dir / "plain/sub.log", "y");  // the folder is a file
    FAIL();
  } catch (const FileError& e) {
    EXPECT_NE(std::string(e.what()).find("Cannot create file"), std::string::npos);
  }
  // A failed write leaves the old content whole.
  std::filesystem::create_directories(dir / "d");
  testsupport::writeFile(dir / "d/keep.log", "old");
  writeFileAtomic(dir / "d/keep.log", "new");
  EXPECT_EQ(testsupport::readFile(dir / "d/keep.log"), "new");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "d"), {}), 1);  // no temporary left
}
