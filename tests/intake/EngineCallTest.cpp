// The engine call on a study stored in a fresh embedded database: the real
// engine library loaded beside the program and called through its export,
// its result read back; the failures of a missing library, of a library
// without the export and of a library that writes no result (an earlier
// result.json must never be taken for the answer).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/Glob.h"
#include "core/Glob_ra.h"
#include "core/UEDFImportHelper.h"
#include "core/unitMyException.h"
#include "platform/DateTime.h"
#include "service/record/PacientInfo.h"
#include "tests/intake/Installation.h"
#include "tests/support/ErrorLogFolder.h"
#include "tests/support/StudyRows.h"

using namespace q12;

namespace {

Q12_ERROR_LOG_FOLDER();

class EngineCall : public testsupport::Installation {
protected:
  // A study of one patient with the first 10 s of PTB s0010 as its main ECG
  // (type: the ECG row's type code), or another shared recording.
  std::int32_t storeStudy(int type = MAIN_ECG, const char* file = "edf/ptb_s0010_500hz_10s.edf") {
    const std::int32_t study = storePatientStudy();
    real.readEDF(testsupport::sharedFile(file).string());
    const TQ12ECGObj* ptb = real.getQ12ECG();
    testsupport::EcgRow row;
    row.type = type;
    row.frequency = ptb->Frequency();
    row.seconds = ptb->LenghtECGSec();
    row.sample = [ptb](int c, long k) { return static_cast<std::int16_t>(ptb->GetECG(c, k) - ptb->GetECG(c, 1)); };
    testsupport::addEcg(db(), study, row);
    return study;
  }
  void writeStaleResult() {
    testsupport::writeFile(program / "result.json", R"({"parametersTable":{"Tc_0_31":"55"}})");
  }
  TEDFImportHelper real;
};

TEST_F(EngineCall, TheRealEngineAnalysesTheStudyAndItsResultIsRead) {
  Q12_REQUIRE_SHARED_DATA();
  const std::int32_t study = storeStudy();
  Base::StudyList = {study + 100, study + 200, study};
  writeStaleResult();
  tpr.Tc[0][TcChSS] = -1;
  ProcessingJSON(base(), study).result.has_value();
  EXPECT_EQ(Base::StudyList, std::vector<std::int32_t>{study});
  const std::string written = testsupport::readFile(program / "result.json");
  ASSERT_EQ(written.rfind("ERROR", 0), std::string::npos) << written;
  const auto doc = nlohmann::json::parse(written);
  const float rate = doc["parametersTable"]["Tc_0_31"].get<float>();
  EXPECT_EQ(tpr.Tc[0][TcChSS], rate);
  // PTB s0010 beats at about 70 per minute over these 10 s.
  EXPECT_GT(rate, 55.0f);
  EXPECT_LT(rate, 95.0f);
  EXPECT_GT(Cikl[1], 8);
  EXPECT_FALSE(base().Analysis().DMain.empty());
  // Analysed whole: the operation log says nothing of a span.
  const std::filesystem::path log = program / "Operations.log";
  if (std::filesystem::exists(log)) {
    EXPECT_EQ(testsupport::readFile(log).find("the engine analyses the first"), std::string::npos);
  }
}

// A study whose recording is longer than the engine keeps (38 s at 1,000
// per second: its first 30 s) is analysed over its start, and the operation
// log says so.
TEST_F(EngineCall, ARecordingAnalysedOverItsStartIsLogged) {
  Q12_REQUIRE_SHARED_DATA();
  const std::int32_t study = storeStudy(MAIN_ECG, "edf/ptb_s0010_1000hz_38s.edf");
  ASSERT_TRUE(ProcessingJSON(base(), study).result.has_value());
  const std::string log = testsupport::readFile(program / "Operations.log");
  EXPECT_NE(log.find("ProcessingJSON, study " + std::to_string(study) +
                     ": the engine analyses the first 30.0 s of the 38.0 s recorded"),
            std::string::npos)
      << log;
  EXPECT_GT(Cikl[1], 30);  // the beats of the 30 s analysed
}

TEST_F(EngineCall, FailuresNameTheirStepAndNoEarlierResultIsTaken) {
  Q12_REQUIRE_SHARED_DATA();
  const struct {
    const char* what;
    std::filesystem::path library;
    const char* message;
  } cases[] = {
      {"no library beside the program", "", "cannot be loaded"},
      {"a library without the export", standIn("NoExport"), "has no export ProcessListECGMS"},
      {"an engine that writes no result", standIn("SilentEngine"), "wrote no result"},
  };
  const std::int32_t study = storeStudy();
  int n = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A library stays loaded under its path: each case has a program folder of its own.
    moveProgram(std::to_string(++n));
    useEngine(c.library);
    writeStaleResult();
    tpr.Tc[0][TcChSS] = -1;
    try {
      ProcessingJSON(base(), study).result.has_value();
      ADD_FAILURE() << "no failure";
    } catch (const TMyException& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
    EXPECT_EQ(tpr.Tc[0][TcChSS], -1.0f);
  }
}

} // namespace
