// `ecgtool analyse` on the real recordings: the engine library's result.json
// through its real export, alone and as lists, with the analysis state
// written after each step on request.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

#include "tests/support/TestSupport.h"
#include "tools/support/BeatScore.h"
#include "tools/support/EdfBuilder.h"
#include "tools/support/EngineRequests.h"
#include "tools/support/SyntheticEcg.h"

using namespace testsupport;
using ojson = nlohmann::ordered_json;

namespace {

std::string ecgtool() { return (binaryDir() / "bin" / "ecgtool").string(); }

// Runs `ecgtool analyse ARGS` in the folder (given an empty reference
// folder when it has none); stdout only.
int analyse(const std::filesystem::path& folder, const std::string& args, std::string* out) {
  if (!std::filesystem::exists(folder / "us")) std::filesystem::create_directories(folder / "us");
  return runCommand("cd " + folder.string() + " && " + ecgtool() + " analyse " + args + " 2>/dev/null", out);
}

std::vector<std::filesystem::path> sharedEdfs() {
  std::vector<std::filesystem::path> files;
  for (const char* sub : {"edf", "wfdb"})
    for (const auto& e : std::filesystem::directory_iterator(sharedData() / sub))
      if (e.path().extension() == ".edf") files.push_back(e.path());
  std::sort(files.begin(), files.end());
  return files;
}

// The parts of a text between the delimiters.
std::vector<std::string> splitText(const std::string& text, char delimiter) {
  std::vector<std::string> parts;
  std::size_t from = 0;
  for (std::size_t at; (at = text.find(delimiter, from)) != std::string::npos; from = at + 1)
    parts.push_back(text.substr(from, at - from));
  parts.push_back(text.substr(from));
  return parts;
}

} // namespace

TEST(EcgtoolAnalyse, EverySharedRecordingAloneAndAsAListOfThree) {
  Q12_REQUIRE_SHARED_DATA();
  TempDir work;
  int analysed = 0;
  for (const auto& f : sharedEdfs()) {
    std::string alone, list;
    const int rcAlone = analyse(work.path(), f.string(), &alone);
    const int rcList = analyse(work.path(), f.string() + " " + f.string() + " " + f.string(), &list);
    // The outside EDF+ files of wfdb/ are no ECG the engine can take: one holds
    // no ECG signal, the other 600 s, more than a study holds.
    if (f.parent_path().filename() == "wfdb") {
      EXPECT_EQ(rcAlone, 1) << f;
      EXPECT_EQ(alone, "ERROR Processing List ECG\n") << f;
      EXPECT_EQ(rcList, 1) << f;
      continue;
    }
    ++analysed;
    ASSERT_EQ(rcAlone, 0) << f << ": " << alone;
    ASSERT_EQ(rcList, 0) << f << ": " << list;
    const ojson a = ojson::parse(alone), l = ojson::parse(list);
    EXPECT_EQ(enginetest::memberNames(a), enginetest::membersAlone()) << f;
    EXPECT_EQ(enginetest::memberNames(l), enginetest::membersWithPrevious()) << f;
    EXPECT_EQ(l["dynamicDecision"]["ecgheader"]["num"], "2") << f;
    EXPECT_EQ(readFile(work / "result.json") + "\n", list);  // the tool prints result.json as it is
  }
  EXPECT_EQ(analysed, 5);
}

// The tool says on stderr when a recording is analysed over its start only.
TEST(EcgtoolAnalyse, ARecordingAnalysedOverItsStartOnlyIsNamed) {
  Q12_REQUIRE_SHARED_DATA();
  TempDir work;
  std::filesystem::create_directories(work / "us");
  for (const char* name : {"ptb_s0010_1000hz_38s.edf", "ptb_s0010_500hz_10s.edf"}) {
    const std::string file = (sharedData() / "edf" / name).string();
    std::string out;
    ASSERT_EQ(
        runCommand("cd " + work.path().string() + " && " + ecgtool() + " analyse " + file + " 2>&1 >/dev/null", &out),
        0);
    if (std::string(name) == "ptb_s0010_1000hz_38s.edf")
      EXPECT_EQ(out, "ecgtool analyse: " + file + " is analysed over its first 30.0 s of 38.0 s\n");
    else EXPECT_EQ(out, "");
  }
}

TEST(EcgtoolAnalyse, StateAfterEachStepOnRequest) {
  Q12_REQUIRE_SHARED_DATA();
  TempDir work;
  std::string out;
  const std::string f = sharedFile("edf/ptb_s0010_500hz_10s.edf").string();
  ASSERT_EQ(analyse(work.path(), "--state states " + f + " " + f, &out), 0) << out;
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(work / "states")) files.push_back(e.path().filename());
  std::sort(files.begin(), files.end());
  const std::vector<std::string> steps{"load", "stage1", "stage2", "stage3", "stage4", "rules"};
  std::vector<std::string> expected;
  int n = 0;
  auto add = [&](const std::string& ecg) {
    for (const auto& s : steps) {
      char number[16];
      std::snprintf(number, sizeof number, "%03d", ++n);
      expected.push_back(std::string(number) + "-" + ecg + "-" + s + ".json");
    }
  };
  // Each item of the series pass is analysed with the item before it, then
  // again by its series conclusion.
  add("series1-current");
  add("series1-current");
  add("series2-previous");
  add("series2-current");
  add("series2-previous");
  add("series2-current");
  add("main-previous");
  add("main-current");
  EXPECT_EQ(files, expected);
  const ojson load = ojson::parse(readFile(work / "states" / expected[0]));
  EXPECT_EQ(load["label"], "001-series1-current-load");
  EXPECT_EQ(load["tables"]["SampleRate"], 500);
  EXPECT_EQ(load["tables"]["SampleCount"], 2500);
  EXPECT_EQ(load["bounds"]["InSignal"][1][1], 5000);  // the samples of the record as loaded (500 per second)
  // The cycle formation's file shows the cycles, the T ends and QT, the QT
  // norms, the baseline waviness and the atrial findings.
  const ojson stage2 = ojson::parse(readFile(work / "states" / expected[expected.size() - 4]));
  EXPECT_EQ(stage2["label"], expected[expected.size() - 4].substr(0, expected[expected.size() - 4].size() - 5));
  for (const char* name :
       {"X6", "CycleMark", "CycleTEnd", "CycleQT", "MedianQT", "QtcNorm", "QtNormLimit", "BaselineSwing", "TPSwing",
        "SparseSignal", "AtrialWaveAmp", "AtrialWaveAmpMax", "AtrialWaveRate"})
    EXPECT_TRUE(stage2["tables"].contains(name)) << name;
  // The 10-s PTB recording: 13 cycles, each with its T end, a QT of about 430 ms.
  EXPECT_NEAR(stage2["tables"]["MedianQT"].get<int>(), 108, 5);
  EXPECT_GT(stage2["tables"]["CycleTEnd"][0][1].get<int>(), stage2["tables"]["X6"][0][0].get<int>());
  EXPECT_EQ(stage2["tables"]["AtrialWaveRate"], 0);
  const ojson rules = ojson::parse(readFile(work / "states" / expected.back()));
  EXPECT_TRUE(rules["tables"].contains("zu"));
  EXPECT_TRUE(rules["tables"].contains("PrevState"));

  // Without --state nothing is written.
  TempDir plain;
  ASSERT_EQ(analyse(plain.path(), f, &out), 0);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(plain.path()), {}), 2);  // us and result.json only
}

TEST(EcgtoolAnalyse, TheBeatsAndTheHeartRateOfTheMitBihWindows) {
  // result.json of the engine library: "rrIntervals" (the first beat's
  // position, then the intervals, in ms) against the reference beats, and
  // "heartRate" against the rate of their mean interval.
  Q12_REQUIRE_SHARED_DATA();
  TempDir work;
  for (const char* window : {"w0", "w1", "w2"}) {
    const std::string base = sharedFile(std::string("edf/mitdb100_500hz_60s_") + window).string();
    std::string out;
    ASSERT_EQ(analyse(work.path(), base + ".edf", &out), 0) << out;
    const ojson d = ojson::parse(out);
    std::vector<double> beats;
    double t = 0;
    for (const std::string& ms : splitText(d["rrIntervals"].get<std::string>(), ','))
      beats.push_back((t += std::stod(ms)) / 1000.0);
    const auto reference = testsupport::readReferenceBeats(base + ".beats.csv", 500);
    const auto score = testsupport::scoreBeats(reference, beats, 0.150);
    EXPECT_EQ(score.matched, score.reference) << window;
    EXPECT_EQ(score.detected, score.reference) << window;
    const double rate = 60.0 * static_cast<double>(reference.size() - 1) / (reference.back() - reference.front());
    // The record's rate (Tc[0][TcChSS]); a varying rhythm shows it between its
    // lowest and highest rate ("69-74-82").
    const double mean = d["parametersTable"]["Tc_0_31"].get<double>();
    EXPECT_NEAR(mean, rate, 1.0) << window;
    const auto shown = splitText(d["mainParameters"]["heartRate"]["value"].get<std::string>(), '-');
    EXPECT_NE(std::find(shown.begin(), shown.end(), std::to_string(std::lround(mean))), shown.end()) << window;
  }
}

// In a folder without reference tables the tool takes the default set of
// the build (bin/US beside it) and says so on stderr; result.json is left
// in the folder as always, and the temporary working folder is gone.
TEST(EcgtoolAnalyse, AFolderWithoutTablesGetsTheDefaultSet) {
  Q12_REQUIRE_SHARED_DATA();
  TempDir work, temporary;
  const std::string f = sharedFile("edf/mitdb100_500hz_60s_w0.edf").string();
  std::string out, err;
  ASSERT_EQ(runCommand("cd " + work.path().string() + " && TMPDIR=" + temporary.path().string() + " " + ecgtool() +
                           " analyse " + f + " 2>" + (temporary / "stderr.txt").string(),
                       &out),
            0)
      << out;
  err = readFile(temporary / "stderr.txt");
  EXPECT_NE(err.find("has no reference tables folder us: the default tables " +
                     (binaryDir() / "bin" / "US").lexically_normal().string() + " are used"),
            std::string::npos)
      << err;
  const ojson d = ojson::parse(out);
  EXPECT_EQ(splitText(d["abnormalityCodes"].get<std::string>(), ',').front(), "41");  // coded: sinus rhythm
  EXPECT_EQ(readFile(work / "result.json") + "\n", out);
  std::filesystem::remove(temporary / "stderr.txt");
  EXPECT_TRUE(std::filesystem::is_empty(temporary.path()));
  EXPECT_FALSE(std::filesystem::exists(work / "us"));
  // A folder of its own (in any case) is read, and the tool says nothing.
  std::filesystem::create_directories(work / "US");
  ASSERT_EQ(runCommand("cd " + work.path().string() + " && " + ecgtool() + " analyse " + f + " 2>&1 >/dev/null", &err),
            0);
  EXPECT_EQ(err, "");
  EXPECT_NE(ojson::parse(readFile(work / "result.json"))["abnormalityCodes"], "41");
}

TEST(EcgtoolAnalyse, WrongUse) {
  std::string out;
  EXPECT_EQ(runCommand(ecgtool() + " analyse 2>&1", &out), 2);
  EXPECT_NE(out.find("no FILE given"), std::string::npos);
  EXPECT_EQ(runCommand(ecgtool() + " analyse --state 2>&1", &out), 2);
}

// With the default reference tables of an installation (bin/US) every
// system recording of the shared data gets a coded conclusion (record 100
// sinus rhythm, the PTB recording an infarction in the inferior or lateral
// leads), and a synthetic normal 12-lead ECG sinus rhythm, no abnormality
// and urgency 1.
TEST(EcgtoolAnalyse, ConclusionsWithTheDefaultTables) {
  Q12_REQUIRE_SHARED_DATA();
  TempDir work;
  std::filesystem::copy(binaryDir() / "bin" / "US", work.path() / "us");
  auto conclusion = [&](const std::filesystem::path& edf) {
    std::string out;
    EXPECT_EQ(analyse(work.path(), edf.string(), &out), 0) << edf;
    const ojson d = ojson::parse(out);
    const int urgency = std::stoi(d["commonRec"]["code"].get<std::string>());
    EXPECT_GE(urgency, 1) << edf;
    EXPECT_LE(urgency, 7) << edf;
    EXPECT_FALSE(d["abnormalityCodes"].get<std::string>().empty()) << edf;
    EXPECT_NE(d["shortComment"].get<std::string>(), "") << edf;
    return d;
  };
  for (const auto& e : std::filesystem::directory_iterator(sharedData() / "edf")) {
    if (e.path().extension() != ".edf") continue;
    const ojson d = conclusion(e.path());
    const std::vector<std::string> codes = splitText(d["abnormalityCodes"].get<std::string>(), ',');
    const std::string name = e.path().filename().string();
    // Record 100 of the MIT-BIH database: sinus rhythm, first in the conclusion.
    if (name.rfind("mitdb100", 0) == 0) {
      EXPECT_EQ(codes.front(), "41") << name;
    }
    // The PTB recording of an acute infero-lateral infarction: an infarction,
    // injury or ischaemia code in the inferior or lateral leads, urgent.
    if (name.rfind("ptb_s0010", 0) == 0) {
      bool found = false;
      for (const auto& [key, text] : d["decision"]["abnormalities"].items()) {
        if (key.rfind("abnormality", 0) != 0) continue;
        const std::string t = text.get<std::string>();
        const bool finding = t.find("нфаркт") != std::string::npos || t.find("овреждение") != std::string::npos ||
                             t.find("Рубцовые") != std::string::npos || t.find("шеми") != std::string::npos;
        const bool site = t.find("нижней") != std::string::npos || t.find("боковой") != std::string::npos;
        found = found || (finding && site);
      }
      EXPECT_TRUE(found) << d["decision"].dump();
      EXPECT_GE(std::stoi(d["commonRec"]["code"].get<std::string>()), 5) << name;
    }
  }

  SyntheticEcgShape shape;
  shape.rate = 500;
  shape.rrVariation = 0.02;
  const SyntheticEcg ecg = makeSyntheticEcg(shape);
  static const char* leads[12] = {"I", "II", "III", "aVR", "aVL", "aVF", "V1", "V2", "V3", "V4", "V5", "V6"};
  EdfRecipe recipe;
  recipe.records = 10;
  recipe.startDate = "03.04.21";
  for (int l = 0; l < 12; ++l) {
    std::vector<std::int16_t> microvolts;
    for (int v : ecg.channels[l]) microvolts.push_back(static_cast<std::int16_t>(v * 10));
    recipe.signals.push_back(systemSignal(leads[l], 500, microvolts));
  }
  writeFile(work.path() / "normal.edf", buildEdf(recipe));
  const ojson normal = conclusion(work.path() / "normal.edf");
  EXPECT_EQ(normal["commonRec"]["code"], "1");
  EXPECT_EQ(normal["abnormalityCodes"], "41");
  EXPECT_EQ(normal["shortComment"], "   Норма ");
}
