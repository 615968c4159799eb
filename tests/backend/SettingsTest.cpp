// The settings files QXWServer.ini and ecg.ini: defaults for a missing file,
// section or key, case-blind names, the Windows rules of Boolean and integer
// values, and the switch look-up by number.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/Cp1251.h"
#include "platform/FileIO.h"
#include "service/backend/BaseSettings.h"
#include "tests/backend/Installation.h"

using namespace q12;
using backendtest::Installation;

namespace {

// Gives each test a settings path in its own temporary folder. Nothing exists at that path until
// write is called, so a test that skips write exercises the missing-file case.
class SettingsFile : public ::testing::Test {
protected:
  // Must stay declared before file, whose initializer uses it.
  testsupport::TempDir dir;
  std::filesystem::path file = dir / "settings.ini";
  // The literals here are UTF-8, while the readers expect Windows-1251; without the conversion the
  // Cyrillic captions would not compare equal. A further call replaces the earlier text, which the
  // loops below rely on.
  void write(const std::string& text) { testsupport::writeFile(file, plat::toCp1251(text)); }
};

// Shared by the missing-file and missing-key tests, so both cases are held to the same values. A
// changed default has to be changed here as well.
void expectServerDefaults(const TServerSettings& s) {
  EXPECT_EQ(s.QXWDatabase, "");
  EXPECT_EQ(s.MISDBPath, "");
  EXPECT_EQ(s.VUVUZServer, 0);
  EXPECT_EQ(s.ParusFolder, "");
  EXPECT_TRUE(s.CheckZone);
  EXPECT_TRUE(s.UseDomainsSearch);
  EXPECT_TRUE(s.saveLog);
  // 268435456 bytes, which still fits the 32-bit integer the size tests compare with.
  EXPECT_EQ(s.MaxFrameSize, 256 * 1024 * 1024);
  EXPECT_EQ(s.RequestMemory, 256 * 1024 * 1024);
  EXPECT_EQ(s.RequestWait, 60);
  EXPECT_EQ(s.UnpackEntryLimitMB, 512);
  EXPECT_EQ(s.UnpackLimitMB, 1024);
  EXPECT_EQ(s.KeptReportCopies, 10);
}

void expectOptionDefaults(const TECGOptions& o) {
  const int colors[] = {6697728,  16776960, 65535,    8421504, 12632256, 8454143,
                        16777215, 65280,    16776960, 65535,   16777215, 255};
  // VyruColors counts from 1 and the array from 0: VyruColors[5] is checked against colors[4],
  // 12632256.
  for (long i = 1; i <= 12; ++i) EXPECT_EQ(o.VyruColors[i], colors[i - 1]) << "colour " << i;
  EXPECT_FALSE(o.PrDinamika);
  EXPECT_EQ(o.TermoPrinter, 1);
  EXPECT_EQ(o.CompZaklCaption, "КОМПЬЮТЕРНОЕ ЗАКЛЮЧЕНИЕ");
  EXPECT_EQ(o.DoctorZaklCaption, "ВРАЧЕБНОЕ ЗАКЛЮЧЕНИЕ");
  EXPECT_TRUE(o.Podpis);
  EXPECT_EQ(o.DoctorPodpis, "Подпись врача");
  EXPECT_TRUE(o.ShowCompZakl);
  EXPECT_FALSE(o.InstitAtTop);
  EXPECT_TRUE(o.printSex);
  EXPECT_EQ(o.PrintGridType, 2);
  EXPECT_EQ(o.PrintGridDensity, 100);
  EXPECT_FALSE(o.ShowRR);
  EXPECT_FALSE(o.UseQTcFramingham);
  EXPECT_FALSE(o.printQTcBazettAnnotation);
  EXPECT_EQ(o.DecisionPos, 0);
  EXPECT_EQ(o.ZaklPrint, 0);
  EXPECT_EQ(o.LogoFile, "");
  EXPECT_FALSE(o.NotPrintTitulByBookProtocol2);
}

} // namespace

TEST_F(SettingsFile, MissingFileGivesEveryDefault) {
  expectServerDefaults(ReadServerSettings(file));
  expectOptionDefaults(ReadECGOptions(file));
}

// The sections exist but hold only keys the readers don't know. One file serves both readers, so
// it carries sections for each of them.
TEST_F(SettingsFile, MissingSectionsAndKeysGiveTheirDefaults) {
  write("[Default]\r\nOther=1\r\n[Options]\r\nUnknown=5\r\n[Common]\r\nAddress=x\r\n");
  expectServerDefaults(ReadServerSettings(file));
  expectOptionDefaults(ReadECGOptions(file));
}

TEST_F(SettingsFile, ServerSettingsWithSectionsAndKeysInAnyCase) {
  // Names are written in mixed case, and the values differ from the defaults, so a key that failed
  // to match would show up as its default.
  write(
      "[DEFAULT]\r\nqxwdatabase=Base\r\nMisDbPath=/srv/mis\r\n[instance]\r\nvuvuzserver=2\r\n"
      "PARUSFOLDER=/srv/parus\r\ncheckzone=0\r\nUseDomainsSearch=0\r\nSAVELOG=0\r\nunpackentrylimitmb=8\r\n"
      "UNPACKLIMITMB=16\r\nKeptReportCopies=0\r\n");
  const TServerSettings s = ReadServerSettings(file);
  EXPECT_EQ(s.QXWDatabase, "Base");
  EXPECT_EQ(s.MISDBPath, "/srv/mis");
  EXPECT_EQ(s.VUVUZServer, 2);
  EXPECT_EQ(s.ParusFolder, "/srv/parus");
  EXPECT_FALSE(s.CheckZone);
  EXPECT_FALSE(s.UseDomainsSearch);
  EXPECT_FALSE(s.saveLog);
  EXPECT_EQ(s.UnpackEntryLimitMB, 8);
  EXPECT_EQ(s.UnpackLimitMB, 16);
  EXPECT_EQ(s.KeptReportCopies, 10);  // below 1: the default
}

// The front end's sizes: a number of bytes, and the default for one that
// is none or not above 0.
TEST_F(SettingsFile, TheFrontEndsSizesAreBytesAboveZero) {
  // Both keys get the same value because they share a default, so one expected number serves for
  // both.
  for (const auto& [value, expected] : std::vector<std::pair<std::string, std::int32_t>>{
           {"300000", 300000}, {"0", 256 * 1024 * 1024}, {"-5", 256 * 1024 * 1024}, {"many", 256 * 1024 * 1024}}) {
    write("[Instance]\r\nRequestMemory=" + value + "\r\nMaxFrameSize=" + value + "\r\n");
    const TServerSettings s = ReadServerSettings(file);
    EXPECT_EQ(s.RequestMemory, expected) << value;
    EXPECT_EQ(s.MaxFrameSize, expected) << value;
  }
  // The wait for room: seconds, 0 for none; the default for what is none.
  for (const auto& [value, expected] :
       std::vector<std::pair<std::string, std::int32_t>>{{"5", 5}, {"0", 0}, {"-5", 60}, {"many", 60}}) {
    // Here only a negative number or a non-number falls back to 60; 0 is kept, where the sizes
    // above replace it.
    write("[Instance]\r\nRequestWait=" + value + "\r\n");
    EXPECT_EQ(ReadServerSettings(file).RequestWait, expected) << value;
  }
}

// "yes" appears with both defaults and gives a different result each time, which shows that it is
// ignored rather than read as true. Any whole number but 0 counts as true, even -1.
TEST_F(SettingsFile, BooleansAreWholeNumbers) {
  struct Case {
    const char* value;
    bool def;
    bool expected;
  } cases[] = {
      {"0", true, false},    {"1", false, true},  {"2", false, true}, {"-1", false, true},
      {"yes", false, false}, {"yes", true, true}, {"", true, true},   {"1.5", false, false},
  };
  for (const Case& c : cases) {
    // The value goes into two keys with opposite defaults, and the check then picks the one whose
    // default the case names. For "yes" with default true that is Podpis, which stays true.
    write(std::string("[options]\r\nShowRR=") + c.value + "\r\nPodpis=" + c.value + "\r\n");
    const TECGOptions o = ReadECGOptions(file);
    const bool value = c.def ? o.Podpis : o.ShowRR;  // Podpis defaults to true, ShowRR to false
    EXPECT_EQ(value, c.expected) << "'" << c.value << "' with default " << c.def;
  }
}

TEST_F(SettingsFile, IntegersAndTextsOfEcgIni) {
  // Mixes readable and unreadable values in one file: a bad one falls back to its own default and
  // leaves its neighbours alone.
  write(
      "[options]\r\nBackgroundColor=$FF\r\nECGGridColor=blue\r\nTermoPrinter=0\r\nDecisionPos=3\r\n"
      "ZaklPrint=x1\r\nLogoFile= logo.png \r\nDoctorZaklCaption=Заключение\r\nPrintDinamika=7\r\n"
      "[printoptions]\r\nPrintGridType=1\r\n");
  const TECGOptions o = ReadECGOptions(file);
  EXPECT_EQ(o.VyruColors[1], 255);       // Delphi's hexadecimal form
  EXPECT_EQ(o.VyruColors[5], 12632256);  // not a number: the default
  EXPECT_EQ(o.TermoPrinter, 0);
  EXPECT_EQ(o.DecisionPos, 3);
  // "x1" is no number, so the default 0 comes back and the digit in it is not picked out.
  EXPECT_EQ(o.ZaklPrint, 0);
  // The spaces around the name in the file are trimmed.
  EXPECT_EQ(o.LogoFile, "logo.png");
  EXPECT_EQ(o.DoctorZaklCaption, "Заключение");
  // 7 is true by the same rule as any number but 0; the default is false.
  EXPECT_TRUE(o.PrDinamika);
  EXPECT_EQ(o.PrintGridType, 1);
  // Its section is present but this key is not, so the default stands beside the PrintGridType
  // that was read.
  EXPECT_EQ(o.PrintGridDensity, 100);
}

// Needs no initialize: GetKeyByIndex is called straight after the fixture's own set-up.
TEST_F(Installation, SwitchesByNumber) {
  struct Case {
    int index;
    bool expected;
  } defaults[] = {{9, false}, {10, true}, {11, true}, {12, false}, {13, false}, {14, true}, {0, false}, {15, false}};
  // With the file gone, the look-up has only its defaults to answer with. Numbers 0 and 15 lie
  // just outside the switches 9 to 14 and give false.
  std::filesystem::remove(program / "ecg.ini");
  for (const Case& c : defaults) EXPECT_EQ(base().GetKeyByIndex(c.index), c.expected) << c.index;

  ecgIni(
      "[OPTIONS]\r\nMSK_PRINT_ECG_50_MM_SEK=2\r\nCONNECTION=0\r\nPacientSelect=0\r\nViewArchive=-3\r\n"
      "Server=1\r\nPreAddress=0\r\n");
  // Each value is the opposite of its default above, so no switch can pass by falling back. The
  // same object gave the defaults a moment ago, so the file is read again on a call and not kept
  // from the first one.
  const bool expected[] = {true, false, false, true, true, false};
  for (int i = 9; i <= 14; ++i) EXPECT_EQ(base().GetKeyByIndex(i), expected[i - 9]) << i;

  // Numbers without a switch read no file: a settings file that cannot be
  // read fails only the others.
  std::filesystem::remove(program / "ecg.ini");
  // A folder in the file's place exists but cannot be read as a file. That separates the two
  // cases: a missing file gives defaults, an unreadable one raises FileError.
  std::filesystem::create_directory(program / "ecg.ini");
  EXPECT_FALSE(base().GetKeyByIndex(0));
  EXPECT_FALSE(base().GetKeyByIndex(15));
  EXPECT_THROW(base().GetKeyByIndex(9), plat::FileError);
}
