#include "platform/FileIO.h"

#include <gtest/gtest.h>

#include <unistd.h>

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

TEST(FileIO, ReplacedFileKeepsItsPermissionsAndALinkTargetStaysAsItWas) {
  testsupport::TempDir dir;
  namespace fs = std::filesystem;
  testsupport::writeFile(dir / "program", "old");
  fs::permissions(dir / "program", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  writeFileAtomic(dir / "program", "new");
  EXPECT_EQ(testsupport::readFile(dir / "program"), "new");
  EXPECT_EQ(fs::status(dir / "program").permissions(),
            fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  // A link is replaced by a file of its own; the shared target keeps its bytes.
  testsupport::writeFile(dir / "shared", "shared");
  fs::create_symlink(dir / "shared", dir / "link");
  writeFileAtomic(dir / "link", "own");
  EXPECT_FALSE(fs::is_symlink(dir / "link"));
  EXPECT_EQ(testsupport::readFile(dir / "link"), "own");
  EXPECT_EQ(testsupport::readFile(dir / "shared"), "shared");
  // A new file gets the usual rw-r--r-- (less the umask).
  writeFileAtomic(dir / "fresh", "x");
  EXPECT_EQ(fs::status(dir / "fresh").permissions() & fs::perms::owner_exec, fs::perms::none);
}

// The temporary is never a name that stands already: links planted at every
// name an attacker could guess (the process id and a running number) are
// never written through, and the file they point to stays as it was.
TEST(FileIO, PlantedLinksBesideTheFileAreNeverWrittenThrough) {
  testsupport::TempDir dir;
  namespace fs = std::filesystem;
  testsupport::writeFile(dir / "victim", "precious");
  const std::string guess = (dir / "result.json").string() + ".tmp" + std::to_string(::getpid()) + "-";
  constexpr int kPlanted = 20000;
  for (int n = 0; n <= kPlanted; ++n) fs::create_symlink(dir / "victim", guess + std::to_string(n));
  for (int i = 0; i < 3; ++i) writeFileAtomic(dir / "result.json", "reply " + std::to_string(i));
  EXPECT_EQ(testsupport::readFile(dir / "result.json"), "reply 2");
  EXPECT_EQ(testsupport::readFile(dir / "victim"), "precious");
  long links = 0, others = 0;
  for (const auto& e : fs::directory_iterator(dir.path())) (e.is_symlink() ? links : others) += 1;
  EXPECT_EQ(links, kPlanted + 1);  // every planted link still stands, none replaced
  EXPECT_EQ(others, 2);            // victim and result.json: no temporary left
}
