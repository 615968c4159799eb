// The upload of new measurements on a fresh embedded database: sub-folders
// registered oldest first without analysis (no comment and no conclusion
// codes left over from an earlier analysis), the answer by local id, and
// a malformed folder name failing before anything is registered, and the
// probe list of a folder stored with its study or refused.
#include <gtest/gtest.h>

#include "core/Glob.h"
#include "core/UEDFImportHelper.h"
#include "core/unitMyException.h"
#include "platform/Cp1251.h"
#include "service/intake/Upload.h"
#include "tests/intake/Installation.h"
#include "tests/intake/ProbeList.h"
#include "tests/support/ErrorLogFolder.h"
#include "tests/support/MeasurementFolderBuilder.h"

using namespace q12;
namespace fs = std::filesystem;

namespace {

Q12_ERROR_LOG_FOLDER();

class Upload : public testsupport::Installation {
protected:
  fs::path device() const { return data / "Devices/DEV1"; }
  fs::path measurements() const { return device() / "Measurements"; }

  void SetUp() override {
    Installation::SetUp();
    fs::create_directories(measurements());
    testsupport::writeFile(device() / "Data.xml",
                           plat::toCp1251("<?xml version=\"1.0\" encoding=\"windows-1251\"?><DATA><NAME>Кардиограф "
                                          "1</NAME><ZONE>01</ZONE></DATA>"));
  }
  void folder(const std::string& timeId, int localId, bool withSignal = true) {
    const fs::path m = measurements() / timeId;
    fs::create_directories(m);
    testsupport::DataXmlWriter x;
    x.root("STROK", "12").root("FREQUENCY", "500");
    x.patient("NAME", "Сидоров Пётр Ильич").patient("BIRTHDATE", "17.06.1950").patient("GENDER", "М");
    if (localId) x.patient("LOCALID", std::to_string(localId));
    x.write(m / "DATA.xml");
    if (!withSignal) return;
    TEDFImportHelper real;
    real.readEDF(testsupport::sharedFile("edf/ptb_s0010_500hz_10s.edf").string());
    const TQ12ECGObj* ecg = real.getQ12ECG();
    std::vector<testsupport::BinChannel> channels;
    for (int c = 1; c <= 12; ++c) channels.push_back({std::to_string(c), 100, 0, true});
    testsupport::writeFile(m / "Data.bin",
                           testsupport::DataBinWriter(channels).frames(
                               5000, [&](std::size_t c, long k) { return ecg->GetECG(static_cast<int>(c) + 1, k); }));
  }
  std::string element(const std::string& xml, const std::string& name) {
    const std::size_t a = xml.find("<" + name + ">");
    if (a == std::string::npos) return "?";
    return xml.substr(a + name.size() + 2, xml.find("</" + name + ">", a) - a - name.size() - 2);
  }
};

TEST_F(Upload, FoldersAreRegisteredOldestFirstWithoutLeftoverResults) {
  Q12_REQUIRE_SHARED_DATA();
  EXPECT_EQ(q12::Upload(base(), measurements().string()), "");  // no sub-folders
  EXPECT_NE(testsupport::readFile(program / "Operations.log").find("upload, result empty"), std::string::npos);

  folder("150321093000", 12);
  folder("010121120000", 0);
  folder("020121120000", 5, false);  // no signal: skipped
  // What an earlier analysis of the process left behind must not be stored.
  zu.zakl[1].v = 33;
  zu.zakl[2].v = 44;
  ish.Q.set("заключение другого исследования");
  const std::string answer = q12::Upload(base(), measurements().string() + "/");
  ASSERT_NE(answer.find("encoding=\"utf-8\""), std::string::npos) << answer;
  const auto studies = testsupport::rows(db(), "select id, inputdatetime, z1, z2, comment from study order by id");
  ASSERT_EQ(studies.size(), 2u);
  EXPECT_EQ(Base::TimeID(studies[0].asDays(1)), "010121120000");  // January first
  EXPECT_EQ(Base::TimeID(studies[1].asDays(1)), "150321093000");
  for (const auto& s : studies) {
    EXPECT_EQ(s.asInt("z1"), 0);
    EXPECT_EQ(s.asInt("z2"), 0);
    EXPECT_EQ(s.asText("comment"), "");
  }
  EXPECT_EQ(element(answer, "ID12"), studies[1].asText(0));
  EXPECT_EQ(element(answer, "AREA12"), "Кардиограф 1");
  EXPECT_EQ(element(answer, "EXAMNUMBER12"), "2");
  EXPECT_EQ(element(answer, "PATIENTID12"), testsupport::rows(db(), "select pacient_id from study")[0].asText(0));
  EXPECT_EQ(answer.find("ID5"), std::string::npos);
  EXPECT_EQ(Base::StIDList.size(), 2u);
  EXPECT_EQ(testsupport::intOf(testsupport::scalar(db(), "select count(*) from ecg")), 2);
}

TEST_F(Upload, AMalformedFolderNameFailsBeforeAnyRegistration) {
  Q12_REQUIRE_SHARED_DATA();
  folder("010121120000", 1);
  fs::create_directories(measurements() / "notes");
  EXPECT_THROW(q12::Upload(base(), measurements().string()), TMyException);
  EXPECT_EQ(testsupport::intOf(testsupport::scalar(db(), "select count(*) from study")), 0);
  const struct {
    const char* name;
    bool valid;
  } names[] = {{"050324090703", true}, {" 050324090703 ", true}, {"310224090703", false}, {"0503240907", false}};
  for (const auto& n : names) {
    if (n.valid) EXPECT_NO_THROW(GetDateTime(n.name)) << n.name;
    else EXPECT_THROW(GetDateTime(n.name), TMyException) << n.name;
  }
}

// The probe list of an uploaded folder is stored with the folder's study; a
// folder without Data.bin registers nothing and stores none. A list that
// is refused stops the upload at its folder, whose study stays with its
// ECG row and no probe row.
TEST_F(Upload, TheProbeListOfAFolderIsStoredWithItsStudyOrRefused) {
  Q12_REQUIRE_SHARED_DATA();
  const auto probeRows = [&](const std::string& timeId) {
    return testsupport::intOf(testsupport::scalar(
        db(),
        "select count(*) from ecg e join study s on s.id = e.study_id where e.\"TYPE\" in (2, 4) and "
        "s.inputdatetime = '" +
            plat::formatDateTime("yyyy-mm-dd hh:nn:ss", GetDateTime(timeId)) + "'"));
  };
  folder("010121120000", 1);
  folder("020121120000", 2, false);
  for (const char* t : {"010121120000", "020121120000"})
    testsupport::writeFile(measurements() / t / "Probes.xml", intaketest::probeList({{0, 3}, {1, 12}}));
  q12::Upload(base(), measurements().string());
  EXPECT_EQ(probeRows("010121120000"), 2);
  EXPECT_EQ(testsupport::intOf(testsupport::scalar(db(), "select count(*) from study")), 1);

  folder("030121120000", 3);
  testsupport::writeFile(measurements() / "030121120000/Probes.xml", intaketest::probeList({{0, 13}}));
  try {
    q12::Upload(base(), measurements().string());
    ADD_FAILURE() << "no failure";
  } catch (const TMyException& e) {
    EXPECT_NE(std::string(e.what()).find("13 channels"), std::string::npos) << e.what();
  }
  EXPECT_EQ(probeRows("010121120000"), 2);  // not imported twice
  EXPECT_EQ(probeRows("030121120000"), 0);
  const std::int64_t refused =
      testsupport::intOf(testsupport::scalar(db(), "select id from study where inputdatetime = '2021-01-03 12:00:00'"));
  EXPECT_EQ(testsupport::intOf(
                testsupport::scalar(db(), "select count(*) from ecg where study_id = " + std::to_string(refused))),
            1);
}

} // namespace
