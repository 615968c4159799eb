// The catalogue import on a fresh embedded database with the real engine: a
// catalogue of patient folders whose studies each go to their own patient
// (found by name, sex and birth date compared as values, else created), are
// analysed and answered by local id; descriptions that lack a required key
// fail instead of taking the previous item's value; the probe list of a
// study is stored with it, or refused with the study stored.
#include <gtest/gtest.h>

#include "core/Glob.h"
#include "core/UEDFImportHelper.h"
#include "core/unitMyException.h"
#include "platform/Cp1251.h"
#include "service/backend/Base.h"
#include "service/intake/Upload.h"
#include "tests/intake/Installation.h"
#include "tests/intake/ProbeList.h"
#include "tests/support/ErrorLogFolder.h"
#include "tests/support/MeasurementFolderBuilder.h"

using namespace q12;
namespace fs = std::filesystem;

namespace {

Q12_ERROR_LOG_FOLDER();

class CatalogueImport : public testsupport::Installation {
protected:
  fs::path catalogue;
  std::string signal;  // DATA.bin: 10 s of PTB s0010 at 500 Hz, 12 channels

  void SetUp() override {
    Installation::SetUp();
    catalogue = data / "import/cat";
    fs::create_directories(catalogue);
    testsupport::writeFile(
        data / "import/Data.xml",
        "<?xml version=\"1.0\" encoding=\"utf-8\"?><ROOT><NAME>Cardio-1</NAME><ZONE>01</ZONE></ROOT>");
    TEDFImportHelper edf;
    edf.readEDF(testsupport::sharedFile("edf/ptb_s0010_500hz_10s.edf").string());
    const TQ12ECGObj* e = edf.getQ12ECG();
    signal = testsupport::DataBinWriter(
                 testsupport::binChannels({"I", "II", "III", "aVR", "aVL", "aVF", "V1", "V2", "V3", "V4", "V5", "V6"}))
                 .frames(5000, [e](std::size_t c, long k) {
                   return static_cast<std::int16_t>(e->GetECG(static_cast<int>(c) + 1, k) -
                                                    e->GetECG(static_cast<int>(c) + 1, 1));
                 });
  }
  void patientFolder(const std::string& folder, const std::string& keys) {
    fs::create_directories(catalogue / folder / "Measurements");
    testsupport::writeFile(catalogue / folder / "DATA.xml",
                           "<?xml version=\"1.0\" encoding=\"utf-8\"?><P>" + keys + "</P>");
  }
  fs::path measurement(const std::string& folder, const std::string& timeId, const std::string& keys) {
    const fs::path m = catalogue / folder / "Measurements" / timeId;
    fs::create_directories(m);
    testsupport::writeFile(m / "DATA.xml", "<?xml version=\"1.0\" encoding=\"utf-8\"?><S>" + keys + "</S>");
    testsupport::writeFile(m / "DATA.bin", signal);
    return m;
  }
  static std::string person(const std::string& name, const std::string& birth, const std::string& gender) {
    return "<NAME>" + name + "</NAME><BIRTHDATE>" + birth + "</BIRTHDATE><GENDER>" + gender + "</GENDER>";
  }
  static std::string ecg(const std::string& more = "") {
    return "<ECGTYPE>0</ECGTYPE><STROK>12</STROK><LENGHTECGSEC>10</LENGHTECGSEC><FREQUENCY>500</FREQUENCY>" + more;
  }
  std::int64_t patientOf(std::int32_t study) {
    return testsupport::intOf(
        testsupport::scalar(db(), "select pacient_id from study where id=" + std::to_string(study)));
  }
};

TEST_F(CatalogueImport, EachStudyGoesToItsOwnPatient) {
  Q12_REQUIRE_SHARED_DATA();
  const std::int64_t known = testsupport::intOf(testsupport::scalar(
      db(),
      "insert into pacient (fam, name, pname, birth_date, gender) values ('ПЕТРОВА', 'АННА', '', '1960-04-03', 0) "
      "returning id"));
  patientFolder("p1", person("Иванов Иван Иванович", "01.02.1950", "М"));
  const fs::path m1 = measurement("p1", "050324090703", ecg("<LOCALID>7</LOCALID><STUDYGUID>G-7</STUDYGUID>"));
  testsupport::writeFile(m1 / "report.pdf", "%PDF-1.4 a");
  testsupport::writeFile(m1 / "values.JSON", "{}");
  patientFolder("p2", person("Петрова Анна", "03.04.1960", "Ж"));
  measurement("p2", "060324100000", ecg("<LOCALID>8</LOCALID>"));
  measurement("p2", "070324100000", ecg());
  // "%" in a name is a character: this patient is nobody else.
  patientFolder("p3", person("П% Анна", "03.04.1960", "Ж"));
  measurement("p3", "080324100000", ecg("<LOCALID>9</LOCALID>"));

  const std::string answer = AddKatalog(base(), catalogue.string());
  const auto text = [&](const std::string& element) {
    const std::size_t a = answer.find("<" + element + ">");
    if (a == std::string::npos) return std::string("?");
    const std::size_t b = answer.find("</" + element + ">", a);
    return answer.substr(a + element.size() + 2, b - a - element.size() - 2);
  };
  ASSERT_NE(answer.find("encoding=\"utf-8\""), std::string::npos) << answer;
  const std::int32_t s7 = std::stoi(text("ID7")), s8 = std::stoi(text("ID8")), s9 = std::stoi(text("ID9"));
  EXPECT_EQ(text("AREA7"), "Cardio-1");
  EXPECT_EQ(std::to_string(patientOf(s8)), text("PATIENTID8"));
  EXPECT_EQ(patientOf(s8), known);
  EXPECT_NE(patientOf(s9), known);
  EXPECT_NE(patientOf(s7), known);
  EXPECT_EQ(text("EXAMNUMBER8"), "1");
  const auto rows = testsupport::rows(db(),
                                      "select p.fam, p.gender, count(*) from study s join pacient p on "
                                      "s.pacient_id=p.id group by p.fam, p.gender order by p.fam");
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].asText(0), "ИВАНОВ");
  EXPECT_EQ(rows[0].asInt(1), 1);
  EXPECT_EQ(rows[1].asText(0), "П%");
  EXPECT_EQ(rows[2].asText(0), "ПЕТРОВА");
  EXPECT_EQ(rows[2].asInt(2), 2);
  // Each study was analysed and keeps its result; the files went to the data tree.
  for (const std::int32_t s : {s7, s8, s9}) {
    Tpar t{};
    plat::readImage(testsupport::rows(db(), "select tpr from study where id=" + std::to_string(s))[0].asBytes(0), t);
    EXPECT_GT(t.Tc[0][TcChSS], 55.0f) << s;
    EXPECT_LT(t.Tc[0][TcChSS], 95.0f) << s;
  }
  EXPECT_EQ(
      std::get<std::string>(testsupport::scalar(db(), "select studyguid from study where id=" + std::to_string(s7))),
      "G-7");
  const fs::path copied = data / "Objects" / std::to_string(patientOf(s7)) / "Measurements/050324090703";
  EXPECT_TRUE(fs::exists(copied / "report.pdf"));
  EXPECT_TRUE(fs::exists(copied / "values.JSON"));
}

TEST_F(CatalogueImport, MissingKeysFailInsteadOfCarryingOver) {
  Q12_REQUIRE_SHARED_DATA();
  EXPECT_EQ(AddKatalog(base(), catalogue.string()), "");  // no patient folders
  patientFolder("a1", person("Орлов Олег", "01.01.1970", "М"));
  measurement("a1", "010124100000", ecg());
  // The second patient names no birth date: it must not take the first one's.
  patientFolder("a2", "<NAME>Белов Борис</NAME><GENDER>М</GENDER>");
  measurement("a2", "020124100000", ecg());
  EXPECT_THROW(AddKatalog(base(), catalogue.string()), TMyException);
  EXPECT_EQ(testsupport::intOf(testsupport::scalar(db(), "select count(*) from pacient where fam='БЕЛОВ'")), 0);

  // A study description without its length fails too.
  fs::remove_all(catalogue / "a2");
  fs::remove_all(catalogue / "a1");
  patientFolder("b1", person("Серов Сергей", "01.01.1971", "М"));
  measurement("b1", "030124100000", "<ECGTYPE>0</ECGTYPE><STROK>12</STROK>");
  try {
    AddKatalog(base(), catalogue.string());
    ADD_FAILURE() << "no failure";
  } catch (const TMyException& e) {
    EXPECT_NE(std::string(e.what()).find("LENGHTECGSEC"), std::string::npos) << e.what();
  }
  // A catalogue without the device description fails before anything is stored.
  fs::remove(data / "import/Data.xml");
  EXPECT_THROW(AddKatalog(base(), catalogue.string()), std::exception);
}

// The integers of a study description are decimal: a hex form fails the
// import naming its key, nothing of the study stored; blanks around a
// number are read.
TEST_F(CatalogueImport, NumbersThatAreNotDecimalAreRefused) {
  Q12_REQUIRE_SHARED_DATA();
  const struct {
    const char* key;
    std::string keys;
  } cases[] = {
      {"LENGHTECGSEC", "<ECGTYPE>0</ECGTYPE><STROK>12</STROK><LENGHTECGSEC>0xA</LENGHTECGSEC>"},
      {"ECGTYPE", "<ECGTYPE>$0</ECGTYPE><STROK>12</STROK><LENGHTECGSEC>10</LENGHTECGSEC>"},
      {"LOCALID", ecg("<LOCALID>0x7</LOCALID>")},
      {"ELOSDIRECT", ecg("<DOCTORVALUES><ELOSDIRECT>$1</ELOSDIRECT></DOCTORVALUES>")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    fs::remove_all(catalogue / "h1");
    patientFolder("h1", person("Орлов Олег", "01.01.1970", "М"));
    measurement("h1", "010124100000", c.keys);
    try {
      AddKatalog(base(), catalogue.string());
      ADD_FAILURE() << "no failure";
    } catch (const TMyException& e) {
      EXPECT_NE(std::string(e.what()).find(std::string(c.key) + ": '"), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find("is not a valid integer value"), std::string::npos) << e.what();
    }
    EXPECT_EQ(testsupport::intOf(testsupport::scalar(db(), "select count(*) from study")), 0);
  }
  fs::remove_all(catalogue / "h1");
  patientFolder("h1", person("Орлов Олег", "01.01.1970", "М"));
  measurement("h1", "010124100000", ecg("<LOCALID> 7 </LOCALID>"));
  EXPECT_NE(AddKatalog(base(), catalogue.string()).find("<ID7>"), std::string::npos);
}

// The probe list of an imported study is stored with it; a list that is
// refused ends the import at its study, which stays analysed with its ECG
// row and no probe row.
TEST_F(CatalogueImport, TheProbeListOfAStudyIsStoredWithItOrRefused) {
  Q12_REQUIRE_SHARED_DATA();
  const auto probeRows = [&] {
    return testsupport::intOf(testsupport::scalar(db(), "select count(*) from ecg where \"TYPE\" in (2, 4)"));
  };
  patientFolder("p1", person("Иванов Иван Иванович", "01.02.1950", "М"));
  const fs::path m = measurement("p1", "050324090703", ecg());
  testsupport::writeFile(m / "Probes.xml", intaketest::probeList({{0, 3}, {1, 12}}));
  AddKatalog(base(), catalogue.string());
  EXPECT_EQ(probeRows(), 2);

  fs::remove_all(catalogue / "p1");
  patientFolder("p2", person("Петрова Анна", "03.04.1960", "Ж"));
  const fs::path refused = measurement("p2", "060324100000", ecg());
  testsupport::writeFile(refused / "Probes.xml", intaketest::probeList({{0, 13}}));
  try {
    AddKatalog(base(), catalogue.string());
    ADD_FAILURE() << "no failure";
  } catch (const TMyException& e) {
    EXPECT_NE(std::string(e.what()).find("13 channels"), std::string::npos) << e.what();
  }
  EXPECT_EQ(probeRows(), 2);
  const auto study = testsupport::rows(db(),
                                       "select s.id, s.tpr from study s join pacient p on p.id = s.pacient_id "
                                       "where p.fam = 'ПЕТРОВА'");
  ASSERT_EQ(study.size(), 1u);
  Tpar t{};
  plat::readImage(study[0].asBytes(1), t);
  EXPECT_GT(t.Tc[0][TcChSS], 55.0f);
  EXPECT_EQ(
      testsupport::intOf(testsupport::scalar(db(), "select count(*) from ecg where study_id = " + study[0].asText(0))),
      1);
}

} // namespace
