// The processing driver: the pair of a previous and a current ECG, the
// comparison classes, the refusal of an ECG that cannot be analysed, the
// series pass and the analysis driver of one ECG.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "core/ConclLogger.h"
#include "engine/interface/CGMProcessor.h"
#include "engine/rules/EcgAnalysis.h"
#include "tests/support/TestSupport.h"
#include "tools/support/EngineRequests.h"
#include "tools/support/RefTables.h"
#include "tools/support/SyntheticEcg.h"

using namespace q12e;
using enginetest::ecgEdf;
using enginetest::itemJson;
using enginetest::json;

namespace {

// The non-empty lines of a conclusion channel.
std::vector<std::string> channelLines(int ch) {
  TConclLogger::Lines l;
  ConclLogger::GetStrings(ch, &l);
  std::vector<std::string> out;
  for (auto& s : l)
    if (!s.empty()) out.push_back(s);
  return out;
}

// An EDF of a synthetic ECG of regular beats (10 s, so that the stages
// analyse it) started at noon of the day "dd.mm.yy".
std::string edfOf(const std::string& day, int leads = 12) {
  testsupport::SyntheticEcgShape shape;
  shape.rate = 500;
  static const testsupport::SyntheticEcg ecg = testsupport::makeSyntheticEcg(shape);
  auto sample = [](int lead, int i) {
    return static_cast<std::int16_t>(10 *
                                     ecg.channels[static_cast<std::size_t>(lead - 1)][static_cast<std::size_t>(i)]);
  };
  return ecgEdf(leads, 500, 10, sample, "X F 02-May-1951 X", day + " 12.00.00");
}

// A pair parsed as the main pass parses it; days "dd.mm.yy".
std::unique_ptr<TCGMProcessor> pair(const std::string& currentDate, const std::string& previousDate, int previousId = 1,
                                    int leads = 12) {
  ResetEngineState();
  auto e = std::make_unique<TCGMProcessor>();
  e->WorkFolder = "/nonexistent";
  e->InitPaths();
  e->InitStandardECGEMIAS();
  e->LoadECGDataVUVUZ(itemJson(edfOf(currentDate, leads), "01.01.2021 00:00:00", 2).dump(), *e->Current);
  if (!previousDate.empty())
    e->ParsePreviousECGItem(itemJson(edfOf(previousDate, leads), "01.01.2021 00:00:00", previousId).dump(),
                            *e->Previous);
  return e;
}

} // namespace

TEST(Driver, ComparisonClassesFromThePreviousInfarction) {
  struct Case {
    int dni, pkd1, pkd2, ckd1;
    int class1, class2;
  };
  // Previous ECG 9 days before the current one: D = 10.
  const Case cases[] = {
      {3, 12, 0, 0, 12, 12},  // 3 + 10 = 13: recent infarction; kd1 12 lies in 10..20
      {10, 12, 0, 0, 7, 12},  // 20 > 14: subacute
      {40, 12, 0, 0, 12, 0},  // 50 is not below 46: only the class of kd1
      {3, 12, 0, 7, 12, 0},   // the current ECG names an infarction itself
      {0, 0, 15, 0, 15, 0},   // kd2 15 lies in 10..20
      {0, 3, 6, 0, 3, 6},     // 1..6 in the current ECG's step
      {0, 8, 9, 0, 0, 0},
  };
  for (const Case& c : cases) {
    auto e = pair("11.04.21", "02.04.21");
    e->Previous->FInfo.dni = c.dni;
    e->Previous->FInfo.kd1 = c.pkd1;
    e->Previous->FInfo.kd2 = c.pkd2;
    e->Current->FInfo.kd1 = c.ckd1;
    e->ProcessECGPair();
    EXPECT_EQ(PrevState, 2);
    EXPECT_EQ(DynClass1, c.class1) << c.dni << " " << c.pkd1 << " " << c.pkd2;
    EXPECT_EQ(DynClass2, c.class2) << c.dni << " " << c.pkd1 << " " << c.pkd2;
  }
}

TEST(Driver, PreviousEcgIsAnalysedAndKeptForTheComparison) {
  auto e = pair("11.04.21", "02.04.21");
  e->ProcessECGPair();
  EXPECT_EQ(PrevState, 2);
  EXPECT_EQ(PrevLeadTotal, 12);
  EXPECT_EQ(PrevEcgType, 1);
  for (int i = 1; i <= 12; ++i) EXPECT_EQ(PrevLeadPresent[i], 1) << i;
  EXPECT_EQ(tpr2.i0t, 2);  // the current record's number
  EXPECT_EQ(PrevEcgNumber, 1);
  EXPECT_EQ(EcgNumber, 2);
  EXPECT_DOUBLE_EQ(PrevEcgDate, plat::encodeDateTime({2021, 4, 2, 12, 0, 0, 0}));
  EXPECT_DOUBLE_EQ(CurEcgDate, plat::encodeDateTime({2021, 4, 11, 12, 0, 0, 0}));
  // Birth date 2 May 1951, ECG on 11 April 2021.
  EXPECT_EQ(PatientAge, 69);
  EXPECT_EQ(ErrorFlag, 0);
  // Without reference tables no code can be found: the conclusion is the
  // refusal, never a normal ECG.
  EXPECT_EQ(e->Current->Comment(), "отказ");
  EXPECT_EQ(zu.cito, 0);
  // The coding of the previous ECG writes nothing into the conclusion: the
  // refusal is the current ECG's, once.
  const std::vector<std::string> lines = channelLines(ONEECG);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), Fraz[1]), 1);
}

TEST(Driver, PreviousItemNumberedZeroIsNotAnalysed) {
  auto e = pair("11.04.21", "02.04.21", 0);
  PrevState = 0;
  e->ProcessECGPair();
  EXPECT_EQ(PrevState, 0);
  EXPECT_EQ(PrevEcgNumber, 0);
  EXPECT_EQ(DynClass1, 0);
}

// A pair whose previous ECG is not analysed reads nothing of the compared
// ECG of an earlier pair: items 1, 0, 3 of a series.
TEST(Driver, EveryPairStartsWithoutAComparedEcg) {
  ResetEngineState();
  TCGMProcessor e;
  e.WorkFolder = "/nonexistent";
  e.InitPaths();
  const char* days[] = {"01.03.21", "02.03.21", "05.03.21"};
  const int ids[] = {1, 0, 3};
  for (int i = 0; i < 3; ++i) e.Items.push_back(itemJson(edfOf(days[i]), "01.01.2021 00:00:00", ids[i]).dump());
  e.DinamicParams.assign(3, TDinamicParams{});
  SeriesDates.clear();
  for (const std::string& item : e.Items) SeriesDates.push_back(TCGMProcessor::GetInputDateTime(item));
  e.fillDinamicParams();
  // The series conclusion of item 3 compared it with item 1 (its base); the
  // pair of items 3 and 0 that follows reads nothing of that comparison.
  EXPECT_EQ(PrevEcgNumber, 1);
  e.LoadECGDataVUVUZ(e.Items[2], *e.Current);
  e.ParsePreviousECGItem(e.Items[1], *e.Previous);
  e.ProcessECGPair();
  EXPECT_EQ(e.Previous->PacientNum(), 0u);
  EXPECT_EQ(ErrorFlag, 0);
  EXPECT_EQ(PrevState, 0);
  EXPECT_EQ(PrevEcgNumber, 0);
  EXPECT_EQ(PrevEcgDate, 0.0);
  EXPECT_EQ(PrevLeadTotal, 0);
  EXPECT_EQ(PrevEcgType, 0);
  for (int i = 1; i <= 13; ++i) EXPECT_EQ(PrevLeadPresent[i], 0) << i;
  EXPECT_EQ(tpr2.i0t, 0);
  EXPECT_EQ(tpr2.Tc[0][TcChSS], 0.0f);
}

// The calibration, pacemaker and step flags of each ECG of a pair come from
// its own item and record, whatever the other ECG of the pair is.
TEST(Driver, EachEcgOfAPairIsAnalysedWithItsOwnFlags) {
  // 500 per second whose even samples are the means of their neighbours
  // (in the engine's 10-uV units).
  const enginetest::SampleFn upsampled = [](int lead, int i) {
    const auto at = [lead](int k) { return static_cast<int>(std::lround(20.0 * lead * std::sin(k * 0.1))); };
    if (i % 2 == 0) return static_cast<std::int16_t>(10 * at(i / 2));
    return static_cast<std::int16_t>(10 * std::nearbyint((at(i / 2) + at(i / 2 + 1)) / 2.0));
  };
  // 250 per second held in pairs of equal samples (a stepped test signal).
  const enginetest::SampleFn stepped = [](int lead, int i) { return enginetest::sine(lead, i / 2 * 2); };
  const auto item = [](const std::string& edf, int id, const char* ivr, bool poverka) {
    json j = itemJson(edf, "01.01.2021 00:00:00", id);
    j["ivr"] = ivr;
    if (poverka) j["Poverka"] = true;
    return j.dump();
  };
  // A current ECG whose first samples are no means of their neighbours (a
  // synthetic ECG starts on a flat line, which reads as upsampled).
  const std::string plain = ecgEdf(
      12, 500, 2,
      [](int lead, int i) {
        return static_cast<std::int16_t>(10 * (std::lround(20.0 * lead * std::sin(i * 0.05)) + (i % 3 == 0 ? 7 : 0)));
      },
      "X F 02-May-1951 X", "11.04.21 12.00.00");
  struct Case {
    const char* what;
    std::string current, previous;
    int calibration, pacemaker;
    bool steps;
  };
  const Case cases[] = {
      {"paced previous, unpaced current", item(plain, 2, "0", false), item(edfOf("02.04.21"), 1, "1", false), 0, 0,
       false},
      {"unpaced previous, paced current", item(plain, 2, "1", false), item(edfOf("02.04.21"), 1, "0", false), 0, 1,
       false},
      {"upsampled previous, calibration current", item(plain, 2, "0", true),
       item(ecgEdf(12, 500, 2, upsampled, "X F 02-May-1951 X", "02.04.21 12.00.00"), 1, "0", false), 1, 0, false},
      {"stepped previous, plain current", item(plain, 2, "0", false),
       item(ecgEdf(12, 250, 4, stepped, "X F 02-May-1951 X", "02.04.21 12.00.00"), 1, "0", false), 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetEngineState();
    TCGMProcessor e;
    e.WorkFolder = "/nonexistent";
    e.InitPaths();
    e.InitStandardECGEMIAS();
    e.LoadECGDataVUVUZ(c.current, *e.Current);
    e.ParsePreviousECGItem(c.previous, *e.Previous);
    e.ProcessECGPair();
    EXPECT_EQ(CalibrationMode, c.calibration);
    EXPECT_EQ(PacemakerMode, c.pacemaker);
    EXPECT_EQ(e.StepSamples, c.steps);
  }
}

TEST(Driver, AnEcgTheLoaderRejectsIsRefusedWithoutRunningTheStages) {
  for (const int calibration : {0, 1}) {
    auto e = pair("11.04.21", "", 1, 3);
    e->Current->FOO.Ot1[2] = 0;  // a lead order with no lead in a used place
    CalibrationMode = calibration;
    e->ProcessECGPair();
    EXPECT_EQ(ErrorFlag, 1);
    EXPECT_EQ(e->Current->Comment(), "отказ");
    EXPECT_EQ(ish.Q.str(), "отказ");
    EXPECT_EQ(channelLines(ONEECG), (std::vector<std::string>{"1", "2", "Отказ"}));
    EXPECT_EQ(zu.cito, 0);
    // In calibration mode the measurement tables are cleared entirely.
    EXPECT_EQ(tpr.Tp0[Tp0VyskE], calibration ? 0 : 1);
  }
}

// Stage 4 appends the text of its refusal to the open line of channel 0 (a
// lead stage 4 cannot read: " Трудно разобраться с отв." and the lead); the
// refusal's marker line follows on a line of its own.
TEST(Driver, AStage4RefusalEndsItsTextBeforeTheRefusal) {
  ResetEngineState();
  TCGMProcessor e;
  e.WorkFolder = "/nonexistent";
  e.InitPaths();
  e.InitStandardECGEMIAS();
  // A synthetic ECG whose aVR is a flat line: the other leads show the
  // beats, aVR no complex stage 4 can read.
  testsupport::SyntheticEcgShape shape;
  shape.rate = 500;
  const testsupport::SyntheticEcg ecg = testsupport::makeSyntheticEcg(shape);
  const std::string edf = ecgEdf(
      12, 500, 10,
      [&](int lead, int i) {
        const int v = ecg.channels[static_cast<std::size_t>(lead - 1)][static_cast<std::size_t>(i)];
        return static_cast<std::int16_t>(lead == 4 ? 0 : 10 * v);
      },
      "X F 02-May-1951 X", "11.04.21 12.00.00");
  e.LoadECGDataVUVUZ(itemJson(edf, "01.01.2021 00:00:00", 2).dump(), *e.Current);
  e.ProcessECGPair();
  ASSERT_EQ(ErrorFlag, 1);
  EXPECT_EQ(channelLines(ONEECG), (std::vector<std::string>{"1", "Трудно разобраться с отв.AVR", "2", "Отказ"}));
}

TEST(Driver, AnalysisDriverOfOneEcg) {
  ResetEngineState();
  Readk();
  ConclLogger::Clear(ONEECG);
  tpr.Tc[0][TcChSS] = 72;
  tpr.Tp0[Tp0VyskN] = 0;
  zu.zakl[1] = 41;
  ish.kd1 = 12;
  CalibrationMode = 1;
  // No samples are loaded, so the record has no lead group: stage 1 refuses it.
  RunAnalysis();
  EXPECT_EQ(ErrorFlag, 1);
  EXPECT_EQ(tpr.Tc[0][TcChSS], 0);
  for (int k = 1; k <= 34; ++k) {
    const bool zero = k <= 6 || k == 8 || k == 10 || k == 15 || k == 16;
    EXPECT_EQ(tpr.Tp0[k], zero ? 0 : 1) << k;
  }
  EXPECT_EQ(zu.zakl[1], 0);
  EXPECT_EQ(ish.kd1, 0);  // a calibration recording is analysed without diagnosis codes
  EXPECT_EQ(channelLines(ONEECG), (std::vector<std::string>{"1", "2", "Отказ"}));
}

TEST(Driver, SeriesPassKeepsOneRecordPerItem) {
  ResetEngineState();
  TCGMProcessor e;
  e.WorkFolder = "/nonexistent";
  e.InitPaths();
  const char* days[] = {"01.03.21", "02.03.21", "05.03.21"};
  for (int i = 0; i < 3; ++i) e.Items.push_back(itemJson(edfOf(days[i]), "01.01.2021 00:00:00", i + 1).dump());
  e.DinamicParams.assign(3, TDinamicParams{});
  SeriesDates.clear();
  for (const std::string& item : e.Items) SeriesDates.push_back(TCGMProcessor::GetInputDateTime(item));
  e.fillDinamicParams();
  EXPECT_EQ(SeriesCount, 3);
  EXPECT_EQ(SeriesIndex, 2);  // the series conclusion was asked for every item
  // Items 1 and 2 are compared with item 0 (it recorded every lead of both).
  const int bases[] = {0, 1, 1};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(e.DinamicParams[static_cast<std::size_t>(i)].oo.Strok1, 12) << i;
    EXPECT_EQ(e.DinamicParams[static_cast<std::size_t>(i)].BaseNumber, bases[i]) << i;
  }
  EXPECT_EQ(e.Current->SeriesPosition, 3);
  EXPECT_EQ(e.Previous->SeriesPosition, 2);
  // The base ECG of the last item is item 0, older than the item before it.
  EXPECT_EQ(e.BaseEcgNumber, 1);
  EXPECT_DOUBLE_EQ(e.BaseEcgDate, SeriesDates[0]);
  EXPECT_FALSE(e.BaseLines.empty());
}

TEST(Driver, SeriesPassAbsorbsAFailingItem) {
  ResetEngineState();
  TCGMProcessor e;
  e.WorkFolder = "/nonexistent";
  e.Items = {itemJson(ecgEdf(12, 500, 1)).dump(), itemJson("broken").dump()};
  e.DinamicParams.assign(2, TDinamicParams{});
  EXPECT_NO_THROW(e.fillDinamicParams());
  EXPECT_EQ(e.Current->SeriesPosition, 1);  // the second item never got its position
}

TEST(Driver, RRIntervalTexts) {
  ResetEngineState();
  TCGMProcessor e;
  EXPECT_EQ(e.RRIntervalsText(), "");
  Cikl[1] = 3;
  X6[1][1] = 100;
  X6[1][2] = 300;
  X6[1][3] = 550;
  EXPECT_EQ(e.RRIntervalsText(), "400,800,1000");
  Cikl[2] = 2;
  X6[2][1] = 1;
  X6[2][2] = 3;
  EXPECT_EQ(e.RRIntervals2Text(), "4,8");
}

// A refused record keeps its cycle tables where the analysis stopped: a
// cycle without a reference position or out of order is not listed, so no
// interval is negative; an analysed record lists every cycle.
TEST(Driver, ARefusedRecordListsNoImpossibleInterval) {
  ResetEngineState();
  TCGMProcessor e;
  Cikl[1] = 5;
  for (const long at : {100L, 300L}) X6[1][at == 100 ? 1 : 2] = at;
  X6[1][3] = 0;
  X6[1][4] = 297;
  X6[1][5] = 550;
  EXPECT_EQ(e.RRIntervalsText(), "400,800,-1200,1188,1012");
  ErrorFlag = 1;
  EXPECT_EQ(e.RRIntervalsText(), "400,800,1000");
  X6[1][1] = 0;
  EXPECT_EQ(e.RRIntervalsText(), "1200,1000");
}

TEST(Driver, FreshEngineObject) {
  TCGMProcessor e;
  EXPECT_EQ(e.PrevRRText, "");
  EXPECT_EQ(e.RRText2, "");
  EXPECT_TRUE(e.BaseLines.empty());
  EXPECT_EQ(e.Current->PacientNum(), 0u);
  EXPECT_EQ(e.Previous->PacientNum(), 0u);
}

TEST(Driver, DaysBetweenCountsWholeDays) {
  const plat::TDateTime a = plat::encodeDateTime({2021, 4, 2, 12, 0, 0, 0});
  EXPECT_EQ(DaysBetween(a, a + 9), 9);
  EXPECT_EQ(DaysBetween(a + 9, a), 9);
  EXPECT_EQ(DaysBetween(a, a + 0.99), 0);
}

TEST(Driver, ReferenceTablesComeFromTheWorkFolderAndGoWithTheEngineObject) {
  testsupport::TempDir work;
  reftables::writeTables(reftables::madeUpTables(), (work / "us").string());
  {
    TCGMProcessor e;
    e.WorkFolder = work.path().string();
    e.InitPaths();
    EXPECT_EQ(Path2, work.path().string() + "/us/");
    e.InitStandardECGEMIAS();
    EXPECT_GT(ku[7], 0);
    EXPECT_GT(ku0, 0);
    EXPECT_EQ(ClientType, 0);
    EXPECT_EQ(Elos[4], "нормальная");
  }
  // The engine object's release empties the tables and the phrase tables.
  EXPECT_EQ(ku[7], 0);
  EXPECT_EQ(ku0, 0);
  EXPECT_EQ(MU7[1].Nom7, 0);
  EXPECT_EQ(Elos[4], "");
  // A folder without tables: the analysis goes on without them.
  TCGMProcessor e;
  e.WorkFolder = (work / "none").string();
  e.InitPaths();
  EXPECT_NO_THROW(e.InitStandardECGEMIAS());
  EXPECT_EQ(ku[7], 0);
}
