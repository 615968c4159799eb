// The instance manager: identifiers and the patching of program files in
// memory, then the real program on fake instance folders, each holding a copy
// of a fake server program that keeps the identifier bytes twice and records
// how it was started.
#include "tools/instances/InstanceManager.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <sstream>

#include "platform/IniFile.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;
using namespace q12::instances;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

// Built with an explicit length, because these are raw bytes and not a terminated string.
const std::string kPattern(reinterpret_cast<const char*>(kStoredIdentifier.data()), kStoredIdentifier.size());

// Offsets of every occurrence of the 16-byte stored identifier.
std::vector<std::size_t> occurrences(const std::string& bytes) {
  std::vector<std::size_t> at;
  for (std::size_t p = bytes.find(kPattern); p != std::string::npos; p = bytes.find(kPattern, p + 1)) at.push_back(p);
  return at;
}

// What the patch must have made of `before` for instance n: bytes 13 and 15
// of each occurrence changed, every other byte as it was.
void expectPatched(const std::string& before, const std::string& after, int n) {
  // A fatal assertion leaves only this helper, not the test that called it. It is needed here
  // because the loop below indexes both strings by the same position.
  ASSERT_EQ(before.size(), after.size());
  std::string want = before;
  for (std::size_t at : occurrences(before)) {
    // The number is split with its high byte first: 258 is 0x0102, so byte 13 becomes 01 and byte
    // 15 becomes 02. Bytes 12 and 14 keep their stored values.
    want[at + 13] = static_cast<char>(n >> 8);
    want[at + 15] = static_cast<char>(n & 0xFF);
  }
  std::size_t differing = 0;
  for (std::size_t i = 0; i < before.size(); ++i) differing += before[i] != after[i];
  // Checked as a condition, so a failure prints a count of differing bytes and not two whole
  // program files.
  EXPECT_TRUE(after == want) << differing << " bytes differ from the original";
}

std::string hexOf(const std::string& bytes) {
  std::string s;
  char h[3];
  // Going through unsigned char matters: a negative char would be widened to FFFFFFE0 for the byte
  // E0, and the short buffer would keep just "FF".
  for (unsigned char c : bytes) {
    std::snprintf(h, sizeof h, "%02X", c);
    s += h;
  }
  return s;
}

// The binary identifier of instance n as hex digits in byte order.
std::string identifierHex(int n) {
  // Worked out separately from PatchServerIdentifier, so the tests have something to compare its
  // result with.
  std::string id = kPattern;
  id[13] = static_cast<char>(n >> 8);
  id[15] = static_cast<char>(n & 0xFF);
  return hexOf(id);
}

std::string ini(const fs::path& file, const std::string& key) {
  return plat::IniFile(file).readString("PROFILE", key, "<none>");
}

// A manager folder with a copy of the real InstanceManager and instance
// folders holding copies of the fake server program.
class ManagerFolder {
public:
  ManagerFolder() { fs::copy_file(testsupport::binaryDir() / "bin" / "InstanceManager", dir_ / "InstanceManager"); }
  const fs::path& path() const { return dir_.path(); }
  fs::path operator/(const std::string& rel) const { return dir_ / rel; }

  // An instance folder with Server.ini (holding one key of its own) and a
  // copy of the fake server.
  void addInstance(const std::string& name, bool settings = true, bool program = true) {
    // The two flags leave out a part on purpose: without `settings` the folder must not count as
    // an instance, and without `program` the manager finds nothing to patch or start. OwnKey is
    // there to show that the manager's writes keep foreign keys.
    fs::create_directories(dir_ / name);
    if (settings) writeFile(dir_ / name / "Server.ini", "[PROFILE]\r\nOwnKey=kept\r\n");
    if (program) fs::copy_file(fakeServer(), dir_ / name / "VeluService");
  }
  static fs::path fakeServer() { return testsupport::binaryDir() / "tests" / "fake_velu_service"; }

  // Runs the manager from another folder (it must move to its own); stdin
  // comes from /dev/null, `out` gets its standard output.
  int run(const std::string& args, std::string* out) const {
    // Unlike a merged stream, `out` holds standard output alone, so it can be compared word for
    // word. Any read from standard input ends at once, so a run cannot hang on it.
    return testsupport::runCommand("cd / && '" + (dir_ / "InstanceManager").string() + "' " + args + " </dev/null",
                                   out);
  }
  // One line for each start of the fake server, oldest first; an empty result means that it was
  // never started. The log is only appended to, so the lines of several runs in one test add up.
  std::vector<std::string> calls(const std::string& name) const {
    std::vector<std::string> lines;
    if (!fs::exists(dir_ / name / "calls.log")) return lines;
    std::istringstream in(readFile(dir_ / name / "calls.log"));
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }

private:
  testsupport::TempDir dir_;
};

std::string field(const std::string& callLine, const std::string& name) {
  // The leading "| " ties the search to the beginning of a field. For "cwd" the text searched for
  // is "| cwd=", six characters, hence the name's length plus 3 below. The last field has no bar
  // after it and runs to the end of the line.
  const std::size_t at = callLine.find("| " + name + "=");
  if (at == std::string::npos) return "<missing>";
  const std::size_t from = at + name.size() + 3;
  const std::size_t end = callLine.find(" |", from);
  return callLine.substr(from, end == std::string::npos ? std::string::npos : end - from);
}
std::string switchesOf(const std::string& callLine) { return callLine.substr(0, callLine.find(" |")); }

} // namespace

TEST(InstanceIdentifier, TextAndBytesOfAnInstance) {
  // The two digits after 54 are the high byte and the two after 65 the low one: 1000 is 0x03E8,
  // which gives 03 and E8. 255 and 258 lie on either side of the point where the high byte comes
  // into use.
  const std::map<int, std::string> texts = {
      {0, "{8BE0AD5F-88D3-42B7-A718-E1F954006500}"},    {1, "{8BE0AD5F-88D3-42B7-A718-E1F954006501}"},
      {255, "{8BE0AD5F-88D3-42B7-A718-E1F9540065FF}"},  {258, "{8BE0AD5F-88D3-42B7-A718-E1F954016502}"},
      {1000, "{8BE0AD5F-88D3-42B7-A718-E1F9540365E8}"},
  };
  for (const auto& [n, text] : texts) {
    EXPECT_EQ(InstanceGUIDText(n), text) << n;
    std::string bytes = kPattern;
    EXPECT_EQ(PatchServerIdentifier(bytes, n), 1u);
    // Text and binary form name the same identifier: the registry text of
    // the patched bytes is the instance's text.
    EXPECT_EQ(hexOf(bytes), identifierHex(n));
    const std::string h = hexOf(bytes);
    // The first three groups are stored with their lowest byte first and must be turned round:
    // bytes 5F AD E0 8B read 8BE0AD5F. The last two groups are in byte order and are copied as
    // they stand.
    const std::string fromBytes = "{" + h.substr(6, 2) + h.substr(4, 2) + h.substr(2, 2) + h.substr(0, 2) + "-" +
                                  h.substr(10, 2) + h.substr(8, 2) + "-" + h.substr(14, 2) + h.substr(12, 2) + "-" +
                                  h.substr(16, 4) + "-" + h.substr(20, 12) + "}";
    EXPECT_EQ(fromBytes, text);
  }
}

TEST(InstanceIdentifier, PatchChangesTwoBytesOfEveryCompleteOccurrence) {
  const std::string pattern12 = kPattern.substr(0, 12);
  // At the start, twice back to back, inside other bytes, and the pattern
  // with other last four bytes (an already patched copy) all count; a
  // pattern followed by only three bytes at the end does not.
  std::string bytes = kPattern + kPattern + std::string("\x01\x02\x5F\xAD", 4) + pattern12 + "WXYZ" + "tail" +
                      pattern12 + std::string("\x54\x35\x65", 3);
  const std::string before = bytes;
  // A match needs the first twelve bytes and room for four more, whatever those hold. The
  // candidate at offset 56 has 15 bytes up to the end of the text, so it is left out of the count
  // and stays as it was.
  EXPECT_EQ(PatchServerIdentifier(bytes, 258), 3u);
  std::string want = before;
  // Two whole patterns take up bytes 0 to 31 and the four stray bytes 32 to 35, so the third
  // occurrence starts at 36.
  for (std::size_t at : {std::size_t{0}, std::size_t{16}, std::size_t{36}}) {
    want[at + 13] = 0x01;
    want[at + 15] = 0x02;
  }
  EXPECT_EQ(hexOf(bytes), hexOf(want));
  // Patching again with another number works on the patched bytes.
  EXPECT_EQ(PatchServerIdentifier(bytes, 7), 3u);
  // The high byte must be written even when it is zero, or the 01 left from number 258 would stay
  // and turn 7 into 263.
  EXPECT_EQ(static_cast<unsigned char>(bytes[13]), 0x00);
  EXPECT_EQ(static_cast<unsigned char>(bytes[15]), 0x07);
  EXPECT_EQ(static_cast<unsigned char>(bytes[36 + 13]), 0x00);
  // W and Y, at positions 12 and 14, survive, while X and Z have been replaced by the number. The
  // explicit length is needed because the text contains a zero byte.
  EXPECT_EQ(bytes.substr(36 + 12, 4), std::string("\x57\x00\x59\x07", 4));

  std::string none = "no identifier here";
  EXPECT_EQ(PatchServerIdentifier(none, 5), 0u);
  EXPECT_EQ(none, "no identifier here");
}

TEST(InstanceArguments, ActionsAndInstanceListsAreComparedExactly) {
  EXPECT_EQ(ActionOf("/REGISTER"), InstanceAction::Register);
  EXPECT_EQ(ActionOf("/UNREGISTER"), InstanceAction::Unregister);
  EXPECT_EQ(ActionOf("/GENERATEGUID"), InstanceAction::GenerateGUID);
  EXPECT_EQ(ActionOf("/GENERATEGUIDANDREGISTER"), InstanceAction::GenerateGUIDAndRegister);
  EXPECT_EQ(ActionOf("/ENABLE"), InstanceAction::Enable);
  EXPECT_EQ(ActionOf("/DISABLE"), InstanceAction::Disable);
  // Anything that is not an exact match, the empty text included, falls back to generating and
  // registering. A mistyped switch therefore changes the instance and is not ignored.
  for (const char* other : {"", "/register", "/Enable", "REGISTER", "/WAIT"})
    EXPECT_EQ(ActionOf(other), InstanceAction::GenerateGUIDAndRegister) << other;
  EXPECT_EQ(InstanceList("5"), std::vector<std::string>{"5"});
  // The number is parsed and written out again, so leading zeros disappear. The folder search test
  // below depends on this.
  EXPECT_EQ(InstanceList("007"), std::vector<std::string>{"7"});
  // The limit of 1000 is not applied at this point; a number above it is turned down later, when
  // the identifier is generated.
  EXPECT_EQ(InstanceList("1001"), std::vector<std::string>{"1001"});
  for (const char* none : {"all", "All", "-3", "x5", "5x"}) EXPECT_TRUE(InstanceList(none).empty()) << none;
}

TEST(InstanceManagerProgram, GeneratesEachInstancesIdentifierInItsCopyAndSettings) {
  ManagerFolder m;
  for (const char* n : {"1", "258", "1000"}) m.addInstance(n);
  const std::string original = readFile(ManagerFolder::fakeServer());
  // The later comparison looks for the occurrences in this original, so both must be present for
  // the test to show that the patch reaches each of them.
  ASSERT_EQ(occurrences(original).size(), 2u) << "the fake server holds the identifier twice";

  std::string out;
  EXPECT_EQ(m.run("ALL /GENERATEGUID", &out), 0) << out;
  EXPECT_NE(out.find("* Servers found: 3\n\n"), std::string::npos) << out;
  for (const auto& [n, text] : std::map<int, std::string>{{1, "{8BE0AD5F-88D3-42B7-A718-E1F954006501}"},
                                                          {258, "{8BE0AD5F-88D3-42B7-A718-E1F954016502}"},
                                                          {1000, "{8BE0AD5F-88D3-42B7-A718-E1F9540365E8}"}}) {
    const std::string name = std::to_string(n);
    EXPECT_NE(out.find("* generating GUID for QXWServer#" + name + "\n* generated, GUID: " + text + ".\n\n"),
              std::string::npos)
        << out;
    const std::string patched = readFile(m / (name + "/VeluService"));
    // Checks the whole program file, so a change outside the two bytes of each occurrence would be
    // noticed too.
    expectPatched(original, patched, n);
    EXPECT_EQ(ini(m / (name + "/Server.ini"), "ServerGUID"), text);
    EXPECT_EQ(ini(m / (name + "/Server.ini"), "Enabled"), "<none>") << "several instances: no Enabled";
    EXPECT_EQ(ini(m / (name + "/Server.ini"), "OwnKey"), "kept");
    // The patched copy still runs and uses its own identifier in both places.
    EXPECT_TRUE(m.calls(name).empty());
  }
  // A separate run that only registers. The fake server reports the bytes it holds in memory,
  // which shows that the patched file still runs and that the new identifier is in effect, not
  // just present on disk.
  EXPECT_EQ(m.run("258 /REGISTER", &out), 0) << out;
  ASSERT_EQ(m.calls("258").size(), 2u);
  EXPECT_EQ(field(m.calls("258")[0], "class"), identifierHex(258));
  EXPECT_EQ(field(m.calls("258")[0], "typelib"), identifierHex(258));
}

// The patched copy is a new file renamed over the old one: a server still
// running from the copy keeps the pages it mapped, unchanged.
TEST(InstanceManagerProgram, APatchedCopyIsANewFileAndARunningCopyKeepsItsPages) {
  ManagerFolder m;
  m.addInstance("7");
  const fs::path copy = m / "7/VeluService";
  const std::string before = readFile(copy);
  // The open descriptor keeps the old file alive after the rename. Its inode number cannot be
  // given to the new file meanwhile, which makes the comparison of the two numbers below
  // meaningful.
  const int fd = ::open(copy.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  // A shared mapping would show any write made into the same file, so unchanged pages prove that
  // the old file was left alone.
  void* pages = ::mmap(nullptr, before.size(), PROT_READ, MAP_SHARED, fd, 0);
  ASSERT_NE(pages, MAP_FAILED);
  struct stat old {};
  ASSERT_EQ(::fstat(fd, &old), 0);
  std::string out;
  EXPECT_EQ(m.run("7 /GENERATEGUID", &out), 0) << out;
  struct stat now {};
  ASSERT_EQ(::stat(copy.c_str(), &now), 0);
  EXPECT_NE(now.st_ino, old.st_ino);
  EXPECT_NE(readFile(copy), before);
  EXPECT_EQ(std::string(static_cast<const char*>(pages), before.size()), before);
  ::munmap(pages, before.size());
  ::close(fd);
}

TEST(InstanceManagerProgram, OneInstanceIsDisabledWhenItGetsItsIdentifier) {
  ManagerFolder m;
  m.addInstance("5");
  // Starts from Enabled=1, so the 0 found later must come from the manager. This happens when a
  // single instance is named; the run with ALL above leaves the key out.
  writeFile(m / "5/Server.ini", "[PROFILE]\r\nEnabled=1\r\n");
  std::string out;
  EXPECT_EQ(m.run("5 /GENERATEGUID", &out), 0) << out;
  EXPECT_EQ(out,
            "* Servers found: 1\n\n* generating GUID for QXWServer#5\n"
            "* generated, GUID: {8BE0AD5F-88D3-42B7-A718-E1F954006505}.\n\n");
  EXPECT_EQ(ini(m / "5/Server.ini", "Enabled"), "0");
  EXPECT_EQ(ini(m / "5/Server.ini", "ServerGUID"), "{8BE0AD5F-88D3-42B7-A718-E1F954006505}");
}

TEST(InstanceManagerProgram, InstanceAbove1000IsRefusedAndNothingChanges) {
  ManagerFolder m;
  m.addInstance("1001");
  const std::string program = readFile(m / "1001/VeluService");
  const std::string settings = readFile(m / "1001/Server.ini");
  // The second action would go on to register, so it also shows that a refused number stops the
  // steps that follow.
  for (const char* action : {"/GENERATEGUID", "/GENERATEGUIDANDREGISTER"}) {
    std::string out;
    EXPECT_EQ(m.run(std::string("1001 ") + action, &out), 1) << out;
    EXPECT_NE(out.find("! ERROR: Server Number is too long\n\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("registered"), std::string::npos) << out;
    // Both files must stay the same byte for byte, which means that the number is checked before
    // anything is written.
    EXPECT_EQ(readFile(m / "1001/VeluService"), program);
    EXPECT_EQ(readFile(m / "1001/Server.ini"), settings);
    EXPECT_TRUE(m.calls("1001").empty()) << "registration skipped";
  }
}

TEST(InstanceManagerProgram, RegistersUnderItsOwnIdentifierWithTheServerSwitches) {
  ManagerFolder m;
  m.addInstance("7");
  std::string out;
  // An action in lower case is unknown: the default generates, then registers.
  EXPECT_EQ(m.run("7 /register", &out), 0) << out;
  // The exact text fixes the order: the identifier is generated first, because the server
  // registers itself with whatever bytes its file holds at that moment. Permissions come after the
  // registration.
  EXPECT_EQ(out,
            "* Servers found: 1\n\n"
            "* QXWServer#7\n* generating GUID\n* generated, GUID: {8BE0AD5F-88D3-42B7-A718-E1F954006507}.\n"
            "* registering TYPELIB\n    7/VeluService /REGSERVER\n    7/VeluService /SETCALLPERMISSIONS\n"
            "* registered.\n\n");
  const auto calls = m.calls("7");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(switchesOf(calls[0]), "/REGSERVER");
  EXPECT_EQ(switchesOf(calls[1]), "/SETCALLPERMISSIONS");
  for (const std::string& c : calls) {
    // The fake server reports its folder with links resolved, so the expected path has to be
    // resolved as well.
    EXPECT_EQ(field(c, "cwd"), fs::canonical(m.path()).string()) << "the manager's folder is the server's";
    EXPECT_EQ(field(c, "class"), identifierHex(7));
    EXPECT_EQ(field(c, "fds"), "0") << "no handles inherited";
  }
  EXPECT_EQ(ini(m / "7/Server.ini", "Enabled"), "0");

  EXPECT_EQ(m.run("7 /UNREGISTER", &out), 0) << out;
  EXPECT_EQ(out,
            "* Servers found: 1\n\n* unregistering QXWServer#7\n    7/VeluService /UNREGSERVER\n"
            "* unregistered.\n\n");
  // The log still holds the two lines from the registration, so the new start is the third.
  ASSERT_EQ(m.calls("7").size(), 3u);
  EXPECT_EQ(switchesOf(m.calls("7")[2]), "/UNREGSERVER");
  EXPECT_EQ(out.find("fake server output"), std::string::npos) << "the server's console is hidden";
}

TEST(InstanceManagerProgram, FailingRegistrationIsReportedAndExitsNonZero) {
  ManagerFolder m;
  m.addInstance("1");
  m.addInstance("2");
  // The fake server exits with 3 when its first switch equals this text; it strips the line end
  // before comparing.
  writeFile(m / "1/fail.txt", "/REGSERVER\n");
  writeFile(m / "2/fail.txt", "/SETCALLPERMISSIONS\n");
  m.addInstance("3");
  for (const char* n : {"1", "2", "3"}) {
    std::string out;
    // The expected exit code is 0 for instance 3 and 1 for the other two.
    EXPECT_EQ(m.run(std::string(n) + " /REGISTER", &out), 1 - (n[0] == '3')) << out;
    const std::string prog = std::string(n) + "/VeluService";
    if (n[0] == '1') {
      EXPECT_NE(out.find("    " + prog + " /REGSERVER\n! ERROR: " + prog + " /REGSERVER ended with exit code 3\n\n"),
                std::string::npos)
          << out;
      ASSERT_EQ(m.calls(n).size(), 1u) << "no SETCALLPERMISSIONS after a failed registration";
    } else if (n[0] == '2') {
      EXPECT_NE(out.find("! ERROR: " + prog + " /SETCALLPERMISSIONS ended with exit code 3\n\n"), std::string::npos)
          << out;
      // Here the registration itself worked and the second step failed, so both starts are logged,
      // yet the run still counts as failed.
      EXPECT_EQ(m.calls(n).size(), 2u);
    } else {
      EXPECT_NE(out.find("* registered.\n\n"), std::string::npos) << out;
    }
    if (n[0] != '3') {
      EXPECT_EQ(out.find("* registered."), std::string::npos) << out;
    }
  }
  // With all instances, the failing ones do not stop the others.
  std::string out;
  EXPECT_EQ(m.run("ALL /REGISTER", &out), 1) << out;
  // Two starts from its own run and two from this one. Instance 1 stops after its first switch
  // each time, so it reaches one and one.
  EXPECT_EQ(m.calls("3").size(), 4u);
  EXPECT_EQ(m.calls("1").size(), 2u);
}

TEST(InstanceManagerProgram, MissingServerProgramCannotBeStarted) {
  ManagerFolder m;
  m.addInstance("4", true, false);
  std::string out;
  EXPECT_EQ(m.run("4 /REGISTER", &out), 1) << out;
  EXPECT_NE(out.find("    4/VeluService /REGSERVER\n! ERROR: could not CreateProcess()\n\n"), std::string::npos) << out;
  EXPECT_EQ(m.run("4 /GENERATEGUID", &out), 1) << out;
  EXPECT_NE(out.find("! ERROR: Cannot open file"), std::string::npos) << out;
  // Patching comes before the settings: when the program cannot be opened, no identifier is
  // written that the program does not carry.
  EXPECT_EQ(ini(m / "4/Server.ini", "ServerGUID"), "<none>");
}

TEST(InstanceManagerProgram, CopyWithoutIdentifierIsRewrittenUnchangedAndGetsItsSettings) {
  ManagerFolder m;
  m.addInstance("9", true, false);
  // A script with no identifier in it. Finding nothing to patch is not an error, so the file keeps
  // its content and the settings still receive the identifier.
  writeFile(m / "9/VeluService", "#!/bin/sh\nexit 0\n");
  std::string out;
  EXPECT_EQ(m.run("9 /GENERATEGUID", &out), 0) << out;
  EXPECT_EQ(readFile(m / "9/VeluService"), "#!/bin/sh\nexit 0\n");
  EXPECT_EQ(ini(m / "9/Server.ini", "ServerGUID"), "{8BE0AD5F-88D3-42B7-A718-E1F954006509}");
}

TEST(InstanceManagerProgram, LinkedCopyGetsAFileOfItsOwnAndTheSharedProgramStays) {
  ManagerFolder m;
  m.addInstance("6", true, false);
  fs::copy_file(ManagerFolder::fakeServer(), m / "shared-VeluService");
  // The instance's program is a link to a file that others may share. Writing through the link
  // would give all of them the number 6, so the manager has to put a separate file in its place.
  fs::create_symlink(m / "shared-VeluService", m / "6/VeluService");
  const std::string shared = readFile(m / "shared-VeluService");
  std::string out;
  // With no action given, the run generates and registers, which is why two starts are expected
  // below.
  EXPECT_EQ(m.run("6", &out), 0) << out;
  EXPECT_EQ(readFile(m / "shared-VeluService"), shared);
  expectPatched(shared, readFile(m / "6/VeluService"), 6);
  ASSERT_EQ(m.calls("6").size(), 2u) << "the replaced copy is still executable";
  EXPECT_EQ(field(m.calls("6")[0], "class"), identifierHex(6));
}

TEST(InstanceManagerProgram, EnablesAndDisables) {
  ManagerFolder m;
  m.addInstance("2");
  std::string out;
  EXPECT_EQ(m.run("2 /DISABLE", &out), 0) << out;
  EXPECT_EQ(out, "* Servers found: 1\n\n* disabling QXWServer#2\n* disabled.\n\n");
  EXPECT_EQ(ini(m / "2/Server.ini", "Enabled"), "0");
  EXPECT_EQ(m.run("2 /ENABLE", &out), 0) << out;
  EXPECT_EQ(out, "* Servers found: 1\n\n* enabling QXWServer#2\n* enabled.\n\n");
  EXPECT_EQ(ini(m / "2/Server.ini", "Enabled"), "1");
  EXPECT_EQ(ini(m / "2/Server.ini", "OwnKey"), "kept");
  // Switching an instance on or off only edits its settings; the server is not started for it.
  EXPECT_TRUE(m.calls("2").empty());
}

TEST(InstanceManagerProgram, FindsOnlyNumberedFoldersWithSettings) {
  ManagerFolder m;
  std::string out;
  // Finding no instance is reported but is not a failure, so the exit code stays 0.
  EXPECT_EQ(m.run("", &out), 0) << out;
  EXPECT_EQ(out, "! No Server folders found.\n");
  m.addInstance("3");
  m.addInstance("12", false);   // numbered, but no Server.ini
  m.addInstance("abc");         // Server.ini, but no number
  m.addInstance("007");         // listed as 7
  writeFile(m / "5", "a file named like an instance");
  // Two folders qualify, 3 and 007. The exit code is 1 because the second of them cannot be
  // enabled, while the first is still handled.
  EXPECT_EQ(m.run("ALL /ENABLE /WAIT", &out), 1) << out;
  EXPECT_NE(out.find("* Servers found: 2\n\n"), std::string::npos) << out;
  EXPECT_NE(out.find("* enabling QXWServer#3\n* enabled.\n\n"), std::string::npos) << out;
  // The folder 007 is addressed as the folder 7, which does not exist.
  EXPECT_NE(out.find("* enabling QXWServer#7\n! ERROR: "), std::string::npos) << out;
  // The three folders that were passed over or could not be reached must be left without the key,
  // not just missing from the output.
  EXPECT_EQ(ini(m / "007/Server.ini", "Enabled"), "<none>");
  EXPECT_EQ(ini(m / "12/Server.ini", "Enabled"), "<none>");
  EXPECT_EQ(ini(m / "abc/Server.ini", "Enabled"), "<none>");
  // "all" is not the same as "ALL", and the other two are not valid numbers. Each gives an empty
  // list, which ends like a folder without instances.
  for (const char* none : {"all", "-1", "x"}) {
    EXPECT_EQ(m.run(std::string(none) + " /ENABLE", &out), 0) << out;
    EXPECT_EQ(out, "! No Server folders found.\n") << none;
  }
}
