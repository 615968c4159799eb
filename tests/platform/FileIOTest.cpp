#include "platform/FileIO.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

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
    EXPECT_NE(std::string(e.what()).find("Cannot open file \"" + (dir / "missing.log").string() + "\""),
              std::string::npos);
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

// A copy reads only what the source is: a link, a pipe (which would block a
// reader until someone writes) or a device is refused, and a regular file
// is read to the size it has. The target is replaced, never written
// through a link standing under its name.
TEST(FileIO, CopiesOnlyRegularFilesAndNeverWritesThroughALink) {
  testsupport::TempDir dir;
  namespace fs = std::filesystem;
  testsupport::writeFile(dir / "secret", "secret");
  testsupport::writeFile(dir / "data", "data");
  fs::create_symlink(dir / "secret", dir / "leak.json");
  fs::create_symlink("/dev/zero", dir / "Data.bin");
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0644), 0);
  for (const char* source : {"leak.json", "Data.bin", "pipe"}) {
    SCOPED_TRACE(source);
    try {
      copyFileAtomic(dir / source, dir / "copy");
      ADD_FAILURE() << "copied";
    } catch (const FileError& e) {
      EXPECT_NE(std::string(e.what()).find("Cannot open file \"" + (dir / source).string() + "\""), std::string::npos)
          << e.what();
    }
    EXPECT_FALSE(fs::exists(dir / "copy"));
  }
  EXPECT_THROW(copyFileAtomic("/dev/zero", dir / "copy"), FileError);
  // A link under the target's name is replaced; the file it names keeps its bytes.
  fs::create_symlink(dir / "secret", dir / "Result.xml");
  const timespec t[2] = {{1500000000, 0}, {1500000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "data").c_str(), t, 0), 0);
  copyFileAtomic(dir / "data", dir / "Result.xml");
  EXPECT_FALSE(fs::is_symlink(dir / "Result.xml"));
  EXPECT_EQ(testsupport::readFile(dir / "Result.xml"), "data");
  EXPECT_EQ(testsupport::readFile(dir / "secret"), "secret");
  struct stat st {};
  ASSERT_EQ(::stat((dir / "Result.xml").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1500000000);
}

// Folders of a tree that others can change: a link inside the tree is
// followed, one that leads out of it (or "..") is refused before anything
// is made or written there; missing folders are made inside.
TEST(FileIO, WritesInsideATreeStayInsideIt) {
  testsupport::TempDir dir;
  namespace fs = std::filesystem;
  const fs::path root = dir / "DATA", out = dir / "outside";
  fs::create_directories(root / "Objects/1");
  fs::create_directories(out);
  fs::create_symlink(out, root / "Objects/2");
  fs::create_symlink(root / "Objects/1", root / "Objects/3");
  testsupport::writeFile(out / "Result.xml", "outside");
  testsupport::writeFile(dir / "src", "copy");

  EXPECT_EQ(folderInside(root, "Objects/1/Measurements/x", true), fs::canonical(root) / "Objects/1/Measurements/x");
  EXPECT_TRUE(fs::is_directory(root / "Objects/1/Measurements/x"));
  writeFileInside(root, root / "Objects/3/Measurements/x/Result.xml", "inside");  // a link within the tree
  EXPECT_EQ(testsupport::readFile(root / "Objects/1/Measurements/x/Result.xml"), "inside");
  copyFileInside(root, dir / "src", root / "Objects/4/Data.edf");
  EXPECT_EQ(testsupport::readFile(root / "Objects/4/Data.edf"), "copy");

  for (const fs::path& target :
       {root / "Objects/2/Result.xml", root / "Objects/2/Measurements/x/Result.xml",
        root / "Objects/1/../../../outside/Result.xml", fs::path("../outside/Result.xml"), out / "Result.xml"}) {
    SCOPED_TRACE(target);
    try {
      writeFileInside(root, target, "written");
      ADD_FAILURE() << "written";
    } catch (const FileError& e) {
      EXPECT_NE(std::string(e.what()).find("lies outside \"" + root.string() + "\""), std::string::npos) << e.what();
    }
    EXPECT_THROW(copyFileInside(root, dir / "src", target), FileError);
  }
  EXPECT_EQ(testsupport::readFile(out / "Result.xml"), "outside");
  EXPECT_FALSE(fs::exists(out / "Measurements"));
  EXPECT_THROW(folderInside(root, "Objects/5", false), FileError);  // missing, not made
  EXPECT_FALSE(fs::exists(root / "Objects/5"));
}

// A copy whose writing fails (here: past the largest file size the process
// may write, as on a full disk) names the target and leaves it as it was,
// with no temporary beside it.
TEST(FileIO, ACopyThatCannotBeWrittenLeavesTheTargetAsItWas) {
  testsupport::TempDir dir;
  namespace fs = std::filesystem;
  testsupport::writeFile(dir / "Data.edf", std::string(64 * 1024, 'e'));
  testsupport::writeFile(dir / "Result.xml", "old");
  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto handler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  small.rlim_cur = 16 * 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  std::string error;
  try {
    copyFileAtomic(dir / "Data.edf", dir / "Result.xml");
  } catch (const FileError& e) {
    error = e.what();
  }
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, handler);
  EXPECT_NE(error.find("Write error on file \"" + (dir / "Result.xml").string() + "\""), std::string::npos) << error;
  EXPECT_EQ(testsupport::readFile(dir / "Result.xml"), "old");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), {}), 2);
}

// A read never follows a device or a pipe: /dev/zero (endless) and a pipe
// (which would block until someone writes) are refused, whether named
// directly or through a link; a regular file is read whole.
TEST(FileIO, ReadsOnlyRegularFiles) {
  testsupport::TempDir dir;
  namespace fs = std::filesystem;
  testsupport::writeFile(dir / "data", "data");
  fs::create_symlink(dir / "data", dir / "link");
  fs::create_symlink("/dev/zero", dir / "zero");
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0644), 0);
  EXPECT_EQ(readFileBytes(dir / "data"), "data");
  EXPECT_EQ(readFileBytes(dir / "link"), "data");  // the installation's own links are followed
  for (const fs::path& file : {fs::path("/dev/zero"), dir / "zero", dir / "pipe", dir.path()}) {
    SCOPED_TRACE(file);
    try {
      readFileBytes(file);
      ADD_FAILURE() << "read";
    } catch (const FileError& e) {
      EXPECT_NE(std::string(e.what()).find("Cannot open file \"" + file.string() + "\""), std::string::npos)
          << e.what();
    }
  }
}

// Outside input is read by the rule of the writes into a tree: from a folder
// inside the root, never through a link (at the name, or on the way out of
// the root), only a regular file, and only as many bytes as the reader can
// need.
TEST(FileIO, OutsideInputIsReadOnlyInsideTheRootFromRegularFilesOfBoundedSize) {
  testsupport::TempDir dir;
  namespace fs = std::filesystem;
  const fs::path root = dir / "DATA", m = root / "Devices/1/Measurements/050324090703", out = dir / "outside";
  fs::create_directories(m);
  fs::create_directories(out);
  fs::create_directories(root / "Objects/1");
  testsupport::writeFile(m / "Data.bin", "0123456789");
  testsupport::writeFile(out / "secret.edf", "secret");
  testsupport::writeFile(root / "Objects/1/Data.edf", "inside");
  fs::create_symlink(out / "secret.edf", m / "outside.edf");
  fs::create_symlink(root / "Objects/1/Data.edf", m / "inside.edf");
  fs::create_symlink("/dev/zero", m / "zero.bin");
  ASSERT_EQ(::mkfifo((m / "pipe.bin").c_str(), 0644), 0);
  fs::create_symlink(out, root / "Devices/2");
  testsupport::writeFile(out / "Data.bin", "outside");
  fs::create_symlink(root / "Devices/1", root / "Devices/3");

  EXPECT_EQ(readInputFileInside(root, m / "Data.bin", 10), "0123456789");
  EXPECT_EQ(readInputFileInside(root, "Devices/3/Measurements/050324090703/Data.bin", 10), "0123456789");
  EXPECT_EQ(readInputFile(m / "Data.bin", 100), "0123456789");
  const InputFile f(m, m / "Data.bin");
  EXPECT_EQ(f.size(), 10u);
  EXPECT_EQ(f.read(3, 4), "3456");
  EXPECT_EQ(f.read(8, 100), "89");
  EXPECT_EQ(f.read(10, 1), "");

  const struct {
    const char* what;
    fs::path file;
    std::uint64_t max;
    const char* message;
  } refused[] = {
      {"a link at the name, out of the tree", m / "outside.edf", 100, "symbolic link"},
      {"a link at the name, inside the tree", m / "inside.edf", 100, "symbolic link"},
      {"a link to an endless device", m / "zero.bin", 100, "symbolic link"},
      {"a pipe", m / "pipe.bin", 100, "not a regular file"},
      {"a folder", m, 100, "not a regular file"},
      {"a folder of the way that leads out of the tree", root / "Devices/2/Data.bin", 100, "lies outside"},
      {"a path that climbs out of the tree", m / "../../../../../outside/Data.bin", 100, "lies outside"},
      {"more bytes than the reader can need", m / "Data.bin", 9, "holds 10 bytes, more than the 9"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.what);
    try {
      readInputFileInside(root, c.file, c.max);
      ADD_FAILURE() << "read";
    } catch (const FileError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
  // Without a root of its own, the file's folder is the root: a link at its
  // name is refused all the same.
  EXPECT_THROW(readInputFile(m / "outside.edf", 100), FileError);
  EXPECT_THROW(readInputFile(m / "zero.bin", 100), FileError);
  // A relative path names the file from the current folder, as any path
  // does ("../data/x.edf" on a tool's command line), links on the way
  // resolved as in an absolute one.
  for (const fs::path& file : {m / "Data.bin", root / "Devices/3/Measurements/050324090703/Data.bin"}) {
    const fs::path relative = fs::relative(file);
    SCOPED_TRACE(relative);
    ASSERT_TRUE(relative.is_relative());
    ASSERT_NE(relative.begin()->string(), file.filename().string());  // the path has a folder
    EXPECT_EQ(readInputFile(relative, 100), "0123456789");
    EXPECT_EQ(InputFile(relative).read(2, 3), "234");
    EXPECT_THROW(readInputFile(relative.parent_path() / "outside.edf", 100), FileError);
  }
}
