// Long-term recordings through the request protocol, as a recorder's client
// sends them: a fragment folder put into the patient's Measurements folder
// is appended and its recording registered; a portion sent again is stored
// once.
#include <gtest/gtest.h>

#include "platform/FileIO.h"
#include "service/frontend/RequestDispatcher.h"
#include "service/holter/HolterData.h"
#include "tests/backend/Seed.h"
#include "tests/frontend/Requests.h"

namespace {

using namespace frontendtest;
namespace fs = std::filesystem;

class HolterRequests : public backendtest::Seeded {
protected:
  std::int32_t patientId = 0;
  fs::path measurements, main;
  void SetUp() override {
    Seeded::SetUp();
    patientId = patient("СИДОРОВА", "АННА", "ПЕТРОВНА", {1990, 2, 3}, 0);
    measurements = root / "DATA/Objects" / std::to_string(patientId) / "Measurements";
    main = measurements / "050324070809";
  }
  // The portion <TimeID>.<n> of a four-channel recorder (format 8) in the
  // patient's Measurements folder: `packets` packets of 504 bytes.
  fs::path portion(int n, int packets) {
    const fs::path f = measurements / ("050324070809." + std::to_string(n));
    fs::create_directories(f);
    testsupport::writeFile(f / "Data.xml",
                           "<?xml version=\"1.0\" encoding=\"utf-8\"?><ROOT><TYPE>1</TYPE><FORMAT>8</FORMAT>"
                           "<PORTIONNUMBER>" +
                               std::to_string(n) + "</PORTIONNUMBER><OBJECT><ID>" + std::to_string(patientId) +
                               "</ID><DATA><NAME>Сидорова Анна Петровна</NAME><GENDER>Ж</GENDER>"
                               "<BIRTHDATE>03.02.1990</BIRTHDATE></DATA></OBJECT></ROOT>");
    std::string bin;
    for (int p = 0; p < packets; ++p)
      for (int k = 0; k < 504; ++k) bin.push_back(static_cast<char>((p * 504 + k + n) % 251));
    testsupport::writeFile(f / "Data.bin", bin);
    return f;
  }
  std::string send(const fs::path& f) {
    return q12::ProcessRequest("{\"Type\": \"ProcessMeasurementFragmentFolder\", \"MeasurementFragmentFolder\": \"" +
                               b64(f.string()) + "\"}");
  }
  // The study id of a fragment-folder reply; -1 for a failure.
  static std::int64_t studyOf(const std::string& reply) {
    const auto j = plat::parseJson(reply);
    return j.contains("Result") ? std::stoll(j["Result"].get<std::string>()) : -1;
  }
  std::int32_t numJ() { return q12::holter::readRecord<q12::holter::TDataInfo>(main / "dataInfo.dta").numJ; }
  std::string carried() { return testsupport::readFile(main / "tmhnhvost.dta"); }
  std::int64_t studies() { return testsupport::intOf(testsupport::scalar(db(), "select count(*) from study")); }
};

} // namespace

// The normal layout: the portions lie in the patient's own Measurements
// folder, which no description file of the patient accompanies.
TEST_F(HolterRequests, FragmentFolderOfThePatientsMeasurementsIsAppendedAndRegistered) {
  const std::string reply = send(portion(1, 10));
  const std::int64_t study = studyOf(reply);
  ASSERT_GT(study, 0) << failureText(reply);
  const plat::db::Row row =
      testsupport::rows(db(), "select pacient_id, refer, holtertype from study where id=:id", {{"id", study}})[0];
  EXPECT_EQ(row.asInt(0), patientId);
  EXPECT_EQ(row.asText(1), "050324070809");
  EXPECT_EQ(row.asInt(2), 1);
  EXPECT_EQ(numJ(), 1 + 3 * 420);
  const std::string answer = unb64(plat::parseJson(reply)["ProcessResult"].get<std::string>());
  EXPECT_NE(answer.find("<NextPortionInterval>3</NextPortionInterval>"), std::string::npos) << answer;

  // The next portion goes on with the same study.
  EXPECT_EQ(studyOf(send(portion(2, 10))), study);
  EXPECT_EQ(numJ(), 1 + 3 * 840);
  EXPECT_EQ(studies(), 1);
}

// A portion whose registration failed after it was appended, sent again,
// is not appended a second time: the retry registers the recording and
// answers as the first answer would have.
TEST_F(HolterRequests, PortionSentAgainIsStoredOnce) {
  const std::int64_t study = studyOf(send(portion(1, 10)));
  ASSERT_GT(study, 0);
  // A sub-folder of the measurement folder fails the registration's copy
  // after the second portion was appended.
  fs::create_directories(main / "blocked");
  const fs::path f = portion(2, 10);
  const std::string failed = send(f);
  ASSERT_EQ(studyOf(failed), -1) << failed;
  EXPECT_NE(failureText(failed).find("a folder cannot be copied as a file"), std::string::npos) << failureText(failed);
  const std::int32_t stored = numJ();
  const std::string held = carried();
  EXPECT_EQ(stored, 1 + 3 * 840);

  fs::remove(main / "blocked");
  EXPECT_EQ(studyOf(send(f)), study);
  EXPECT_EQ(numJ(), stored);
  EXPECT_EQ(carried(), held);
  // Sent once more after its success: still stored once.
  EXPECT_EQ(studyOf(send(f)), study);
  EXPECT_EQ(numJ(), stored);
  EXPECT_EQ(studies(), 1);

  // A portion of the same number with other packets is a new one.
  EXPECT_EQ(studyOf(send(portion(2, 5))), study);
  EXPECT_EQ(numJ(), stored + 3 * 210);
}

// A fragment folder whose registration stores nothing answers 0: not the
// study an earlier request registered. Here a second recording's folder
// already holds a description of an ECG at rest without a signal file, so
// its registration writes Text.err and stores no study.
TEST_F(HolterRequests, FragmentFolderRegisteringNothingAnswersNoStudy) {
  const std::int64_t earlier = studyOf(send(portion(1, 10)));
  ASSERT_GT(earlier, 0);

  const fs::path other = measurements / "050324080910";
  fs::create_directories(other);
  testsupport::writeFile(other / "Data.xml",
                         "<?xml version=\"1.0\" encoding=\"utf-8\"?><ROOT><TYPE>0</TYPE><OBJECT><ID>" +
                             std::to_string(patientId) +
                             "</ID><DATA><NAME>Сидорова Анна Петровна</NAME><GENDER>Ж</GENDER>"
                             "<BIRTHDATE>03.02.1990</BIRTHDATE></DATA></OBJECT></ROOT>");
  const fs::path f = measurements / "050324080910.1";
  fs::create_directories(f);
  fs::copy_file(measurements / "050324070809.1" / "Data.xml", f / "Data.xml");
  fs::copy_file(measurements / "050324070809.1" / "Data.bin", f / "Data.bin");
  const std::string reply = send(f);
  ASSERT_NE(studyOf(reply), -1) << failureText(reply);
  EXPECT_TRUE(fs::exists(other / "Text.err"));
  EXPECT_EQ(studyOf(reply), 0) << reply;
  EXPECT_EQ(studies(), 1);
}
