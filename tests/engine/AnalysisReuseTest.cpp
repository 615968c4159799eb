// The analyses of a list request: a record loaded again into the same state
// is not analysed again, the state its first analysis left is put back, and
// the request's answer is byte for byte the one of analysing every time (as
// with the state trace on, which analyses every time).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/ConclLogger.h"
#include "engine/interface/CGMProcessor.h"
#include "engine/interface/CallFrame.h"
#include "engine/rules/EcgAnalysis.h"
#include "engine/state/AnalysisState.h"
#include "engine/state/StateImage.h"
#include "engine/state/StateTrace.h"
#include "tests/support/TestSupport.h"
#include "tools/support/EngineRecords.h"
#include "tools/support/EngineRequests.h"
#include "tools/support/SyntheticEcg.h"

using namespace q12e;
using enginetest::ecgEdf;
using enginetest::item;

namespace {

// A synthetic 12-lead ECG of 10 s at 500 (or `rate`) per second recorded at
// noon of the day "dd.mm.yy", its beats `interval` seconds apart.
std::string edfOf(const std::string& day, double interval, int rate = 500) {
  testsupport::SyntheticEcgShape shape;
  shape.rate = rate;
  shape.rrSeconds = interval;
  const testsupport::SyntheticEcg ecg = testsupport::makeSyntheticEcg(shape);
  auto sample = [&ecg](int lead, int i) {
    return static_cast<std::int16_t>(10 *
                                     ecg.channels[static_cast<std::size_t>(lead - 1)][static_cast<std::size_t>(i)]);
  };
  return ecgEdf(12, rate, 10, sample, "X F 02-May-1951 X", day + " 12.00.00");
}

struct ListRun {
  std::string reply;
  int analysed = 0, reused = 0;
  int loaded = 0, loadsReused = 0;
};

// The list request run as the list exports run it, in a working folder
// whose us folder holds the default reference tables; with `trace` the state
// trace is on (into the folder's "state").
ListRun runList(const std::vector<std::string>& items, const testsupport::TempDir& dir, bool trace) {
  if (trace) setenv(StateTrace::FolderVariable, (dir / "state").c_str(), 1);
  StartRequest();
  unsetenv(StateTrace::FolderVariable);
  TCGMProcessor& e = *Engine();
  e.WorkFolder = dir.path().string();
  e.InitPaths();
  ListRun run;
  run.reply = RunListRequest(e, nlohmann::json::parse(enginetest::listRequest(items, dir.path().string())));
  run.analysed = e.Analyses.Analysed();
  run.reused = e.Analyses.Reused();
  run.loaded = e.Loads.Loaded();
  run.loadsReused = e.Loads.Reused();
  FreeEngine();
  StateTrace::Begin();  // the trace off again
  return run;
}

void copyDefaultTables(const testsupport::TempDir& dir) {
  std::filesystem::copy(testsupport::binaryDir() / "bin" / "US", dir / "us", std::filesystem::copy_options::recursive);
}

} // namespace

TEST(AnalysisReuse, AListRequestAnalysesEachRecordOncePerStateAndAnswersAsAnalysingEveryTime) {
  testsupport::TempDir dir;
  copyDefaultTables(dir);
  const std::vector<std::string> items = {item(edfOf("01.03.21", 0.8), "01.03.2021 12:00:00", 1),
                                          item(edfOf("20.03.21", 0.75), "20.03.2021 12:00:00", 2),
                                          item(edfOf("02.05.21", 0.9), "02.05.2021 12:00:00", 3)};
  const ListRun reusing = runList(items, dir, false);
  const ListRun every = runList(items, dir, true);
  ASSERT_EQ(reusing.reply.front(), '{') << reusing.reply;
  EXPECT_EQ(reusing.reply, every.reply);
  // Analysing every time: item 1 alone twice, items 2 and 3 twice with the
  // item before, the newest pair once more: 12 analyses.
  EXPECT_EQ(every.analysed, 12);
  EXPECT_EQ(every.reused, 0);
  // The series conclusion's pass over each pair and the main pass put back
  // what the series pass left; so does the first item as the previous ECG
  // of the second, the same record in the same state as the first item
  // alone (the patient is 69 on both days). The second item as the previous
  // ECG of the third is analysed, as the patient is 70 on the third's day.
  EXPECT_EQ(reusing.analysed, 4);
  EXPECT_EQ(reusing.reused, 8);
}

// A record analysed as the current ECG of a pair (conclusion channel 0
// holding the previous ECG's conclusion) and then as the previous ECG of the
// next pair (channel 0 empty) is the same record in the same state: its
// analysis writes lines of its own behind whatever the channel holds, and
// is put back. Each item of a request whose patient keeps one age is
// analysed once.
TEST(AnalysisReuse, ARecordAnalysedAsTheCurrentEcgIsPutBackAsTheNextPairsPreviousEcg) {
  testsupport::TempDir dir;
  copyDefaultTables(dir);
  const std::vector<std::string> items = {
      item(edfOf("01.06.21", 0.8), "01.06.2021 12:00:00", 1), item(edfOf("20.06.21", 0.75), "20.06.2021 12:00:00", 2),
      item(edfOf("02.07.21", 0.9), "02.07.2021 12:00:00", 3), item(edfOf("10.07.21", 0.7), "10.07.2021 12:00:00", 4)};
  const ListRun reusing = runList(items, dir, false);
  const ListRun every = runList(items, dir, true);
  ASSERT_EQ(reusing.reply.front(), '{') << reusing.reply;
  EXPECT_EQ(reusing.reply, every.reply);
  EXPECT_EQ(every.analysed, 16);
  EXPECT_EQ(reusing.analysed, 4);
  EXPECT_EQ(reusing.reused, 12);
  // Each item is loaded once: as the current ECG of its pair and of the
  // series conclusion's pass, and as the previous ECG of the next pair, the
  // loader reads the same record (its conclusion text aside, which the
  // driver writes after each analysis) and layout values. Only the first
  // item is loaded twice: the call's first load starts from layout values
  // not yet set (the group and lead counts, the lead labels), its next one
  // from those the first left.
  EXPECT_EQ(every.loaded, 16);
  EXPECT_EQ(every.loadsReused, 0);
  EXPECT_EQ(reusing.loaded, 5);
  EXPECT_EQ(reusing.loadsReused, 11);
}

// At 250 per second the loader copies the previous ECG's samples into
// AnSignal: an item loaded as the previous ECG is another load than the
// same item loaded as the current one (each item loaded twice, the newest
// once, the first once more as the call's first load); the answer is still
// that of loading and analysing every time.
TEST(AnalysisReuse, AtTwoHundredFiftyPerSecondTheCurrentAndThePreviousEcgAreLoadedApart) {
  testsupport::TempDir dir;
  copyDefaultTables(dir);
  const std::vector<std::string> items = {item(edfOf("01.06.21", 0.8, 250), "01.06.2021 12:00:00", 1),
                                          item(edfOf("20.06.21", 0.75, 250), "20.06.2021 12:00:00", 2),
                                          item(edfOf("02.07.21", 0.9, 250), "02.07.2021 12:00:00", 3)};
  const ListRun reusing = runList(items, dir, false);
  const ListRun every = runList(items, dir, true);
  ASSERT_EQ(reusing.reply.front(), '{') << reusing.reply;
  EXPECT_EQ(reusing.reply, every.reply);
  EXPECT_EQ(every.loaded, 12);
  EXPECT_EQ(reusing.loaded, 6);
  EXPECT_EQ(reusing.loadsReused, 6);
}

// The analysis of one loaded record through TAnalysisReuse: loaded again
// into the same state it is put back, with exactly the state an analysis
// leaves; another value the stages read (here SeriesCodeCount) is another
// state and is analysed; the card's conclusion text is not read.
TEST(AnalysisReuse, TheSameRecordInTheSameStateIsPutBackAnotherStateIsAnalysed) {
  testsupport::SyntheticEcgShape shape;
  const testsupport::SyntheticEcg ecg = testsupport::makeSyntheticEcg(shape);
  // As the driver loads a record: the item imported anew (the loader keeps
  // the prepared signal in the record it loads), conclusion channel 0
  // started.
  auto load = [&](int seriesCodes, const char* text) {
    auto record = testsupport::recordOf(ecg.channels, ecg.rate);
    ConclLogger::Clear(ONEECG);
    testsupport::loadCurrent(*record, 12);
    SeriesCodeCount = seriesCodes;
    plat::zeroFill(ish.Q);
    ish.Q.set(text);
  };
  StateTrace::Begin();  // no trace: with one every analysis runs
  TAnalysisReuse reuse;
  load(0, "");
  RunAnalysis();
  ASSERT_EQ(ErrorFlag, 0);
  StateImage analysed;
  analysed.Take();
  TConclLogger::Lines lines;
  ConclLogger::GetStrings(ONEECG, &lines);

  load(0, "");
  reuse.Run();
  load(0, "синусовый ритм");
  reuse.Run();
  EXPECT_EQ(reuse.Analysed(), 1);
  EXPECT_EQ(reuse.Reused(), 1);
  EXPECT_EQ(ish.Q.str(), "синусовый ритм");
  plat::zeroFill(ish.Q);
  EXPECT_TRUE(analysed.Matches());
  TConclLogger::Lines reusedLines;
  ConclLogger::GetStrings(ONEECG, &reusedLines);
  EXPECT_EQ(reusedLines, lines);

  // With lines of another conclusion in channel 0 the analysis writes its
  // own behind them: put back, behind those lines.
  load(0, "");
  ConclLogger::Add(ONEECG, "Синусовый ритм");
  ConclLogger::AddLN(ONEECG, "");
  ConclLogger::Add(ONEECG, "3");
  reuse.Run();
  EXPECT_EQ(reuse.Analysed(), 1);
  EXPECT_EQ(reuse.Reused(), 2);
  TConclLogger::Lines behind;
  ConclLogger::GetStrings(ONEECG, &behind);
  TConclLogger::Lines expected = {"Синусовый ритм", "3"};
  expected.insert(expected.end(), lines.begin() + 1, lines.end());  // the analysis' lines after the empty first one
  EXPECT_EQ(behind, expected);

  load(1, "");
  reuse.Run();
  EXPECT_EQ(reuse.Analysed(), 2);
  EXPECT_EQ(reuse.Reused(), 2);
}

// The image of the record tables and layout values: it matches the state it
// was taken of, no longer once a record table or a layout value changes,
// and puts the state back.
TEST(StateImage, MatchesTheStateItWasTakenOfAndPutsItBack) {
  testsupport::SyntheticEcgShape shape;
  const testsupport::SyntheticEcg ecg = testsupport::makeSyntheticEcg(shape);
  auto record = testsupport::recordOf(ecg.channels, ecg.rate);
  testsupport::loadCurrent(*record, 12);
  StateImage image;
  image.Take();
  EXPECT_TRUE(image.Matches());
  EXPECT_GT(image.size(), 0u);

  const auto sample = AnSignal[3][100];
  AnSignal[3][100] = sample + 1;
  EXPECT_FALSE(image.Matches());
  image.Restore();
  EXPECT_TRUE(image.Matches());
  EXPECT_EQ(AnSignal[3][100], sample);

  const auto order = LeadOrder[2];
  LeadOrder[2] = 7;
  EXPECT_FALSE(image.Matches());
  image.Restore();
  EXPECT_EQ(LeadOrder[2], order);

  // Pair and series values are not part of it.
  PrevState = 2;
  EXPECT_TRUE(image.Matches());
  PrevState = 0;
}

// An image of changes puts back what changed from its base: from an image
// of the state, the state as it was when the changes were taken; from an
// image of the layout values, with the record tables cleared first.
TEST(StateImage, AnImageOfChangesPutsBackWhatChangedFromItsBase) {
  testsupport::SyntheticEcgShape shape;
  const testsupport::SyntheticEcg ecg = testsupport::makeSyntheticEcg(shape);
  auto record = testsupport::recordOf(ecg.channels, ecg.rate);
  testsupport::loadCurrent(*record, 12);
  StateImage before;
  before.Take();
  const auto sample = AnSignal[5][700];
  AnSignal[5][700] = sample + 3;
  QrsOnset[2][7] += 1;
  LeadOrder[3] = 9;
  StateImage changed, changes;
  changed.Take();
  changes.TakeChanges(before);
  EXPECT_LT(changes.size(), changed.size() / 100);
  before.Restore();
  EXPECT_FALSE(changed.Matches());
  changes.Restore();
  EXPECT_TRUE(changed.Matches());
  EXPECT_THROW(static_cast<void>(changes.Matches()), std::logic_error);

  // From the layout values: the record tables are kept where they are not zero.
  StateImage layout;
  layout.TakeLayout();
  StateImage fromLayout;
  fromLayout.TakeChanges(layout);
  const long extent = std::max<long>(TotalSamples, WorkCountMargin);
  ClearRecordState();
  fromLayout.Restore();
  SetRecordSampleExtent(extent);
  EXPECT_TRUE(changed.Matches());
  EXPECT_EQ(AnSignal[5][700], sample + 3);
}

// A load put back leaves the state a fresh load of the same record leaves,
// the card as the loader corrects it (days after an infarction beyond 90
// read as none, a constitution outside its three kinds as the first) and
// the conclusion text of the record loaded now.
TEST(LoadReuse, APutBackLoadLeavesTheCardAsAFreshLoadCorrectsIt) {
  testsupport::SyntheticEcgShape shape;
  const testsupport::SyntheticEcg ecg = testsupport::makeSyntheticEcg(shape);
  auto record = [&](const char* text) {
    auto r = testsupport::recordOf(ecg.channels, ecg.rate);
    r->FInfo.dni = 120;
    r->FInfo.kons = 7;
    r->SetComment(text);
    return r;
  };
  // The driver's layout of a 12-lead ECG in one group.
  auto layout = [] {
    AnalysisMode = 0;
    for (int i = 1; i <= MaxLeads; ++i) LeadOrder[i] = i;
  };
  StateTrace::Begin();  // no trace: with one every load runs
  ResetEngineState();
  TLoadReuse loads;
  bool steps = false;
  // The first load sets the layout values the later ones start from: the
  // second is loaded again, the third put back.
  for (const char* text : {"", "", "синусовый ритм"}) {
    layout();
    const auto r = record(text);
    loads.Load(*r, false, steps);
    ASSERT_EQ(ErrorFlag, 0);
  }
  ASSERT_EQ(loads.Loaded(), 2);
  ASSERT_EQ(loads.Reused(), 1);
  EXPECT_EQ(ish.dni, 0);
  EXPECT_EQ(ish.kons, 0);
  EXPECT_EQ(ish.Q.str(), "синусовый ритм");
  StateImage putBack;
  putBack.Take();

  layout();
  const auto r = record("синусовый ритм");
  LoadECGSamples(*r, false, steps);
  EXPECT_TRUE(putBack.Matches());
}
