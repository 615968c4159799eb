/*
 * Checks reading and rewriting of INI files whose text is in code page 1251. The tests work in
 * temporary folders of their own and compare typed values, the exact bytes on disk or the error
 * thrown. Written values must reach the file at once, since it is read back while the IniFile is
 * still alive.
 */
#include "platform/IniFile.h"

#include <gtest/gtest.h>

#include "platform/Cp1251.h"
#include "platform/FileIO.h"
#include "tests/support/TestSupport.h"

using namespace plat;

TEST(IniFile, ReadsWithWindowsRules) {
  testsupport::TempDir dir;
  // CRLF and bare LF line ends are mixed, so both must end a line. Section and key names differ in
  // case from the lookups below, Cyrillic ones included.
  testsupport::writeFile(dir / "QXWServer.ini", toCp1251("; settings\r\n"
                                                         "orphan=1\r\n"
                                                         "[Default]\r\n"
                                                         "  QXWDatabase =  C:\\Q12\\DB  \r\n"
                                                         "Quoted=\"  spaced  \"\r\n"
                                                         "NoValueLine\r\n"
                                                         "Port=$10\r\n"
                                                         "Port=99\r\n"
                                                         "[instance]\r\n"
                                                         "CheckZone=0\n"
                                                         "Ratio=2.5\n"
                                                         "Bad=12a\n"
                                                         "Имя=Значение\n"
                                                         "[DEFAULT]\r\n"
                                                         "Later=x\r\n"));
  const IniFile ini(dir / "QXWServer.ini");
  EXPECT_EQ(ini.readString("DEFAULT", "qxwdatabase", "?"), "C:\\Q12\\DB");
  EXPECT_EQ(ini.readString("Default", "Quoted", "?"), "  spaced  ");
  EXPECT_EQ(ini.readString("Default", "NoValueLine", "dflt"), "dflt");
  // The $ marks a hexadecimal number, so $10 reads as 16.
  EXPECT_EQ(ini.readInteger("Default", "Port", 0), 16);  // the first of two equal keys
  // A key above the first section header belongs to no section, and an empty section name does not
  // reach it.
  EXPECT_EQ(ini.readString("", "orphan", "none"), "none");
  EXPECT_FALSE(ini.readBool("Instance", "CheckZone", true));
  EXPECT_TRUE(ini.readBool("Instance", "Missing", true));
  EXPECT_DOUBLE_EQ(ini.readFloat("Instance", "Ratio", 0), 2.5);
  // 12a is not a number as a whole, so the fallback comes back rather than the leading 12.
  EXPECT_EQ(ini.readInteger("Instance", "Bad", -1), -1);
  EXPECT_DOUBLE_EQ(ini.readFloat("Instance", "Bad", 0), 0);
  EXPECT_EQ(ini.readString("INSTANCE", "имя", ""), "Значение");
  EXPECT_EQ(ini.readString("Default", "Later", ""), "x");  // a repeated section adds to the first
  EXPECT_EQ(ini.readString("Nowhere", "x", "d"), "d");
}

TEST(IniFile, MissingFileReadsDefaultsAndWritesCreateIt) {
  testsupport::TempDir dir;
  IniFile ini(dir / "LongLeads/Pacient.dta");
  EXPECT_EQ(ini.readInteger("Common", "LeadsCount", 3), 3);
  // A write creates the file but not its folder, so the folder has to exist before the first
  // writeString.
  testsupport::writeFile(dir / "LongLeads/.keep", "");
  ini.writeString("Police", "Fam", "Иванов");
  ini.writeInteger("Common", "LeadsCount", 12);
  ini.writeString("Police", "Name", "Пётр");
  ini.writeBool("Common", "Flag", true);
  ini.writeString("police", "FAM", "Петров");  // same key, other case: replaced in place
  // Name lands inside [Police] although [Common] was added before it. The replaced line takes the
  // new spelling of the key, FAM, while the section header keeps its old one.
  EXPECT_EQ(testsupport::readFile(dir / "LongLeads/Pacient.dta"),
            toCp1251("[Police]\r\nFAM=Петров\r\nName=Пётр\r\n[Common]\r\nLeadsCount=12\r\nFlag=1\r\n"));
  const IniFile again(dir / "LongLeads/Pacient.dta");
  EXPECT_EQ(again.readString("POLICE", "fam", ""), "Петров");
  EXPECT_EQ(again.readInteger("Common", "LeadsCount", 0), 12);
}

TEST(IniFile, NewKeysGoToTheEndOfTheirSectionKeepingTheRest) {
  testsupport::TempDir dir;
  testsupport::writeFile(dir / "ecg.ini", "; colours\r\n[Common]\r\nA=1\r\n\r\n[Options]\r\nB=2\r\n");
  IniFile ini(dir / "ecg.ini");
  // The new key goes right after A=1, ahead of the blank line that separates the sections.
  ini.writeString("Common", "DLLName", "fbclient.so");
  EXPECT_EQ(testsupport::readFile(dir / "ecg.ini"),
            "; colours\r\n[Common]\r\nA=1\r\nDLLName=fbclient.so\r\n\r\n[Options]\r\nB=2\r\n");
}

TEST(IniFile, MalformedSectionLineIsAClearError) {
  testsupport::TempDir dir;
  testsupport::writeFile(dir / "bad.ini", "[Default]\r\nA=1\r\n[Instance\r\nB=2\r\n");
  try {
    IniFile ini(dir / "bad.ini");
    FAIL() << "a section line without ']' was accepted";
  } catch (const IniError& e) {
    EXPECT_NE(std::string(e.what()).find("line 3"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("bad.ini"), std::string::npos) << e.what();
  }
}

TEST(IniFile, UnwritableFileIsAFileError) {
  testsupport::TempDir dir;
  std::filesystem::create_directories(dir / "ecg.ini");  // a folder where the file should be
  EXPECT_THROW(IniFile(dir / "ecg.ini"), FileError);
  // Opening a path with no file is no error; only the write fails, because its folders are absent.
  IniFile ini(dir / "nofolder/sub/x.ini");
  EXPECT_THROW(ini.writeString("a", "b", "c"), FileError);
}
