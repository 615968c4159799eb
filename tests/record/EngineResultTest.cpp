// The reader of result.json on documents that the engine library itself
// writes: the library is loaded with dlopen and called through its export
// ProcessListECGMS with requests of the shared real recordings, as the
// server calls it, and the analysis object reads the result.json it leaves.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "core/Glob.h"
#include "core/Glob_ra.h"
#include "platform/FloatText.h"
#include "service/backend/Base.h"
#include "service/record/VelunarECG_DB.h"
#include "tests/support/EngineLibrary.h"
#include "tests/support/TestSupport.h"
#include "tools/support/EngineRequests.h"
#include "tools/support/RefTables.h"

using namespace q12;
using ojson = nlohmann::ordered_json;

namespace {

const testsupport::EngineLibrary& engine() { return testsupport::engineLibrary(); }

std::string recording(const std::string& name) { return testsupport::readFile(testsupport::sharedFile("edf/" + name)); }

std::vector<std::string> values(const std::string& text, const char* delimiter) {
  return SplitStringIntoArray(text, delimiter);
}

// The reader's results are partly in vyru and partly in process-wide globals (tpr, zu, X6, RR,
// Cikl, Base). SetUp therefore dirties some of them, analyse() runs the engine and the reader, and
// expectReadAsWritten() compares both places with a second parse of the same text.
class EngineResult : public ::testing::Test {
protected:
  testsupport::TempDir dir;
  TVelunarECG_DB vyru;

  void SetUp() override {
    ASSERT_TRUE(engine().loaded()) << dlerror();
    // The request names just the temporary folder, so the tables go into its "us" subfolder before
    // any run.
    reftables::writeTables(reftables::madeUpTables(), dir / "us");
    Base::FBase = std::make_unique<TFBase>();
    // -1 stands for "no base ECG" here; the tests expect it back when the reader has chosen none.
    Base::FBase->SetBaseECGID(-1);
    // What an earlier analysis of another patient left behind.
    tpr.Tc[3][TcR] = 5.5f;
    tpr.Tp[1][TpP] = 3;
    zu.zakl[4] = 17;
    Base::EKCodes = "earlier";
  }
  // These are globals that outlive the fixture, and a study list left here would reach the next
  // test.
  void TearDown() override {
    Base::FBase.reset();
    Base::StudyList.clear();
    Base::EKCodes.clear();
  }

  // Runs the engine on the items and reads its result.json; returns the
  // document as parsed independently.
  ojson analyse(const std::vector<std::string>& items) {
    // EXPECT, not ASSERT: gtest's ASSERT macros return without a value and do not compile in a
    // function that returns one.
    EXPECT_EQ(engine().run(enginetest::listRequest(items, dir.path().string())), 0);
    const std::string text = testsupport::readFile(dir / "result.json");
    vyru.LoadDecisionFromJSON(std::vector<std::uint8_t>(text.begin(), text.end()));
    // parse() throws on text that is not JSON, so this helper suits successful requests; the
    // failure test calls the engine itself.
    return ojson::parse(text);
  }

  // The reader's state against the document.
  void expectReadAsWritten(const ojson& d) {
    EXPECT_EQ(tpr.Tc[3][TcR], 0.f);  // nothing of the earlier analysis
    EXPECT_EQ(tpr.Tp[1][TpP], 0);
    const ojson& table = d["parametersTable"];
    // Each key is paired with the column of tpr.Tc that receives it. The document holds one text
    // per key, with twelve values split by semicolons.
    const std::vector<std::pair<const char*, long>> lists = {
        {"pPlus", 1},    {"pMinus", 2}, {"Q", 4},   {"durationQ", 26}, {"rHeigth", 5},
        {"r2Heigth", 6}, {"s", 10},     {"st", 12}, {"tPlus", 13},     {"tMinus", 14}};
    for (const auto& [name, column] : lists) {
      const auto v = values(table[name].get<std::string>(), ";");
      ASSERT_EQ(v.size(), 12u) << name;
      // Q durations come in milliseconds and are kept in seconds.
      const double scale = column == 26 ? 1000 : 1;
      // Leads count from 1 and the split list from 0, so lead 1 is compared with v[0]. For column
      // 26 a stored 0.08 becomes 80 before the comparison.
      for (long lead = 1; lead <= 12; ++lead)
        EXPECT_NEAR(tpr.Tc[lead][column] * scale, std::stod(v[static_cast<std::size_t>(lead - 1)]), 0.005) << name;
    }
    // Row 0 holds values that belong to no single lead. The document's double is narrowed to float
    // first, since a value such as 0.1 differs between the two types.
    for (const long column : {16L, 24L, 25L, 28L, 29L, 31L, 32L, 33L, 37L, 38L, 39L, 46L})
      EXPECT_EQ(tpr.Tc[0][column], static_cast<float>(table["Tc_0_" + std::to_string(column)].get<double>()));
    EXPECT_EQ(tpr.Tp0[Tp0Eos], table["Tp0_2"].get<int>());
    EXPECT_EQ(tpr.Tp0[Tp0Ritm], table["Tp0_6"].get<int>());

    const auto codes = values(d["abnormalityCodes"].get<std::string>(), ",");
    // Slots past the end of the list must be zero: with three codes, zakl[4] to zakl[10] are 0,
    // which also catches the 17 planted by SetUp.
    for (long k = 1; k <= 10; ++k)
      EXPECT_EQ(zu.zakl[k],
                k <= static_cast<long>(codes.size()) ? std::stoi(codes[static_cast<std::size_t>(k - 1)]) : 0);
    EXPECT_EQ(zu.cito, std::stoi(d["decision"]["deliveryRec"]["code"].get<std::string>()));
    // The key is optional. Without it the text must become empty instead of keeping "earlier".
    EXPECT_EQ(Base::EKCodes, d.contains("EKCodes") ? d["EKCodes"].get<std::string>() : "");

    const auto rr = values(d["rrIntervals"].get<std::string>(), ",");
    EXPECT_EQ(Cikl[1], static_cast<int>(rr.size()));
    // X6[1] holds rising beat positions and RR[1] the distances between neighbours. One step of RR
    // is 4 units of the document, so a rounded value may be off by 2: 810 is 202.5 steps, stored
    // as 202 (808) or 203 (812).
    for (long k = 2; k <= static_cast<long>(rr.size()); ++k) {
      EXPECT_GT(X6[1][k], X6[1][k - 1]);
      EXPECT_EQ(X6[1][k] - X6[1][k - 1], RR[1][k - 1]);
      EXPECT_NEAR(RR[1][k - 1] * 4, std::stoi(rr[static_cast<std::size_t>(k - 1)]), 2);
    }
    // The entry after the last beat must be zero, so no position of a longer earlier recording
    // stays behind it.
    EXPECT_EQ(X6[1][static_cast<long>(rr.size()) + 1], 0);

    // Counts the non-blank texts under keys that begin with "abnormality" in both blocks; each
    // must have produced one line of style 1 in DMain. Blank entries produce none.
    std::size_t findings = 0;
    for (const char* block : {"abnormalities", "exludedAbnormalities"})
      for (const auto& [key, value] : d["decision"][block].items())
        if (key.rfind("abnormality", 0) == 0 && value.get<std::string>().find_first_not_of(' ') != std::string::npos)
          ++findings;
    std::size_t styled = 0;
    for (const TDecisionLine& line : vyru.DMain) styled += line.Style == 1;
    EXPECT_EQ(styled, findings);
  }
};

} // namespace

TEST_F(EngineResult, OneRecordingAlone) {
  Q12_REQUIRE_SHARED_DATA();
  // The three rounds share one fixture without a new SetUp, so the second and third also show that
  // a load replaces the results of the one before.
  for (const char* name : {"ptb_s0010_500hz_10s.edf", "ptb_s0010_1000hz_38s.edf", "mitdb100_500hz_60s_w0.edf"}) {
    SCOPED_TRACE(name);
    const ojson d = analyse({enginetest::item(recording(name))});
    ASSERT_TRUE(d.is_object());
    EXPECT_FALSE(d.contains("dynamicDecision"));
    expectReadAsWritten(d);
    EXPECT_TRUE(vyru.DDin.empty());
    EXPECT_TRUE(vyru.DBaseDin.empty());
    EXPECT_TRUE(vyru.DTakt.empty());
    EXPECT_EQ(Base::FBase->BaseECGID(), -1);
  }
}

TEST_F(EngineResult, AListOfThreeWithItsComparisons) {
  Q12_REQUIRE_SHARED_DATA();
  // The request carries the last three studies of a longer study list.
  for (int i = 1; i <= 23; ++i) Base::StudyList.push_back(500 + i);
  vyru.RequestFirstStudy = 20;
  const std::string edf = recording("ptb_s0010_500hz_10s.edf");
  const ojson d =
      analyse({enginetest::item(edf, "01.02.2024 09:00:00", 1), enginetest::item(edf, "01.03.2024 09:00:00", 2),
               enginetest::item(edf, "01.04.2024 09:00:00", 3)});
  ASSERT_TRUE(d.contains("dynamicDecision"));
  expectReadAsWritten(d);

  const ojson& previous = d["dynamicDecision"]["ecgheader"];
  ASSERT_FALSE(vyru.DDin.empty());
  EXPECT_EQ(vyru.DDin.front(),
            (TDecisionLine{"          По сравнению с ЭКГ от " + previous["date"].get<std::string>(), 3}));
  const ojson& base = d["dynamicDecisionwithBaseECG"]["ecgheader"];
  const int n1 = std::stoi(previous["num"].get<std::string>());
  const int n2 = std::stoi(base["num"].get<std::string>());
  // When the base ECG is also the previous one, the second comparison would repeat the first, so
  // its list stays empty and no base is set.
  if (n2 == n1) {
    EXPECT_TRUE(vyru.DBaseDin.empty());
    EXPECT_EQ(Base::FBase->BaseECGID(), -1);
  } else {
    // The document numbers the items from 1: number 1 leads to entry 20, study 521.
    EXPECT_EQ(Base::FBase->BaseECGID(), Base::StudyList[static_cast<std::size_t>(20 + n2 - 1)]);
    EXPECT_EQ(vyru.DBaseDin.front().Style, 3);
  }

  const ojson& comment = d["dynamicDecisionwitSeriesECG"]["recomendationComment"];
  ASSERT_FALSE(vyru.DTakt.empty());
  // A font of 10 becomes style 14, and other sizes lose 2, so 12 gives 10.
  const int font = std::stoi(comment["font"].get<std::string>());
  EXPECT_EQ(vyru.DTakt.front(), (TDecisionLine{comment["text"].get<std::string>(), font == 10 ? 14 : font - 2}));
}

TEST_F(EngineResult, AFailedRequestLeavesNothingOfTheEarlierAnalysis) {
  // An item without its recording fails the whole request: the engine
  // leaves its failure text instead of a document.
  auto broken = enginetest::itemJson("not an EDF recording");
  broken.erase("Data");
  // The engine returns 0 even for a failed request; the failure shows only in the text it leaves.
  EXPECT_EQ(engine().run(enginetest::listRequest({broken.dump()}, dir.path().string())), 0);
  const std::string text = testsupport::readFile(dir / "result.json");
  ASSERT_EQ(text.rfind("ERROR", 0), 0u) << text;
  vyru.DMain.push_back({"старое", 1});
  // The reader gets text that is not JSON. It must not throw, and it must still clear the line
  // pushed above and the values planted by SetUp.
  vyru.LoadDecisionFromJSON(std::vector<std::uint8_t>(text.begin(), text.end()));
  EXPECT_TRUE(vyru.DMain.empty());
  EXPECT_EQ(tpr.Tc[3][TcR], 0.f);
  EXPECT_EQ(zu.zakl[4], 0);
  EXPECT_EQ(Base::EKCodes, "");
}
