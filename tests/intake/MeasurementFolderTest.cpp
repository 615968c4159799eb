// The descriptive files of an incoming measurement folder: DATA.xml as the
// tele TPatientInfo and TMeasurementInfo read it (and what the intake's
// constructor does besides: the patient's Measurements folder, the
// diagnosis codes of the database, the ForConsulting reset), the object
// folder's Data.xml, Pacient.dta, uid.dta and hol.dta.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "core/Glob.h"
#include "core/Glob_bd.h"
#include "core/unitMyException.h"
#include "platform/Base64.h"
#include "platform/Cp1251.h"
#include "platform/DateTime.h"
#include "platform/FileIO.h"
#include "platform/Path.h"
#include "service/backend/Base.h"
#include "service/intake/MeasurementFolder.h"
#include "service/intake/tele_qxw_work.h"
#include "tests/support/DbTestSupport.h"
#include "tests/support/MeasurementFolderBuilder.h"
#include "tests/support/Raised.h"
#include "tests/support/TestSupport.h"

using namespace q12;
using testsupport::DataXmlWriter;

namespace fs = std::filesystem;

namespace {

// Every test works in its own temporary folder laid out like an installation's data tree, with one
// measurement under device 7. SetUp points the program's path globals at that tree, a test writes
// description files into folder, and the readers are then called on them. The TPatientInfo
// constructor also changes globals, so TearDown has to undo more than SetUp set.
class MeasurementFolder : public ::testing::Test {
protected:
  // Members are initialised in the order they are declared: data is built from dir and folder from
  // data, so dir must stay first. It is then also destroyed last.
  testsupport::TempDir dir;
  fs::path data = dir / "DATA";
  fs::path folder = data / "Devices/7/Measurements/050324090703";

  void SetUp() override {
    fs::create_directories(folder);
    plat::setProgramFolder(dir.path().string() + "/");
    DataPath = data.string();
    // This global carries a trailing slash, while the constructors below are mostly given the
    // folder without one.
    tele_qxw_path = folder.string() + "/";
  }
  // These globals outlive the fixture. DynamPath and DynStr are left behind by the TPatientInfo
  // constructor and FBase by the diagnosis test; without the clearing, a later test could pass on
  // an earlier test's values.
  void TearDown() override {
    Base::FBase.reset();
    DataPath.clear();
    tele_qxw_path.clear();
    DynamPath.clear();
    Base::DynStr.clear();
    plat::setProgramFolder("");
  }
  std::string file() const { return (folder / "DATA.xml").string(); }
};

// Most values differ from the defaults checked in the next test, so an element that is not read
// shows up as a mismatch. The cleaning of values is covered too: blanks around a number, dots in a
// name, and empty elements.
TEST_F(MeasurementFolder, EveryElementOfDataXml) {
  // The zero byte and the byte above 127 make sure the decoded questionnaire is kept as binary
  // data; handling it as a C string would lose everything from the first byte on.
  const std::vector<std::uint8_t> anketa = {0, 1, 2, 250, 'x'};
  DataXmlWriter()
      .root("STROK", "6")
      .root("Frequency", "500")
      .root("AMPLITUDE", " 1000 ")
      .root("BREATH", "2")
      .root("OperatorID", "op-1")
      .root("OPERATORPHONENUMBER", "+7 900 000")
      .root("DATEOFCREATED", "05.03.2024 09:07:03")
      .root("PARUS", "1")
      .root("PARUSXMLFILENAME", "parus.xml")
      .root("SPECIFIEDEXPERTID", "COMPUTER")
      .root("STUDYGUID", "{GUID-1}")
      .root("REGNUM", "17")
      .root("LOCALNUMBER", "4")
      .root("ORGANIZATIONOID", "1.2.643")
      .root("ORGANIZATIONOGRN", "102")
      .root("SNILS", "123-456-789 00")
      .root("MISPERSON_ID", "mis-9")
      .root("EMIASKIS/EXTERNALID", "ext-5")
      .objectId("42")
      .patient("MIP_ID_NUM", "7700")
      .patient("WORK_PLACE", "Завод")
      .patient("Name", "Иванов.И.И.")
      .patient("BIRTHDATE", "17.06.1970")
      .patient("GENDER", "ж")
      .patient("ADDRESS", "г. Тверь")
      .patient("CARD", "K-1")
      .patient("CITOCOMMENT", "срочно")
      .patient("AREA", "Участок 3")
      .patient("DOCTOR", "Петров")
      .patient("MEDSISTER", "Сидорова")
      .patient("OTDEL", "Терапия")
      .patient("INSTITUTION", "ГБУЗ")
      .patient("ANKETA", plat::base64Encode(anketa))
      .patient("LOCALID", "3")
      .patient("CONSTITUTION", "гиперстеник")
      .patient("DIAGNOSE1", "5")
      .patient("DIAGNOSE2", "")
      .patient("DIAGNOSETEXT1", "ИБС")
      .patient("BITRATE", "")
      .write(file());
  const TPatientInfo p = TPatientInfo::ReadDataXml(file());
  EXPECT_EQ(p.stroks, 6);
  EXPECT_EQ(p.mainFrequency, 500);
  // The file holds " 1000 " with blanks on both sides, which are dropped before the number is
  // parsed.
  EXPECT_EQ(p.mainAmplitude, 1000);
  EXPECT_EQ(p.Breath, 2);
  EXPECT_EQ(p.OperatorID, "op-1");
  EXPECT_EQ(p.OperatorPhoneNumber, "+7 900 000");
  EXPECT_EQ(p.DateOfCreated, "05.03.2024 09:07:03");
  EXPECT_EQ(p.Parus, 1);
  EXPECT_EQ(p.ParusXMLFileName, "parus.xml");
  EXPECT_EQ(p.ForConsulting, 0);
  EXPECT_EQ(p.SpecifiedExpertID, "COMPUTER");
  EXPECT_EQ(p.studyGUID, "{GUID-1}");
  EXPECT_EQ(p.regNum, 17);
  EXPECT_EQ(p.localNumber, 4);
  EXPECT_EQ(p.OrganizationOID, "1.2.643");
  EXPECT_EQ(p.OrganizationOGRN, "102");
  EXPECT_EQ(p.SNILS, "123-456-789 00");
  EXPECT_EQ(p.MISPerson_ID, "mis-9");
  EXPECT_EQ(p.ExternalID, "ext-5");
  EXPECT_EQ(p.ObjectID, "42");
  EXPECT_EQ(p.policyNum, "7700");
  EXPECT_EQ(p.wPlace, "Завод");
  // Each dot becomes a blank, the last one included, so "Иванов.И.И." ends in a blank that is not
  // trimmed.
  EXPECT_EQ(p.Name, "Иванов И И ");
  EXPECT_EQ(p.BirthDate, plat::encodeDate(1970, 6, 17));
  EXPECT_FALSE(p.Gender);
  EXPECT_EQ(p.Address, "г. Тверь");
  EXPECT_EQ(p.Card, "K-1");
  EXPECT_EQ(p.CitoComment, "срочно");
  EXPECT_EQ(p.Area, "Участок 3");
  EXPECT_EQ(p.Doctor, "Петров");
  EXPECT_EQ(p.Medsister, "Сидорова");
  EXPECT_EQ(p.Otdel, "Терапия");
  EXPECT_EQ(p.Institution, "ГБУЗ");
  EXPECT_EQ(p.Anketa, anketa);
  EXPECT_EQ(p.LocalID, 3);
  EXPECT_EQ(p.Constitution, 1);
  EXPECT_EQ(p.Diagnose1, 5);
  // An empty DIAGNOSE2 reads as 0, whereas an empty FREQUENCY fails the read (see
  // UnreadableDescriptionsFailTheFirstStep). Not every number element treats empty text alike.
  EXPECT_EQ(p.Diagnose2, 0);
  EXPECT_EQ(p.DiagnoseText1, "ИБС");
  // An empty BITRATE gives the same 500 as a missing one.
  EXPECT_EQ(p.BitRate, 500);
}

// Any root element is accepted and a missing element is no error: its field keeps the default.
// BitRate and mainFrequency have separate defaults, 500 and 250, so neither is derived from the
// other here.
TEST_F(MeasurementFolder, DefaultsOfAnEmptyDescription) {
  testsupport::writeFile(file(), "<?xml version=\"1.0\"?><X/>");
  const TPatientInfo p = TPatientInfo::ReadDataXml(file());
  EXPECT_EQ(p.stroks, 12);
  EXPECT_EQ(p.mainFrequency, 250);
  EXPECT_EQ(p.mainAmplitude, 100);
  EXPECT_TRUE(p.Gender);
  EXPECT_EQ(p.BirthDate, 0);
  EXPECT_EQ(p.BitRate, 500);
  EXPECT_TRUE(p.Anketa.empty());
  EXPECT_TRUE(p.Name.empty());
}

// Each case writes a file with a single patient element and checks only the field it feeds.
// Unknown forms do not fail here: a birth date not written as day.month.year gives 0, and an
// unknown constitution gives 0.
TEST_F(MeasurementFolder, ValueForms) {
  struct Case {
    const char* element;
    const char* text;
    std::function<void(const TPatientInfo&)> check;
  } cases[] = {
      {"GENDER", "М", [](const TPatientInfo& p) { EXPECT_TRUE(p.Gender); }},
      {"GENDER", "м", [](const TPatientInfo& p) { EXPECT_TRUE(p.Gender); }},
      {"GENDER", "1", [](const TPatientInfo& p) { EXPECT_TRUE(p.Gender); }},
      {"GENDER", "0", [](const TPatientInfo& p) { EXPECT_FALSE(p.Gender); }},
      {"BIRTHDATE", "1970-06-17", [](const TPatientInfo& p) { EXPECT_EQ(p.BirthDate, 0); }},
      {"CONSTITUTION", "Астеник", [](const TPatientInfo& p) { EXPECT_EQ(p.Constitution, 2); }},
      {"CONSTITUTION", "другое", [](const TPatientInfo& p) { EXPECT_EQ(p.Constitution, 0); }},
      {"BITRATE", "250", [](const TPatientInfo& p) { EXPECT_EQ(p.BitRate, 250); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.element) + "=" + c.text);
    DataXmlWriter().patient(c.element, c.text).write(file());
    c.check(TPatientInfo::ReadDataXml(file()));
  }
}

// A questionnaire in indented lines of 76 characters, as XML writers lay
// Base64 out, reads whole.
TEST_F(MeasurementFolder, AQuestionnaireInIndentedLinesReadsWhole) {
  // 300 bytes make 400 Base64 characters, that is five full lines of 76 and one of 20, so several
  // line breaks fall inside the data. Stepping by 7 modulo 256 reaches every byte value within the
  // first 256 entries.
  std::vector<std::uint8_t> anketa(300);
  for (std::size_t i = 0; i < anketa.size(); ++i) anketa[i] = static_cast<std::uint8_t>(i * 7);
  DataXmlWriter()
      .patient("NAME", "Иванов Иван")
      .patient("ANKETA", "\r\n\t\t" + plat::base64Encode(anketa, 76, "\r\n\t\t") + "\r\n\t")
      .write(file());
  EXPECT_EQ(TPatientInfo::ReadDataXml(file()).Anketa, anketa);
}

// A number element that holds no number, broken XML or a questionnaire that
// is not Base64 fails the read with the constructor's first step.
TEST_F(MeasurementFolder, UnreadableDescriptionsFailTheFirstStep) {
  // In order: a word for a number, an empty number, characters outside the Base64 alphabet, data
  // after the padding, and an element that is never closed. Each text has one defect, so each
  // refusal is tested by itself.
  const std::string broken[] = {
      DataXmlWriter().root("STROK", "twelve").text(),
      DataXmlWriter().root("FREQUENCY", "").text(),
      DataXmlWriter().patient("ANKETA", "not base64!").text(),
      DataXmlWriter().patient("ANKETA", "QQ==QQ==").text(),
      "<DATA><STROK>12</DATA>",
  };
  for (const std::string& text : broken) {
    testsupport::writeFile(file(), plat::toCp1251(text));
    EXPECT_THROW(TPatientInfo::ReadDataXml(file()), std::runtime_error) << text;
    // The same text goes through the constructor as well, which must report it as bad input with
    // its own step at the head of the sources; the static reader above only has to throw.
    const testsupport::Raised r = testsupport::raisedBy([&] { TPatientInfo p(folder.string()); });
    EXPECT_EQ(r.kind, ErrorKind::BadInput) << text << " " << testsupport::kindName(r.kind);
    EXPECT_TRUE(r.sources.starts_with("TPatientInfo.Create inherited ")) << r.sources;
  }
}

// The object id names the patient's Measurements folder in the data tree
// the measurement came from; a folder outside Devices gets it in the
// installation's data folder, never relative to the current folder.
TEST_F(MeasurementFolder, ThePatientFolderLiesInTheDataTree) {
  // BITRATE stands twice, empty at the root and 250 under the patient. The 250 must reach Herz, so
  // the empty root element neither wins nor fails the read.
  DataXmlWriter().objectId("42").root("BITRATE", "").patient("BITRATE", "250").write(file());
  // Herz is a global that the fixture does not reset; starting from 0 shows that the 250 below was
  // set by this construction.
  tele_qxw_work::Herz = 0;
  const TPatientInfo p(folder.string());
  EXPECT_EQ(Base::DynStr, "42");
  EXPECT_EQ(tele_qxw_work::Herz, 250);
  EXPECT_EQ(DynamPath, data.string() + "/Objects/42/Measurements/");
  EXPECT_TRUE(fs::is_directory(data / "Objects/42/Measurements"));

  // This path has no Devices part from which a data tree could be derived, so the expected folder
  // comes from DataPath.
  const fs::path elsewhere = dir / "incoming/050324090703";
  fs::create_directories(elsewhere);
  DataXmlWriter().objectId("43").write(elsewhere / "DATA.xml");
  tele_qxw_path = elsewhere.string() + "/";
  const TPatientInfo q(elsewhere.string());
  EXPECT_EQ(DynamPath, data.string() + "/Objects/43/Measurements/");
  EXPECT_TRUE(fs::is_directory(data / "Objects/43/Measurements"));

  // Without an object id there is no patient folder.
  DataXmlWriter().write(file());
  // The construction before this one left DynamPath and DynStr set for object 43. Both must be
  // emptied, or this measurement would be filed under the previous patient.
  const TPatientInfo r(folder.string());
  EXPECT_EQ(DynamPath, "");
  EXPECT_EQ(Base::DynStr, "");
}

// Used as a folder name, "../../etc" would climb out of Objects and "4/2" would make a nested
// folder, so the id is checked before any path is built from it.
TEST_F(MeasurementFolder, AnObjectIdThatIsNoNumberMakesNoFolder) {
  for (const char* id : {"../../etc", "4/2", "x"}) {
    DataXmlWriter().objectId(id).write(file());
    try {
      TPatientInfo p(folder.string());
      ADD_FAILURE() << id;
    } catch (const TMyException& e) {
      EXPECT_NE(std::string(e.what()).find("the object id is not a number"), std::string::npos);
    }
  }
  // Not even the parent folder may exist, which shows that the refusal comes before the first
  // directory is created.
  EXPECT_FALSE(fs::exists(data / "Objects"));
}

// ForConsulting 1 is set back to 0 in the file, whatever the letter case of
// its element; other content stays.
TEST_F(MeasurementFolder, ForConsultingIsResetInTheFile) {
  for (const char* element : {"ForConsulting", "FORCONSULTING", "forconsulting"}) {
    DataXmlWriter().root(element, "1").patient("NAME", "Петров П П").write(file());
    // The object keeps the 1 it read while the file already says 0, so the caller sees the request
    // once and a second read of the same folder does not repeat it.
    const TPatientInfo p(folder.string());
    EXPECT_EQ(p.ForConsulting, 1) << element;
    const TPatientInfo again = TPatientInfo::ReadDataXml(file());
    EXPECT_EQ(again.ForConsulting, 0) << element;
    EXPECT_EQ(again.Name, "Петров П П");
    // The rewritten file must still declare its encoding; together with the intact Cyrillic name
    // this shows that the declaration and the bytes agree.
    EXPECT_NE(testsupport::readFile(file()).find("encoding=\"windows-1251\""), std::string::npos);
  }
}

// A diagnosis code above 23 is replaced by the database's code of its text.
TEST_F(MeasurementFolder, DiagnosesAbove23AreLookedUp) {
  testsupport::FreshDatabase fresh;
  // The helper is closed before FBase attaches to the same path. The constructor looks codes up
  // through this global base, so it must be in place before TPatientInfo is built.
  fresh.close();
  Base::FBase = std::make_unique<TFBase>();
  Base::FBase->AttachMainDatabase(plat::db::Database::attach(fresh.path()));
  // 24 is the first code to be looked up and 23 the last to be kept, so the text beside 23 has no
  // effect. The blanks around "Синдром WPW" must be dropped, since the query below matches the
  // bare name.
  DataXmlWriter()
      .patient("DIAGNOSE1", "24")
      .patient("DIAGNOSETEXT1", "  Синдром WPW ")
      .patient("DIAGNOSE2", "23")
      .patient("DIAGNOSETEXT2", "не ищется")
      .write(file());
  const TPatientInfo p(folder.string());
  EXPECT_EQ(p.Diagnose2, 23);
  const std::int64_t kd = testsupport::intOf(
      testsupport::scalar(Base::FBase->MainDatabase(), "select kd from diagn where name = 'Синдром WPW'"));
  EXPECT_EQ(p.Diagnose1, kd);
  // The file still holds 24, so the lookup runs again and must give the same code.
  const TPatientInfo again(folder.string());
  EXPECT_EQ(again.Diagnose1, kd);
}

TEST_F(MeasurementFolder, TheObjectIdOfTheMeasurement) {
  // The later element wins whatever its letter case: here the upper-case pair comes last, and in
  // TheObjectFoldersDescription the lower-case zone does.
  testsupport::writeFile(file(), "<R><object><Id>5</Id></object><OBJECT><ID>6</ID></OBJECT></R>");
  EXPECT_EQ(TMeasurementInfo(folder.string()).ObjectID, "6");
  EXPECT_EQ(TMeasurementInfo(folder.string() + "/").DateTimeOfCreated, 0);
  // 2147483647 is the largest id accepted; one more is refused below. Blanks and line ends around
  // the id are dropped, but a blank inside it, as in "1 7", is not.
  DataXmlWriter().objectId(" 2147483647\r\n").write(file());
  EXPECT_EQ(TMeasurementInfo(folder.string()).ObjectID, "2147483647");
  testsupport::writeFile(file(), "<R><OBJECT><ID></ID></OBJECT></R>");
  // An empty id is no error and means that there is no object.
  EXPECT_EQ(TMeasurementInfo(folder.string()).ObjectID, "");
  // An id that names no patient row is refused naming the element, never
  // taken for another patient (a sign, a hex form, beyond 32 bits).
  for (const char* id : {"abc", "2147483648", "99999999999", "-5", "+5", "0x10", "$1F", "1 7"}) {
    DataXmlWriter().objectId(id).write(file());
    try {
      TMeasurementInfo m(folder.string());
      ADD_FAILURE() << id << " read as " << m.ObjectID;
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), std::string("OBJECT/ID: the object id is not a number of 32 bits: ") + id);
    }
  }
}

// Numbers are decimal integers of 32 bits: the hex forms of other readers
// and values beyond 32 bits are refused naming the element.
TEST_F(MeasurementFolder, NumbersAreDecimal) {
  // A lenient parser would take some of these: "0x10" as 16, "1e1" as 10, "0X1F4" as 500. A wrong
  // number would then be stored silently instead of being refused.
  const struct {
    const char* element;
    const char* text;
  } bad[] = {
      {"REGNUM", "0x10"}, {"REGNUM", "$1F"}, {"LOCALNUMBER", "99999999999"}, {"STROK", "1e1"}, {"FREQUENCY", "0X1F4"}};
  for (const auto& b : bad) {
    DataXmlWriter().root(b.element, b.text).write(file());
    try {
      TPatientInfo::ReadDataXml(file());
      ADD_FAILURE() << b.element << "=" << b.text;
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), std::string(b.element) + ": not a decimal number of 32 bits: " + b.text);
    }
  }
  // A plus sign and outer blanks are allowed here, though an object id refuses "+5". The lowest
  // 32-bit value is still in range.
  DataXmlWriter().root("REGNUM", " +16 ").root("LOCALNUMBER", "-2147483648").write(file());
  const TPatientInfo p = TPatientInfo::ReadDataXml(file());
  EXPECT_EQ(p.regNum, 16);
  EXPECT_EQ(p.localNumber, INT32_MIN);
}

// A name the patient row cannot hold whole is refused naming the element,
// before anything is stored; one that fits to the character is read.
TEST_F(MeasurementFolder, NamesBeyondThePatientRowAreRefused) {
  // Each letter takes two bytes in UTF-8, so these names tell a limit counted in characters from
  // one counted in bytes: 30 letters are 60 bytes and must still fit.
  const auto cyr = [](std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += "Ж";
    return s;
  };
  // The total is checked before the parts: 91 letters without a blank also break the surname limit
  // of 30, yet the message names 90. The last case has only 6+1+1+1+51 = 60 characters, so it is
  // the patronymic's own limit that refuses it, and dots separate the parts.
  const struct {
    std::string name;
    const char* says;
  } bad[] = {
      {std::string(1 << 20, 'x'), "OBJECT/DATA/NAME: 1048576 characters, a patient's name holds 90"},
      {cyr(91), "OBJECT/DATA/NAME: 91 characters, a patient's name holds 90"},
      {cyr(31) + " Иван Иванович", "OBJECT/DATA/NAME: the surname of 31 characters is longer than the 30"},
      {"Иванов " + cyr(31), "OBJECT/DATA/NAME: the first name of 31 characters is longer than the 30"},
      {"Иванов.И." + cyr(51), "OBJECT/DATA/NAME: the patronymic of 51 characters is longer than the 50"},
  };
  for (const auto& b : bad) {
    DataXmlWriter().patient("NAME", b.name).write(file());
    try {
      TPatientInfo::ReadDataXml(file());
      ADD_FAILURE() << b.says;
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(b.says), std::string::npos) << e.what();
    }
  }
  // The row splits at an underscore as at a blank.
  for (const std::string& fits : {cyr(30) + " " + cyr(30) + " " + cyr(28), cyr(20) + "_" + cyr(20)}) {
    // The first name is 30+1+30+1+28 = 90 characters, exactly the limit. The second is 41, which
    // would be too long for a surname if the underscore did not split it; the underscore itself
    // stays in the name.
    DataXmlWriter().patient("NAME", fits).write(file());
    EXPECT_EQ(TPatientInfo::ReadDataXml(file()).Name, fits);
  }
}

TEST_F(MeasurementFolder, TheObjectFoldersDescription) {
  const fs::path object = data / "Devices/7";
  testsupport::writeFile(object / "data.xml",
                         plat::toCp1251("<?xml version=\"1.0\" encoding=\"windows-1251\"?><D><Name>Кардиограф 1</Name>"
                                        "<ZONE>1.2</ZONE><zone>1.3</zone></D>"));
  const TObjectDescription d = ReadObjectDescription(object.string());
  EXPECT_EQ(d.Source, "Кардиограф 1");
  EXPECT_EQ(d.Domains, "1.3");
  // Devices exists but holds no description. That is an error here, unlike a missing Pacient.dta,
  // which gives defaults.
  EXPECT_THROW(ReadObjectDescription((data / "Devices").string()), plat::FileError);
}

TEST_F(MeasurementFolder, PacientDtaKeys) {
  const fs::path ini = folder / "pacient.dta";
  // No file has been written yet, so this is the default lead count.
  EXPECT_EQ(ReadPacientDta(ini.string()).leadscount, 3);
  testsupport::writeFile(ini,
                         plat::toCp1251("[POLICE]\r\nGUID={G}\r\n[Common]\r\nLeadsCount=12\r\napmflag=1\r\nbpreg=1\r\n"
                                        "regnum=9\r\nday=4\r\naddcomment=" +
                                        std::string(120, 'z') + "\r\n"));
  // The file was written as pacient.dta and is opened as Pacient.dta: the reader must find it
  // whatever the letter case, even where the file system tells the two apart.
  const TPacientDta d = ReadPacientDta((folder / "Pacient.dta").string());
  EXPECT_EQ(d.GUID, "{G}");
  EXPECT_EQ(d.leadscount, 12);
  EXPECT_EQ(d.apmflag, 1);
  EXPECT_EQ(d.bpreg, 1);
  EXPECT_EQ(d.regnum, 9);
  EXPECT_EQ(d.day, 4);
  // The comment of 120 characters is cut to 100 without an error, unlike a patient's name that is
  // too long.
  EXPECT_EQ(d.addcomment, std::string(100, 'z'));
}

// uid.dta and hol.dta: the first record; a missing or short file gives zeros.
TEST_F(MeasurementFolder, UidAndHolRecords) {
  EXPECT_EQ(ReadUidDta((folder / "uid.dta").string()).ID_ECG, 0);
  // The record is packed into 14 bytes: a 16-bit number at 0, a 32-bit id at 2 and a double at 6.
  // With the compiler's usual alignment the id would start at 4, so the reader must not rely on a
  // padded struct.
  std::string uid(14, '\0');
  const std::uint16_t inst = 3;
  const std::int32_t id = 123456;
  const double when = 45356.5;
  std::memcpy(uid.data(), &inst, 2);
  std::memcpy(uid.data() + 2, &id, 4);
  std::memcpy(uid.data() + 6, &when, 8);
  testsupport::writeFile(folder / "uid.dta", uid + "extra");
  const TECG_Unique_Descriptor d = ReadUidDta((folder / "UID.DTA").string());
  EXPECT_EQ(d.ID_Medical_Institution, 3);
  EXPECT_EQ(d.ID_ECG, 123456);
  EXPECT_EQ(d.DateTime_Of_Entry, 45356.5);
  // One byte short of the record, although the id at bytes 2 to 5 is present: a partial record
  // counts as none.
  testsupport::writeFile(folder / "uid.dta", uid.substr(0, 13));
  EXPECT_EQ(ReadUidDta((folder / "uid.dta").string()).ID_ECG, 0);

  std::string hol(1610, '\0');
  const std::uint16_t blocks = 240;
  std::memcpy(hol.data() + 4, &blocks, 2);
  testsupport::writeFile(folder / "hol.dta", hol);
  EXPECT_EQ(ReadHolDta((folder / "hol.dta").string()).j_e, 240);
  // The 100 bytes still include the 240 at offset 4, so the 0 shows that the length is checked
  // before any field is used.
  testsupport::writeFile(folder / "hol.dta", hol.substr(0, 100));
  EXPECT_EQ(ReadHolDta((folder / "hol.dta").string()).j_e, 0);
}

// The description files are read from the folder only: one that is a link
// to a file elsewhere is refused (Pacient.dta, DATA.xml) or, as a record
// file, no record (uid.dta, hol.dta: zeros).
TEST_F(MeasurementFolder, DescriptionFilesAreNeverReadThroughALink) {
  const fs::path outside = dir / "outside";
  fs::create_directories(outside);
  testsupport::writeFile(outside / "Pacient.dta", "[Common]\r\nLeadsCount=12\r\n");
  std::string uid(14, '\0');
  const std::int32_t id = 123456;
  std::memcpy(uid.data() + 2, &id, 4);
  testsupport::writeFile(outside / "uid.dta", uid);
  // The linked files hold valid content, so the failures below can come only from the links and
  // not from what is in the files.
  testsupport::DataXmlWriter().objectId("42").write(outside / "DATA.xml");
  for (const char* name : {"Pacient.dta", "uid.dta", "DATA.xml"}) {
    // create_symlink fails if the name already exists, so it is removed first; removing a name
    // that is not there is no error.
    fs::remove(folder / name);
    fs::create_symlink(outside / name, folder / name);
  }
  EXPECT_THROW(ReadPacientDta((folder / "Pacient.dta").string()), plat::FileError);
  EXPECT_EQ(ReadUidDta((folder / "uid.dta").string()).ID_ECG, 0);
  EXPECT_THROW(TDescriptionElements((folder / "DATA.xml").string()), plat::FileError);
  EXPECT_THROW(TMeasurementInfo(folder.string()), plat::FileError);
}

} // namespace
