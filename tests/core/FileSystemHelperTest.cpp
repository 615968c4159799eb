/*
 * Exercises the folder, zip and copy helpers on real files in a temporary folder for each test.
 * Results are checked from outside where possible: by looking at the disk, or with the unzip
 * program for archives. The tests also fix how each helper reports trouble. Removing, extracting
 * and copying whole folders return false, while packing, copying a single file and comparing dates
 * throw.
 */
#include "core/FileSystemHelper.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include "platform/FileIO.h"
#include "platform/Path.h"
#include "platform/Zip.h"
#include "tests/support/TestSupport.h"

using namespace q12;
namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

// On POSIX systems a file's own mode does not prevent its deletion, the folder's does, so a
// refusal in these tests comes from the helper respecting the missing write permission.
void makeReadOnly(const fs::path& p) { ASSERT_EQ(chmod(p.c_str(), 0444), 0); }

// Gives one entry name per line in archive order, so both names and order can be compared as one
// string.
std::string listing(const fs::path& zip) {
  std::string out;
  EXPECT_EQ(testsupport::runCommand("unzip -Z1 '" + zip.string() + "'", &out), 0) << out;
  return out;
}

} // namespace

TEST(FullRemoveDir, ReadOnlyFileNeedsDeleteAllAndAnyFailureIsReported) {
  testsupport::TempDir dir;
  const fs::path work = dir / "work";
  writeFile(work / "a_readonly.dta", "x");
  writeFile(work / "b.dta", "y");
  writeFile(work / "sub/c.dta", "z");
  makeReadOnly(work / "a_readonly.dta");
  // The read-only file fails first; later entries succeed. Still a failure.
  EXPECT_FALSE(TFileSystemHelper::FullRemoveDir(work.string(), false, false, false));
  EXPECT_TRUE(fs::exists(work / "a_readonly.dta"));
  // The file and the sub-folder are gone although the call returned false: without the stop flag
  // it carries on past a failure and only remembers it.
  EXPECT_FALSE(fs::exists(work / "b.dta"));
  EXPECT_FALSE(fs::exists(work / "sub"));
  // With DeleteAll the attribute is reset and everything goes; the root stays.
  writeFile(work / "sub/d.dta", "z");
  EXPECT_TRUE(TFileSystemHelper::FullRemoveDir(work.string(), true, false, false));
  EXPECT_TRUE(fs::is_directory(work));
  EXPECT_TRUE(fs::is_empty(work));
  // RemoveRoot takes the folder itself.
  EXPECT_TRUE(TFileSystemHelper::FullRemoveDir(work.string(), true, false, true));
  EXPECT_FALSE(fs::exists(work));
  EXPECT_FALSE(TFileSystemHelper::FullRemoveDir(work.string(), true, false, false));  // missing folder
}

TEST(FullRemoveDir, StopEndsAtTheFirstFailure) {
  testsupport::TempDir dir;
  writeFile(dir / "w/a.dta", "x");
  writeFile(dir / "w/b.dta", "y");
  makeReadOnly(dir / "w/a.dta");
  // The third argument asks to stop at the first failure; a.dta is that failure.
  EXPECT_FALSE(TFileSystemHelper::FullRemoveDir((dir / "w").string(), false, true, false));
  EXPECT_TRUE(fs::exists(dir / "w/b.dta"));  // not reached
  // A read-only file deep down fails the sub-folder's removal too.
  writeFile(dir / "v/s/t/deep.dta", "x");
  makeReadOnly(dir / "v/s/t/deep.dta");
  // The failure lies three folders down and has to be passed up through each level to the result.
  EXPECT_FALSE(TFileSystemHelper::FullRemoveDir((dir / "v").string(), false, false, false));
  EXPECT_TRUE(fs::exists(dir / "v/s/t/deep.dta"));
}

TEST(PackAllFiles, RelativeEntriesDeflatedWithSizeAndRatio) {
  testsupport::TempDir dir;
  writeFile(dir / "m/data.xml", std::string(10000, 'a'));
  writeFile(dir / "m/sub/ecg.edf", std::string(3000, 'b'));
  // Both start at -1, so a value left unset cannot pass for a result.
  double ratio = -1;
  std::int64_t size = -1;
  ASSERT_TRUE(TFileSystemHelper::PackAllFiles(ratio, size, (dir / "m").string(), false, (dir / "p.zip").string()));
  // 10000 + 3000 bytes, counted before compression.
  EXPECT_EQ(size, 13000);
  // The ratio is archive size over input size, so smaller means better packed.
  EXPECT_NEAR(ratio, static_cast<double>(fs::file_size(dir / "p.zip")) / 13000.0, 1e-12);
  // Under 1300 bytes for 13000 of input, which is only possible if the entries are deflated and
  // not just stored.
  EXPECT_LT(ratio, 0.1);
  EXPECT_EQ(listing(dir / "p.zip"), "data.xml\nsub/ecg.edf\n");
  EXPECT_EQ(testsupport::runCommand("unzip -tq '" + (dir / "p.zip").string() + "' >/dev/null"), 0);

  // An empty folder: a valid empty archive, no bytes, ratio 0.
  fs::create_directories(dir / "empty");
  ASSERT_TRUE(TFileSystemHelper::PackAllFiles(ratio, size, (dir / "empty").string(), false, (dir / "e.zip").string()));
  EXPECT_EQ(size, 0);
  // With a size of 0 the ratio cannot be a quotient, so it is fixed at 0.
  EXPECT_EQ(ratio, 0.0);

  // A folder that cannot be read as files gives a clear error, not an archive.
  writeFile(dir / "bad/x", "1");
  // The archive's target folder does not exist, and the failure comes out as ZipError and not as a
  // false result.
  EXPECT_THROW(
      TFileSystemHelper::PackAllFiles(ratio, size, (dir / "bad").string(), false, (dir / "nofolder/x.zip").string()),
      plat::ZipError);
}

TEST(PackAllFilesByList, ListOrderRelativeNamesNoSize) {
  testsupport::TempDir dir;
  writeFile(dir / "m/b.bin", "2");
  writeFile(dir / "m/s/a.bin", "1");
  // Chosen to tell set from untouched: after the call size is 0, while ratio still holds 7.
  double ratio = 7;
  std::int64_t size = -1;
  const std::string root = (dir / "m").string();
  ASSERT_TRUE(TFileSystemHelper::PackAllFilesByList(ratio, size, root, {root + "/s/a.bin", root + "/b.bin"}, true,
                                                    (dir / "l.zip").string()));
  EXPECT_EQ(size, 0);
  EXPECT_EQ(ratio, 7);
  // The order of the list is kept, not sorted, and names are relative to root.
  EXPECT_EQ(listing(dir / "l.zip"), "s/a.bin\nb.bin\n");
  // other.bin does not lie under root and was never written; it has to raise an error and not be
  // left out quietly.
  EXPECT_THROW(TFileSystemHelper::PackAllFilesByList(ratio, size, root, {(dir / "other.bin").string()}, false,
                                                     (dir / "l2.zip").string()),
               plat::ZipError);
}

TEST(ExtractZip, KeepsRelativePathsAndReportsFailures) {
  testsupport::TempDir dir;
  writeFile(dir / "src/Data.xml", "<x/>");
  writeFile(dir / "src/LongLeads/3/ekgd.dta", "abc");
  double ratio;
  std::int64_t size;
  // The archive is written into out because ExtractZipFilesFromZipFile takes no target: it unpacks
  // beside the archive.
  fs::create_directories(dir / "out");
  ASSERT_TRUE(
      TFileSystemHelper::PackAllFiles(ratio, size, (dir / "src").string(), false, (dir / "out/pkg.zip").string()));
  EXPECT_TRUE(TFileSystemHelper::ExtractZipFilesFromZipFile((dir / "out/pkg.zip").string()));
  EXPECT_EQ(readFile(dir / "out/LongLeads/3/ekgd.dta"), "abc");

  const std::string bytes = readFile(dir / "out/pkg.zip");
  const std::vector<std::uint8_t> buf(bytes.begin(), bytes.end());
  fs::create_directories(dir / "fromBuffer");
  EXPECT_TRUE(TFileSystemHelper::ExtractZipFilesFromBuffer(buf, (dir / "fromBuffer").string()));
  EXPECT_EQ(readFile(dir / "fromBuffer/Data.xml"), "<x/>");
  // The buffer passes through a tmp.zip in the target folder, which must be gone afterwards.
  EXPECT_FALSE(fs::exists(dir / "fromBuffer/tmp.zip"));

  // A damaged archive is a failure, and tmp.zip does not stay behind.
  const std::vector<std::uint8_t> junk(100, 0x41);
  fs::create_directories(dir / "j");
  // 100 equal bytes are no archive. The empty folder checked next shows that the temporary file is
  // removed on failure too.
  EXPECT_FALSE(TFileSystemHelper::ExtractZipFilesFromStream(junk, (dir / "j").string()));
  EXPECT_TRUE(fs::is_empty(dir / "j"));
  EXPECT_FALSE(TFileSystemHelper::ExtractZipFilesFromZipFile((dir / "missing.zip").string()));
  // The bytes are a good archive here; only the target folder is missing, and that gives false as
  // well.
  EXPECT_FALSE(TFileSystemHelper::ExtractZipFilesFromStream(buf, (dir / "no/such/folder").string()));
}

TEST(ExtractZip, EntryClimbingOutIsRefusedWithNothingWrittenOutside) {
  testsupport::TempDir dir;
  writeFile(dir / "src/x", "evil");
  writeFile(dir / "src/ok.txt", "fine");
  fs::create_directories(dir / "pkg");
  {
    // Written with ZipWriter directly, since the packing helpers derive entry names from a root
    // and would not produce "../x".
    plat::ZipWriter w((dir / "pkg/evil.zip").string());
    w.addFile("ok.txt", dir / "src/ok.txt");
    w.addFile("../x", dir / "src/x");
    w.close();
  }
  EXPECT_FALSE(TFileSystemHelper::ExtractZipFilesFromZipFile((dir / "pkg/evil.zip").string()));
  // Where "../x" would land when unpacked in pkg.
  EXPECT_FALSE(fs::exists(dir / "x"));
  // ok.txt comes first in the archive and is harmless, yet it must not be there either: one bad
  // name refuses the whole archive.
  EXPECT_FALSE(fs::exists(dir / "pkg/ok.txt"));
  const std::string bytes = readFile(dir / "pkg/evil.zip");
  fs::create_directories(dir / "in");
  EXPECT_FALSE(TFileSystemHelper::ExtractZipFilesFromStream(std::vector<std::uint8_t>(bytes.begin(), bytes.end()),
                                                            (dir / "in").string()));
  EXPECT_TRUE(fs::is_empty(dir / "in"));
}

TEST(FileCopy, CopiesBytesAndDateAndRaisesForMissingEnds) {
  testsupport::TempDir dir;
  writeFile(dir / "a.log", "content");
  // The first entry is the access time, the second the modification time, which is the one checked
  // below.
  const timespec t[2] = {{1500000000, 0}, {1500000000, 123000000}};
  ASSERT_EQ(utimensat(AT_FDCWD, (dir / "a.log").c_str(), t, 0), 0);
  // Longer than the source, so a copy that did not cut the target would leave old text at the end.
  writeFile(dir / "b.log", "older and longer content");
  EXPECT_TRUE(TFileSystemHelper::FileCopy((dir / "a.log").string(), (dir / "b.log").string()));
  EXPECT_EQ(readFile(dir / "b.log"), "content");
  struct stat st {};
  ASSERT_EQ(stat((dir / "b.log").c_str(), &st), 0);
  // Compared in whole seconds; the 123 ms set above are not checked.
  EXPECT_EQ(st.st_mtim.tv_sec, 1500000000);
  EXPECT_THROW(TFileSystemHelper::FileCopy((dir / "none").string(), (dir / "c").string()), plat::FileError);
  EXPECT_THROW(TFileSystemHelper::FileCopy((dir / "a.log").string(), (dir / "no/dir/c").string()), plat::FileError);
}

// A copy never writes through a link standing under the target's name and
// never reads through one standing as its source.
TEST(FileCopy, LinksAreNeitherWrittenNorReadThrough) {
  testsupport::TempDir dir;
  writeFile(dir / "outside.xml", "outside");
  writeFile(dir / "new.xml", "new");
  // The target's name is already taken by a link to a file that must not change. The copy has to
  // replace the link itself with a regular file.
  fs::create_symlink(dir / "outside.xml", dir / "Result.xml");
  EXPECT_TRUE(TFileSystemHelper::FileCopy((dir / "new.xml").string(), (dir / "Result.xml").string()));
  EXPECT_EQ(readFile(dir / "outside.xml"), "outside");
  EXPECT_FALSE(fs::is_symlink(dir / "Result.xml"));
  EXPECT_EQ(readFile(dir / "Result.xml"), "new");
  fs::create_symlink(dir / "outside.xml", dir / "leak.json");
  // A link as source is an error even though the file it points to can be read, and no target may
  // be left behind.
  EXPECT_THROW(TFileSystemHelper::FileCopy((dir / "leak.json").string(), (dir / "copy.json").string()),
               plat::FileError);
  EXPECT_FALSE(fs::exists(dir / "copy.json"));
}

TEST(FileCopy, AFileCopiedOntoItselfKeepsItsContent) {
  testsupport::TempDir dir;
  fs::create_directories(dir / "sub");
  writeFile(dir / "sub/Result.xml", "<ROOT/>");
  fs::create_symlink(dir / "sub", dir / "link");
  // The same name, another spelling of the path, and a path through a link.
  for (const fs::path& target : {dir / "sub/Result.xml", dir / "sub/./Result.xml", dir / "link/Result.xml"}) {
    EXPECT_TRUE(TFileSystemHelper::FileCopy((dir / "sub/Result.xml").string(), target.string())) << target;
    EXPECT_EQ(readFile(dir / "sub/Result.xml"), "<ROOT/>") << target;
  }
}

TEST(FileUpdated, ComparesAndReplacesTheGivenDate) {
  testsupport::TempDir dir;
  writeFile(dir / "f", "x");
  // Serves as input and output: the call compares it with the file's date and then overwrites it.
  // That is why the second call, with nothing changed, returns false.
  plat::TDateTime given = plat::encodeDate(2000, 1, 1);
  EXPECT_TRUE(TFileSystemHelper::FileUpdated((dir / "f").string(), given));
  EXPECT_GT(given, plat::encodeDate(2020, 1, 1));
  EXPECT_FALSE(TFileSystemHelper::FileUpdated((dir / "f").string(), given));  // same date now
  try {
    TFileSystemHelper::FileUpdated((dir / "none").string(), given);
    // Reached only if the missing file raised nothing.
    FAIL();
  } catch (const plat::FileError& e) {
    EXPECT_STREQ(e.what(), "Файл не существует.");
  }
}

TEST(Folders, SubDirsCopyAndExistence) {
  testsupport::TempDir dir;
  for (const char* d : {"A", "WithOutAnswer", "B"}) fs::create_directories(dir / "root" / d);
  writeFile(dir / "root/file.txt", "");
  const std::string root = (dir / "root").string() + "/";
  std::vector<std::string> list{"keep"};
  TFileSystemHelper::GetSubDirs(root, list);
  // Found folders are added after what the list already held, with root put in front as given,
  // including its slash. WithOutAnswer is left out by name and file.txt because it is no folder.
  EXPECT_EQ(list, (std::vector<std::string>{"keep", root + "A", root + "B"}));
  EXPECT_TRUE(TFileSystemHelper::CheckFileFolderExists(root + "A"));
  EXPECT_TRUE(TFileSystemHelper::CheckFileFolderExists(root + "file.txt"));
  EXPECT_FALSE(TFileSystemHelper::CheckFileFolderExists(root + "C"));
  EXPECT_EQ(TFileSystemHelper::GetWindowsFolder(), plat::windowsFolder());

  writeFile(dir / "s/a.txt", "new");
  writeFile(dir / "s/sub/b.txt", "bbb");
  fs::create_directories(dir / "s/emptysub");
  writeFile(dir / "t/a.txt", "old");
  // The third argument is overwrite. Without it an existing file is kept, which is no failure,
  // while missing files and folders are still added.
  EXPECT_TRUE(TFileSystemHelper::FullDirectoryCopy((dir / "s").string(), (dir / "t").string(), false, false));
  EXPECT_EQ(readFile(dir / "t/a.txt"), "old");
  EXPECT_EQ(readFile(dir / "t/sub/b.txt"), "bbb");
  EXPECT_TRUE(fs::is_directory(dir / "t/emptysub"));
  EXPECT_TRUE(TFileSystemHelper::FullDirectoryCopy((dir / "s").string(), (dir / "t").string(), true, false));
  EXPECT_EQ(readFile(dir / "t/a.txt"), "new");
  EXPECT_FALSE(TFileSystemHelper::FullDirectoryCopy((dir / "none").string(), (dir / "t2").string(), true, false));
  // An empty source folder gives false, although an empty sub-folder inside a larger tree was
  // copied without trouble above.
  EXPECT_FALSE(TFileSystemHelper::FullDirectoryCopy((dir / "s/emptysub").string(), (dir / "t3").string(), true, false));
  // One file that cannot be copied fails the whole copy, whatever comes after it.
  writeFile(dir / "u/a.txt", "1");
  writeFile(dir / "u/z.txt", "2");
  fs::create_directories(dir / "v/a.txt");  // a folder where the copy of a.txt should go
  EXPECT_FALSE(TFileSystemHelper::FullDirectoryCopy((dir / "u").string(), (dir / "v").string(), true, false));
  // The copy goes on after the failure, so a false result can leave a partly filled target.
  EXPECT_EQ(readFile(dir / "v/z.txt"), "2");
}
