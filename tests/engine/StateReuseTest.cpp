// The analysis state is reused from record to record and cleared only over
// what a record used: a record analysed after a longer one with more leads
// and cycles leaves exactly the state a fresh engine leaves for it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "engine/interface/CGMProcessor.h"
#include "engine/interface/SampleLoader.h"
#include "engine/rules/EcgAnalysis.h"
#include "engine/state/AnalysisState.h"
#include "engine/state/StateDump.h"
#include "tests/support/TestSupport.h"
#include "tools/support/EngineRequests.h"

using namespace q12e;
using nlohmann::json;

namespace {

// The recording cut to its first `seconds` one-second data records.
std::string edfOfSeconds(const std::string& file, int seconds) {
  const std::string edf = testsupport::readFile(testsupport::sharedFile(file));
  const std::size_t header = std::stoul(edf.substr(184, 8));
  const int records = std::stoi(edf.substr(236, 8));
  const std::size_t recordBytes = (edf.size() - header) / static_cast<std::size_t>(records);
  std::string out = edf.substr(0, header + recordBytes * static_cast<std::size_t>(seconds));
  char count[9];
  std::snprintf(count, sizeof count, "%-8d", seconds);
  out.replace(236, 8, count, 8);
  return out;
}

std::string wholeEdf(const std::string& file) { return testsupport::readFile(testsupport::sharedFile(file)); }

// The current-ECG steps of the pair driver for one EDF recording: the item
// import, the lead layout, the sample loader with the preparation, the
// analysis stages and the coding rules. No reset of the state before.
void analyse(TCGMProcessor& engine, const std::string& edf) {
  engine.LoadECGDataVUVUZ(enginetest::item(edf), *engine.Current);
  TCGMProcessor::SetCurrentLayout(*engine.Current);
  LoadECGSamples(*engine.Current, false, engine.StepSamples);
  RunAnalysis();
  if (ErrorFlag == 0) ApplyCodingRules();
}

// The whole state as the state dump writes it, and every sample table in
// full (the dump writes them up to the loaded length only).
struct Snapshot {
  json dump;
  std::string samples;
};

Snapshot snapshot(const testsupport::TempDir& dir, const std::string& label) {
  DumpAnalysisState(dir.path(), label);
  Snapshot s{json::parse(testsupport::readFile(dir / (label + ".json"))), {}};
  for (const StateEntry& e : StateEntries())
    if (e.clearSamples != nullptr) s.samples.append(static_cast<const char*>(e.object), e.bytes);
  return s;
}

struct ReuseCase {
  const char* name;
  std::string (*longer)();
  std::string (*shorter)();
};

std::string ptb1000() { return wholeEdf("edf/ptb_s0010_1000hz_38s.edf"); }
std::string ptb500Cut() { return edfOfSeconds("edf/ptb_s0010_500hz_10s.edf", 3); }
std::string mitdbTwoLeads() { return edfOfSeconds("edf/mitdb100_500hz_60s_w0.edf", 20); }

class StateReuse : public ::testing::TestWithParam<ReuseCase> {};

} // namespace

TEST_P(StateReuse, ARecordAfterALongerOneLeavesTheStateOfAFreshEngine) {
  Q12_REQUIRE_SHARED_DATA();
  testsupport::TempDir dir;
  const std::string longer = GetParam().longer();
  const std::string shorter = GetParam().shorter();

  // A fresh engine analyses the shorter record.
  ResetEngineState();
  auto fresh = std::make_unique<TCGMProcessor>();
  analyse(*fresh, shorter);
  const Snapshot expected = snapshot(dir, "fresh");
  fresh.reset();

  // An engine analyses the longer record, then the shorter one, as the
  // items of one request follow each other.
  ResetEngineState();
  auto engine = std::make_unique<TCGMProcessor>();
  analyse(*engine, longer);
  ASSERT_GT(TotalSamples, expected.dump["tables"]["TotalSamples"].get<long>());
  ASSERT_GT(QrsCount[1], 10);
  analyse(*engine, shorter);
  const Snapshot reused = snapshot(dir, "reused");

  ASSERT_EQ(reused.dump["tables"].size(), expected.dump["tables"].size());
  for (const auto& [name, value] : expected.dump["tables"].items())
    EXPECT_EQ(reused.dump["tables"][name], value) << name;
  EXPECT_EQ(reused.dump["bounds"], expected.dump["bounds"]);
  EXPECT_TRUE(reused.samples == expected.samples) << "a sample table keeps samples of the longer record";
}

INSTANTIATE_TEST_SUITE_P(Records, StateReuse,
                         ::testing::Values(ReuseCase{"Ptb1000HzThenThreeSecondsAt500Hz", ptb1000, ptb500Cut},
                                           ReuseCase{"Ptb1000HzThenTwoLeadsOf20SecondsAt500Hz", ptb1000,
                                                     mitdbTwoLeads}),
                         [](const ::testing::TestParamInfo<ReuseCase>& i) { return std::string(i.param.name); });

TEST(StateReuse, WithoutANamedExtentTheRecordClearCoversTheWholeSampleTables) {
  // Tables written by other code than the sample loader: the clear cannot
  // rely on a record's extent.
  ResetEngineState();
  AnSignal[12][70000] = 9;
  LeadWorkBuf[70000] = 3;
  ClearRecordState();
  EXPECT_EQ(AnSignal[12][70000], 0);
  EXPECT_EQ(LeadWorkBuf[70000], 0);

  // A record that names its extent: the next clear covers it and the
  // record's geometry.
  SetRecordSampleExtent(3000);
  TotalSamples = 4000;
  InSignal[1][3000] = 1;
  PrepBuf1000[2][4000] = 2;
  ClearRecordState();
  EXPECT_EQ(InSignal[1][3000], 0);
  EXPECT_EQ(PrepBuf1000[2][4000], 0);
  EXPECT_EQ(TotalSamples, 0);
}
