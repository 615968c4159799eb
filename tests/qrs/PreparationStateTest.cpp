// What the preparation leaves in the analysis state for the later stages,
// and its dump under the names of the state: the prepared signal, the
// per-beat tables and the row's cycles (CycleTime, CycleCount).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "engine/state/StateDump.h"
#include "platform/Checked.h"
#include "tests/support/TestSupport.h"
#include "tools/support/EngineRecords.h"
#include "tools/support/QrsFixtures.h"
#include "tools/support/SyntheticEcg.h"

using namespace qrstest;
using nlohmann::json;

TEST(PreparationState, TheDumpShowsThePreparedSignalThePerBeatTablesAndTheCycles) {
  testsupport::SyntheticEcgShape shape;
  shape.mainsAmplitude = 15;
  const auto e = testsupport::makeSyntheticEcg(shape);
  auto rec = testsupport::recordOf(e.channels, e.rate);
  testsupport::loadCurrent(*rec, 12);
  ASSERT_EQ(ErrorFlag, 0);
  ASSERT_EQ(Cikl[1], 12);

  testsupport::TempDir dir;
  DumpAnalysisState(dir.path(), "prepared", {"AnSignal", "PrepBufFiltered", "beats"});
  const json dump = json::parse(testsupport::readFile(dir / "prepared.json"));
  const json& t = dump.at("tables");
  for (const char* name : {"AnSignal", "PrepBufFiltered", "QrsOnset", "QrsPeak", "QrsTrough", "QrsOffset", "QrsSwing",
                           "QrsRHeight", "QrsSDepth", "QrsCycle", "QrsCount", "CycleTime", "CycleOnset", "CycleOffset",
                           "CycleCount", "GroupLeadOrder", "TPSwing", "BaselineSwing"})
    EXPECT_TRUE(t.contains(name)) << name;
  // Element j of a table is its entry low index + j.
  EXPECT_EQ(dump.at("bounds").at("CycleCount"), json::parse("[[1,3]]"));
  EXPECT_EQ(t.at("CycleCount")[0], 12);
  EXPECT_EQ(t.at("Cikl"), t.at("CycleCount"));
  EXPECT_EQ(dump.at("bounds").at("CycleTime"), json::parse("[[0,300]]"));
  for (long k = 1; k <= 12; ++k) EXPECT_EQ(t.at("CycleTime")[k], CycleTime[k]) << k;
  EXPECT_EQ(t.at("CycleTime")[13], 0);
  EXPECT_EQ(t.at("AnSignal")[2 - 1][500 - 1], static_cast<int>(AnSignal[2][500]));
  EXPECT_EQ(t.at("QrsPeak")[2 - 1][3], QrsPeak[2][3]);
}

TEST(PreparationState, APacedRecordKeepsNoTremorLevelOfTheRecordBefore) {
  // A record with tremor leaves a tremor level; a paced record after it
  // measures none and must show none.
  testsupport::SyntheticEcgShape shape;
  shape.tremorRms = 6;
  const auto tremor = testsupport::makeSyntheticEcg(shape);
  auto first = testsupport::recordOf(tremor.channels, tremor.rate);
  testsupport::loadCurrent(*first, 12);
  ASSERT_EQ(ErrorFlag, 0);
  long levels = 0;
  for (int L = 1; L <= 12; ++L) levels += BaselineSwing[L];
  ASSERT_GT(levels, 0);

  shape.pacingAmplitude = 300;
  shape.pacingWidth = 0.004;
  const auto paced = testsupport::makeSyntheticEcg(shape);
  auto second = testsupport::recordOf(paced.channels, paced.rate);
  // The driver's part without a fresh engine: the layout of the same kind.
  AnalysisMode = 0;
  for (int i = 1; i <= 12; ++i) LeadOrder[i] = i;
  second->FInfo.kd1 = 21;
  bool steps = false;
  LoadECGSamples(*second, false, steps);
  ASSERT_EQ(PacemakerMode, 1);
  ASSERT_EQ(ErrorFlag, 0);
  for (int L = 1; L <= 12; ++L) EXPECT_EQ(BaselineSwing[L], 0) << L;
}

TEST(PreparationState, AValueBeyondSixteenBitsFailsTheLoadWithARangeError) {
  // A complex reaching full scale in one lead: its swing does not fit the
  // 16-bit per-beat table, which raises the range error that fails this
  // ECG's analysis (the driver reports it) instead of storing a wrong value.
  testsupport::SyntheticEcgShape shape;
  auto e = testsupport::makeSyntheticEcg(shape);
  const long p = std::lround(e.beats[3] * 250);
  for (long i = p - 6; i <= p + 6; ++i) e.channels[1][static_cast<std::size_t>(i)] = i < p ? 32000 : -32000;
  auto rec = testsupport::recordOf(e.channels, e.rate);
  try {
    testsupport::loadCurrent(*rec, 12);
    ADD_FAILURE() << "no range error";
  } catch (const plat::RangeError& error) {
    EXPECT_NE(std::string(error.what()).find("value 64000"), std::string::npos) << error.what();
  }
}
