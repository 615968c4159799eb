#include "platform/Zip.h"

#include <gtest/gtest.h>

#include <zip.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"

using namespace plat;
namespace fs = std::filesystem;

namespace {

// An archive written with libzip directly, with names as given: the shape a
// hostile or damaged archive from outside may have.
void rawZip(const fs::path& file, const std::vector<std::pair<std::string, std::string>>& entries) {
  int err = 0;
  zip_t* za = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  ASSERT_NE(za, nullptr);
  for (const auto& [name, data] : entries) {
    zip_source_t* s = zip_source_buffer(za, data.data(), data.size(), 0);
    ASSERT_GE(zip_file_add(za, name.c_str(), s, ZIP_FL_ENC_UTF_8), 0);
  }
  ASSERT_EQ(zip_close(za), 0);
}

// The names in the folder, sorted.
std::vector<std::string> names(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

std::size_t countFiles(const fs::path& root) {
  std::size_t n = 0;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file()) ++n;
  return n;
}

} // namespace

TEST(Zip, WrittenArchivePassesUnzipAndExtractsBack) {
  testsupport::TempDir dir;
  testsupport::writeFile(dir / "src/data.xml", std::string(5000, 'a'));
  testsupport::writeFile(dir / "src/sub/Файл.bin", std::string("bytes\0\1\2", 8));
  {
    ZipWriter w(dir / "out.zip");
    w.addFile("data.xml", dir / "src/data.xml");
    w.addFile("sub/Файл.bin", dir / "src/sub/Файл.bin");
    w.close();
  }
  std::string listing;
  ASSERT_EQ(testsupport::runCommand("unzip -t '" + (dir / "out.zip").string() + "'", &listing), 0) << listing;
  ASSERT_EQ(testsupport::runCommand("unzip -v '" + (dir / "out.zip").string() + "'", &listing), 0);
  EXPECT_NE(listing.find("Defl:"), std::string::npos) << listing;  // deflate
  EXPECT_NE(listing.find("sub/Файл.bin"), std::string::npos) << listing;
  extractZip(dir / "out.zip", dir / "back");
  EXPECT_EQ(testsupport::readFile(dir / "back/data.xml"), std::string(5000, 'a'));
  EXPECT_EQ(testsupport::readFile(dir / "back/sub/Файл.bin"), testsupport::readFile(dir / "src/sub/Файл.bin"));
}

TEST(Zip, EmptyArchiveIsAValidArchive) {
  testsupport::TempDir dir;
  ZipWriter w(dir / "empty.zip");
  w.close();
  std::string out;
  EXPECT_NE(testsupport::runCommand("zipinfo '" + (dir / "empty.zip").string() + "' 2>&1", &out), 2);
  EXPECT_EQ(fs::file_size(dir / "empty.zip"), 22u);
  EXPECT_NO_THROW(extractZip(dir / "empty.zip", dir / "t"));
}

// A link standing under the archive's name is replaced by the archive, empty
// or not; the file it points to is never written through it.
TEST(Zip, ALinkUnderTheArchivesNameIsReplacedNotWrittenThrough) {
  testsupport::TempDir dir;
  testsupport::writeFile(dir / "data.txt", "entry");
  for (const bool empty : {true, false}) {
    SCOPED_TRACE(empty ? "empty archive" : "one entry");
    testsupport::writeFile(dir / "victim", "precious");
    fs::remove(dir / "out.zip");
    fs::create_symlink(dir / "victim", dir / "out.zip");
    ZipWriter w(dir / "out.zip");
    if (!empty) w.addFile("data.txt", dir / "data.txt");
    w.close();
    EXPECT_EQ(testsupport::readFile(dir / "victim"), "precious");
    EXPECT_FALSE(fs::is_symlink(dir / "out.zip"));
    std::string out;
    EXPECT_EQ(testsupport::runCommand("unzip -tq '" + (dir / "out.zip").string() + "' 2>&1", &out), empty ? 1 : 0)
        << out;
  }
}

TEST(Zip, EntryNamesThatLeaveTheTargetRefuseTheWholeArchive) {
  testsupport::TempDir dir;
  for (const std::string bad : {"../x", "a/../../x", "/etc/x", "\\x", "C:\\x", "a\\..\\..\\x", "c:x"}) {
    SCOPED_TRACE(bad);
    rawZip(dir / "bad.zip", {{"first.txt", "harmless"}, {bad, "evil"}});
    fs::create_directories(dir / "target");
    try {
      extractZip(dir / "bad.zip", dir / "target");
      FAIL() << "extracted";
    } catch (const ZipError& e) {
      EXPECT_NE(std::string(e.what()).find("refused"), std::string::npos) << e.what();
    }
    EXPECT_EQ(countFiles(dir.path()), 1u);  // only bad.zip: nothing written, not even first.txt
    EXPECT_FALSE(fs::exists(dir / "x"));
  }
  // Names that stay inside are fine, with either separator.
  rawZip(dir / "ok.zip", {{"a\\b.txt", "1"}, {"./c/../d.txt", "2"}});
  EXPECT_THROW(extractZip(dir / "ok.zip", dir / "t"), ZipError);  // ".." is refused even when it stays inside
  rawZip(dir / "ok.zip", {{"a\\b.txt", "1"}, {"./c/d.txt", "2"}, {"e/", ""}});
  extractZip(dir / "ok.zip", dir / "t");
  EXPECT_EQ(testsupport::readFile(dir / "t/a/b.txt"), "1");
  EXPECT_EQ(testsupport::readFile(dir / "t/c/d.txt"), "2");
  EXPECT_TRUE(fs::is_directory(dir / "t/e"));
}

// An entry lands on the file or folder of the target that its name names
// in any letter case: the file is replaced, no second name stands beside it.
TEST(Zip, EntriesReplaceTheTargetsFilesOfTheirNameInAnyLetterCase) {
  testsupport::TempDir dir;
  testsupport::writeFile(dir / "target/050324090703/PACIENT.DTA", "old");
  testsupport::writeFile(dir / "target/050324090703/Report.rtf", "old report");
  testsupport::writeFile(dir / "target/Measurements/keep.txt", "kept");
  rawZip(dir / "p.zip", {{"050324090703/pacient.dta", "new"},
                         {"050324090703/report.RTF", "new report"},
                         {"measurements/added.txt", "added"},
                         {"050324090703/fresh.xml", "fresh"}});
  extractZip(dir / "p.zip", dir / "target");
  EXPECT_EQ(names(dir / "target"), (std::vector<std::string>{"050324090703", "Measurements"}));
  EXPECT_EQ(names(dir / "target/050324090703"), (std::vector<std::string>{"PACIENT.DTA", "Report.rtf", "fresh.xml"}));
  EXPECT_EQ(testsupport::readFile(dir / "target/050324090703/PACIENT.DTA"), "new");
  EXPECT_EQ(testsupport::readFile(dir / "target/050324090703/Report.rtf"), "new report");
  EXPECT_EQ(names(dir / "target/Measurements"), (std::vector<std::string>{"added.txt", "keep.txt"}));
}

TEST(Zip, ALinkInTheTargetDoesNotLeadOut) {
  testsupport::TempDir dir;
  fs::create_directories(dir / "target");
  fs::create_directories(dir / "outside");
  fs::create_directory_symlink(dir / "outside", dir / "target/link");
  rawZip(dir / "l.zip", {{"link/x.txt", "evil"}});
  EXPECT_THROW(extractZip(dir / "l.zip", dir / "target"), ZipError);
  EXPECT_FALSE(fs::exists(dir / "outside/x.txt"));
}

// Nothing is made or written outside the target through a link in it, and
// a refused or damaged entry leaves none of the archive in the target.
TEST(Zip, ExtractionGoesThroughNoLinkAndIsWholeOrNothing) {
  testsupport::TempDir dir;
  fs::create_directories(dir / "target");
  fs::create_directories(dir / "outside");
  fs::create_directory_symlink(dir / "outside", dir / "target/out");
  rawZip(dir / "deep.zip", {{"first.txt", "harmless"}, {"out/sub/deeper/file.txt", "evil"}});
  EXPECT_THROW(extractZip(dir / "deep.zip", dir / "target"), ZipError);
  EXPECT_FALSE(fs::exists(dir / "outside/sub"));     // no folder made beyond the link
  EXPECT_FALSE(fs::exists(dir / "target/first.txt"));  // nor the entry before the refused one
  EXPECT_TRUE(fs::is_empty(dir / "outside"));
  rawZip(dir / "dirs.zip", {{"out/", ""}});
  EXPECT_THROW(extractZip(dir / "dirs.zip", dir / "target"), ZipError);

  // Links planted at the file's name and at names beside it: the file
  // replaces the link, the files they point to stay as they were.
  testsupport::writeFile(dir / "outside/victim", "precious");
  fs::create_symlink(dir / "outside/victim", dir / "target/x.txt.part");
  fs::create_symlink(dir / "outside/victim", dir / "target/y.txt");
  rawZip(dir / "plain.zip", {{"x.txt", "new x"}, {"y.txt", "new y"}, {"z/", ""}});
  extractZip(dir / "plain.zip", dir / "target");
  EXPECT_EQ(testsupport::readFile(dir / "outside/victim"), "precious");
  EXPECT_EQ(testsupport::readFile(dir / "target/x.txt"), "new x");
  EXPECT_FALSE(fs::is_symlink(dir / "target/y.txt"));
  EXPECT_EQ(testsupport::readFile(dir / "target/y.txt"), "new y");
  EXPECT_TRUE(fs::is_directory(dir / "target/z"));

  // A damaged later entry: the good one before it does not stay either.
  testsupport::writeFile(dir / "a.txt", std::string(1000, 'a'));
  testsupport::writeFile(dir / "b.txt", std::string(100000, 'b'));
  {
    ZipWriter w(dir / "two.zip");
    w.addFile("a.txt", dir / "a.txt");
    w.addFile("b.txt", dir / "b.txt");
    w.close();
  }
  std::string bytes = testsupport::readFile(dir / "two.zip");
  const std::size_t b = bytes.find("b.txt") + 20;  // into the second entry's data
  for (std::size_t i = b; i < b + 20; ++i) bytes[i] = static_cast<char>(bytes[i] ^ 0x5a);
  testsupport::writeFile(dir / "two.zip", bytes);
  fs::create_directories(dir / "t2");
  EXPECT_THROW(extractZip(dir / "two.zip", dir / "t2"), ZipError);
  EXPECT_TRUE(fs::is_empty(dir / "t2"));  // no entry, no folder of the extraction left
  // A file of the archive where the target has a folder of its name.
  fs::create_directories(dir / "t3/a.txt");
  rawZip(dir / "clash.zip", {{"c.txt", "c"}, {"a.txt", "a"}});
  EXPECT_THROW(extractZip(dir / "clash.zip", dir / "t3"), ZipError);
  EXPECT_FALSE(fs::exists(dir / "t3/c.txt"));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "t3"), {}), 1);
}

TEST(Zip, CorruptArchivesAreClearErrors) {
  testsupport::TempDir dir;
  testsupport::writeFile(dir / "junk.zip", "this is not an archive at all");
  try {
    extractZip(dir / "junk.zip", dir / "t");
    FAIL();
  } catch (const ZipError& e) {
    EXPECT_NE(std::string(e.what()).find("junk.zip"), std::string::npos) << e.what();
  }
  // A good archive with its data damaged: the damaged file is not left behind half-written.
  testsupport::writeFile(dir / "big.txt", std::string(100000, 'z'));
  {
    ZipWriter w(dir / "d.zip");
    w.addFile("big.txt", dir / "big.txt");
    w.close();
  }
  std::string bytes = testsupport::readFile(dir / "d.zip");
  for (std::size_t i = 60; i < 80; ++i) bytes[i] = static_cast<char>(bytes[i] ^ 0x5a);
  testsupport::writeFile(dir / "d.zip", bytes);
  EXPECT_THROW(extractZip(dir / "d.zip", dir / "t2"), ZipError);
  EXPECT_FALSE(fs::exists(dir / "t2/big.txt"));
  EXPECT_FALSE(fs::exists(dir / "t2/big.txt.part"));
  // A truncated archive.
  testsupport::writeFile(dir / "cut.zip", bytes.substr(0, bytes.size() / 2));
  EXPECT_THROW(extractZip(dir / "cut.zip", dir / "t3"), ZipError);
  // A missing source is refused when added.
  ZipWriter w(dir / "m.zip");
  EXPECT_THROW(w.addFile("x", dir / "missing"), ZipError);
}

// Entries whose names differ only in letter case are one file or folder, as
// on the file systems the archives come from: one name in the target, the
// later file's content; a file entry named like another entry's folder
// refuses the archive before anything is moved.
TEST(Zip, EntriesOfOneNameInTwoLetterCasesAreOne) {
  testsupport::TempDir dir;
  rawZip(dir / "p.zip", {{"050324090703/pacient.dta", "first"},
                         {"050324090703/PACIENT.DTA", "second"},
                         {"Sub/a.txt", "a"},
                         {"SUB/b.txt", "b"}});
  extractZip(dir / "p.zip", dir / "target");
  EXPECT_EQ(names(dir / "target"), (std::vector<std::string>{"050324090703", "Sub"}));
  EXPECT_EQ(names(dir / "target/050324090703"), (std::vector<std::string>{"pacient.dta"}));
  EXPECT_EQ(testsupport::readFile(dir / "target/050324090703/pacient.dta"), "second");
  EXPECT_EQ(names(dir / "target/Sub"), (std::vector<std::string>{"a.txt", "b.txt"}));

  rawZip(dir / "clash.zip", {{"first.txt", "harmless"}, {"report", "a file"}, {"REPORT/page.txt", "a page"}});
  try {
    extractZip(dir / "clash.zip", dir / "clash");
    ADD_FAILURE() << "extracted";
  } catch (const ZipError& e) {
    EXPECT_NE(std::string(e.what()).find("refused"), std::string::npos) << e.what();
  }
  EXPECT_EQ(names(dir / "clash"), std::vector<std::string>{});
}

namespace {

// The archive with the file's unpacked size written as `size` in its local
// and central headers (the bytes stay what they are).
void declareSize(const fs::path& zip, std::uint32_t size) {
  std::string bytes = testsupport::readFile(zip);
  for (const auto& [signature, at] : {std::pair{std::string("PK\3\4"), 22}, std::pair{std::string("PK\1\2"), 24}}) {
    const std::size_t header = bytes.find(signature);
    ASSERT_NE(header, std::string::npos);
    std::memcpy(bytes.data() + header + at, &size, 4);
  }
  testsupport::writeFile(zip, bytes);
}

} // namespace

// A small archive may unpack to gigabytes: an entry or an archive that
// unpacks to more than the limits is refused whole, by the sizes it
// declares before anything is written, and by the bytes it unpacks should
// it declare less; nothing of it is left in the target.
TEST(Zip, AnArchiveThatUnpacksBeyondItsLimitsIsRefusedWhole) {
  testsupport::TempDir dir;
  const ZipLimits limits{1 << 20, 3 << 19};  // 1 MiB an entry, 1.5 MiB in all
  testsupport::writeFile(dir / "zeros", std::string(2 << 20, '\0'));
  testsupport::writeFile(dir / "part", std::string(600 << 10, 'p'));
  const auto zipOf = [&](const std::string& name, const std::vector<std::string>& files) {
    ZipWriter w(dir / name);
    int i = 0;
    for (const std::string& f : files) w.addFile("m/" + std::to_string(++i) + "_" + f, dir / f);
    w.close();
    return dir / name;
  };
  const fs::path lying = zipOf("lying.zip", {"zeros"});
  declareSize(lying, 1000);
  const struct {
    const char* what;
    fs::path zip;
    const char* message;
  } refused[] = {
      {"an entry beyond its limit", zipOf("entry.zip", {"part", "zeros"}),
       "its entry \"m/2_zeros\" unpacks to more than the 1 MiB an entry may hold"},
      {"entries beyond the archive's limit", zipOf("total.zip", {"part", "part", "part"}),
       "its entries unpack to more than the 1572864 bytes an archive may hold"},
      {"an entry that unpacks to more than it declares", lying,
       "its entry \"m/1_zeros\" unpacks to more than the 1 MiB an entry may hold"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.what);
    const fs::path target = dir / ("t_" + c.zip.stem().string());
    fs::create_directories(target);
    try {
      extractZip(c.zip, target, limits);
      ADD_FAILURE() << "extracted";
    } catch (const ZipError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
    EXPECT_TRUE(fs::is_empty(target));
  }
  const fs::path within = zipOf("within.zip", {"part", "part"});
  extractZip(within, dir / "t_within", limits);
  EXPECT_EQ(countFiles(dir / "t_within"), 2u);
  // The default limits take what the system's packages hold.
  extractZip(zipOf("default.zip", {"zeros", "part"}), dir / "t_default");
  EXPECT_EQ(fs::file_size(dir / "t_default/m/1_zeros"), 2u << 20);
}
