// The state dump: named tables as JSON, by table or group.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "engine/state/AnalysisState.h"
#include "engine/state/StateDump.h"
#include "tests/support/TestSupport.h"

using namespace q12e;
using nlohmann::json;

namespace {

// The label doubles as the file name, so it is enough to find the dump again. Malformed JSON makes
// parse throw, which fails the calling test.
json readDump(const testsupport::TempDir& dir, const std::string& label) {
  return json::parse(testsupport::readFile(dir / (label + ".json")));
}

} // namespace

TEST(StateDump, WritesThePreparedSignalAndThePerBeatTables) {
  // The tables are globals that outlive a test. Without the reset, values left by another test
  // could break exact checks such as Cikl being [3,0,0].
  ResetEngineState();
  TotalSamples = 2500;
  SampleCount = 2500;
  // Deliberately larger than TotalSamples: the dump's upper bound of 2700 has to come from this
  // value, not from 2500.
  WorkCountMargin = 2700;
  AnSignal[2][1] = -32000;
  AnSignal[2][2700] = 17;
  AnSignal[2][2701] = 99;  // beyond the loaded length: not written
  Cikl[1] = 3;
  CycleTime[2] = 480;
  QrsPeak[7][1] = 123;
  QrsRHeight[7][0] = -5;
  LeadLabels[4].set("AVR");
  RecordUnits = 0.4f;

  testsupport::TempDir dir;
  // Group names and single table names can be mixed in one list.
  DumpAnalysisState(dir.path(), "prepared", {"signal", "beats", "LeadLabels", "RecordUnits"});
  const json d = readDump(dir, "prepared");
  EXPECT_EQ(d["label"], "prepared");
  const json& t = d["tables"];
  ASSERT_TRUE(t.contains("AnSignal"));
  EXPECT_EQ(d["bounds"]["AnSignal"], json::parse("[[1,12],[1,2700]]"));
  EXPECT_EQ(t["AnSignal"].size(), 12u);
  EXPECT_EQ(t["AnSignal"][1].size(), 2700u);
  // JSON arrays count from 0 while this table's bounds start at 1, so AnSignal[2][1] is found at
  // [1][0] and AnSignal[2][2700] at [1][2699].
  EXPECT_EQ(t["AnSignal"][1][0], -32000);
  EXPECT_EQ(t["AnSignal"][1][2699], 17);
  EXPECT_EQ(t["Cikl"], json::parse("[3,0,0]"));
  EXPECT_EQ(d["bounds"]["CycleTime"], json::parse("[[0,300]]"));
  EXPECT_EQ(t["CycleTime"][2], 480);
  EXPECT_EQ(d["bounds"]["QrsPeak"], json::parse("[[1,12],[0,300]]"));
  // Only the lead index shifts, from 7 to 6; the second dimension starts at 0 and keeps its index.
  EXPECT_EQ(t["QrsPeak"][6][1], 123);
  EXPECT_EQ(t["QrsRHeight"][6][0], -5);
  EXPECT_EQ(t["LeadLabels"][3], "AVR");
  EXPECT_FLOAT_EQ(t["RecordUnits"].get<float>(), 0.4f);
  EXPECT_FALSE(t.contains("X6"));  // a stage-1 table, not asked for
  EXPECT_FALSE(t.contains("WavePoints"));
}

TEST(StateDump, RecordsAreObjectsAndEveryTableCanBeWritten) {
  ResetEngineState();
  DelinContext.Points[6] = 250;
  DelinContext.IsoSlope = 0.5f;
  tpr.Tc[0][TcChSS] = 72.0f;
  tpr.Tp0[Tp0Eos] = 4;
  ish.POL.set("Ж");
  ish.kd1 = 21;
  FibrillationScore = 1.25f;
  SeriesDates = {46000.5};
  // JSON has no notation for NaN, so the dump has to write something else for it.
  QTWork = std::numeric_limits<float>::quiet_NaN();
  CalibrationMode = 1;
  Upsampled250 = true;

  testsupport::TempDir dir;
  // With no list given, every table is written.
  DumpAnalysisState(dir.path(), "all");
  const json d = readDump(dir, "all");
  const json& t = d["tables"];
  // Object keys are unique, so two entries sharing a name would also make this count fall short.
  EXPECT_EQ(t.size(), StateEntries().size());
  EXPECT_EQ(t["DelinContext"]["Points"][5], 250);
  EXPECT_FLOAT_EQ(t["DelinContext"]["IsoSlope"].get<float>(), 0.5f);
  EXPECT_FLOAT_EQ(t["tpr"]["Tc"][0][30].get<float>(), 72.0f);
  EXPECT_EQ(t["tpr"]["Tp0"][1], 4);
  EXPECT_EQ(t["ish"]["POL"], "Ж");
  EXPECT_EQ(t["ish"]["kd1"], 21);
  EXPECT_FLOAT_EQ(t["FibrillationScore"].get<float>(), 1.25f);
  EXPECT_EQ(t["SeriesDates"][0], 46000.5);
  EXPECT_TRUE(t["QTWork"].is_null());  // not finite
  // The cells of the shared unit are written under both their names.
  EXPECT_EQ(t["CalibrationMode"], 1);
  EXPECT_EQ(t["Pove"], 1);
  EXPECT_EQ(t["Upsampled250"], true);
  EXPECT_EQ(t["Roh"], true);
  EXPECT_EQ(d["bounds"]["WavePoints"], json::parse("[[1,12],[1,300],[1,20]]"));
}

TEST(StateDump, GroupsListTheirTables) {
  const auto stage1 = StateTableNames("stage1");
  EXPECT_NE(std::find(stage1.begin(), stage1.end(), "X6"), stage1.end());
  EXPECT_NE(std::find(stage1.begin(), stage1.end(), "RR"), stage1.end());
  const auto beats = StateTableNames("beats");
  for (const char* n : {"QrsOnset", "QrsPeak", "QrsOffset", "CycleTime", "CycleOnset", "Cikl", "GroupLeadOrder"})
    EXPECT_NE(std::find(beats.begin(), beats.end(), n), beats.end()) << n;
  EXPECT_EQ(StateTableNames().size(), StateEntries().size());
}

TEST(StateDump, UnknownTablesAndUnusableLabelsAreRefused) {
  testsupport::TempDir dir;
  EXPECT_THROW(DumpAnalysisState(dir.path(), "x", {"NoSuchTable"}), std::invalid_argument);
  // Cikl is a valid table, so only the label can cause the throw.
  for (const char* label : {"", "../up", "a/b", ".hidden"})
    EXPECT_THROW(DumpAnalysisState(dir.path(), label, {"Cikl"}), std::invalid_argument) << label;
  // "../up" would have landed here, one level above the dump folder.
  EXPECT_FALSE(std::filesystem::exists(dir.path().parent_path() / "up.json"));
  // A folder that cannot be made: the error names the file.
  testsupport::writeFile(dir / "file", "x");
  // An invalid_argument is a logic_error, not a runtime_error, so it would pass this handler and
  // fail the test.
  try {
    DumpAnalysisState(dir / "file", "s", {"Cikl"});
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("s.json"), std::string::npos);
  }
}
