// The stage-3 driver on synthetic ECGs with scripted delineation workers:
// the cycle loop and its consensus rounds, the rejections, the failures for
// too few normal complexes with and without a calibration recording, and the
// carry-over between two ECGs.
#include <gtest/gtest.h>

#include "engine/interface/SampleLoader.h"
#include "engine/qrs/DetectQRS.h"
#include "engine/waves/LeadCycleDelineation.h"
#include "engine/waves/PWaveSearch.h"
#include "engine/waves/SecondPWaveSearch.h"
#include "tests/support/StateSnapshot.h"
#include "tools/support/DelineationFixtures.h"
#include "tools/support/EngineRecords.h"
#include "tools/support/SyntheticEcg.h"

using namespace wavestest;

namespace {

const std::string kTooFew = " Мало нормальных комплексов, ЭКГ не подлежит анализу ";
const std::string kTooFewInLead = " Мало нормальных комплексов в отведении ";

// The cycles of the lead with LeadCycleReject 0 (those the cycle loop skips
// for CycleMark 3 included).
int Delineated(int lead) {
  int n = 0;
  for (int c = 1; c <= Cikl[1]; ++c)
    if (LeadCycleReject[lead][c] == 0) ++n;
  return n;
}

// The QRS worker rejects the lead in all but `kept` cycles, counting the
// cycles that the loop skips (CycleMark 3 after cycle formation) as kept.
void KeepOnly(int lead, int kept) {
  for (int c = 1; c <= Cikl[1]; ++c)
    if (CycleMark[1][c] == 3) --kept;
  for (int c = 1; c <= Cikl[1]; ++c) {
    if (CycleMark[1][c] == 3) continue;
    if (kept > 0) --kept;
    else Script().rejected.insert({lead, c});
  }
}

TEST(DelineateWaves, ARegularEcgIsDelineatedInEveryLeadAndCycle) {
  CycleEcgShape shape;
  const CycleEcg e = StageThreeEcg(shape);
  ScriptedWorkers workers;
  DelineateWaves();
  ASSERT_EQ(ErrorFlag, 0) << ChannelZero();
  EXPECT_EQ(ChannelZero(), "");
  EXPECT_EQ(DelineationPass, 2);
  ASSERT_GT(Cikl[1], 8);
  for (int c = 1; c <= Cikl[1]; ++c) {
    if (CycleMark[1][c] == 3) continue;  // too close to the end of the record for a T end
    EXPECT_EQ(CycleRefPoint[1][c], X6[1][c]) << c;
    EXPECT_EQ(GroupPoint13[1][c], X6[1][c] + 22) << c;
    EXPECT_EQ(GroupSpan13[1][c], 22) << c;
    for (int l = 1; l <= 12; ++l) EXPECT_EQ(LeadCycleReject[l][c], 0) << "lead " << l << " cycle " << c;
    // The copy-out: raw points, parameters in mm.
    EXPECT_EQ(WavePoints[2][c][6], X6[1][c]);
    EXPECT_FLOAT_EQ(WaveParams[2][c][7], 6.0f);
  }
  EXPECT_GT(DominantLead[1], 0);
  EXPECT_EQ(DominantForm[1], 6);
  EXPECT_FLOAT_EQ(WaveParams[2][0][7], 6.0f) << "the lead's reference R";
  // The offsets learnt in pass 1: the QRS end 22 after the reference point,
  // the T end after it; the window before the fiducial.
  EXPECT_EQ(RefOffset13, -22);
  EXPECT_LT(RefOffset18, -50);
  EXPECT_GT(PreRefWindow, 0);
  for (int l = 1; l <= 12; ++l) EXPECT_EQ(ApproxFactor[l], 1);
  (void)e;
}

TEST(DelineateWaves, PassOneRepeatsTheRoundWhileTheReferencePointMovesByMoreThanOne) {
  // Every lead puts the QRS onset `shift` samples after the reference point
  // of the round, so the consensus moves the point by `shift` in each round.
  // The reference positions start 12 samples before the QRS, so that the
  // moved points stay on the baseline.
  struct Case {
    int shift, roundsOfPassOne;
  };
  for (const Case t : {Case{0, 2}, Case{1, 2}, Case{2, 3}}) {
    StageThreeEcg(CycleEcgShape{});
    for (int c = 1; c <= Cikl[1]; ++c) X6[1][c] -= 12;
    ScriptedWorkers workers;
    Script().onsetShift = t.shift;
    DelineateWaves();
    ASSERT_EQ(ErrorFlag, 0) << t.shift << ": " << ChannelZero();
    for (int c = 2; c < Cikl[1]; ++c) {
      if (CycleMark[1][c] != 0) continue;
      EXPECT_EQ((Script().qrsCalls[{1, 2, c}]), t.roundsOfPassOne) << "shift " << t.shift << " cycle " << c;
      EXPECT_EQ((Script().qrsCalls[{2, 2, c}]), 1) << "shift " << t.shift << " cycle " << c;
      // Pass 2 starts from pass 1's reference point and moves it once more.
      EXPECT_EQ(CycleRefPoint[1][c], X6[1][c] + t.shift * (t.roundsOfPassOne + 1)) << "shift " << t.shift;
      if (t.shift > 0) {
        EXPECT_EQ(GroupPoint6[1][c], CycleRefPoint[1][c]);
      }
    }
  }
}

TEST(DelineateWaves, ALeadWithFewDelineatedCyclesGetsTheWiderIsolineLimits) {
  // 10 s (F = 1): five delineated cycles keep the limits, four double them.
  for (const int kept : {5, 4}) {
    StageThreeEcg(CycleEcgShape{});
    ScriptedWorkers workers;
    KeepOnly(3, kept);
    DelineateWaves();
    ASSERT_EQ(ErrorFlag, 0) << ChannelZero();
    EXPECT_EQ(Delineated(3), kept);
    EXPECT_EQ(ApproxFactor[3], kept == 5 ? 1 : 2) << kept;
    EXPECT_EQ(ApproxFactor[2], 1);
  }
}

TEST(DelineateWaves, WavesWithoutAmplitudeRejectTheLeadCycleAndAWavyBaselineDropsTheNotch) {
  for (const int swing : {4, 5}) {
    StageThreeEcg(CycleEcgShape{});
    ScriptedWorkers workers;
    Script().noWaves.insert({5, 4});
    Script().notchCode = 2;
    BaselineSwing[6] = swing;
    DelineateWaves();
    ASSERT_EQ(ErrorFlag, 0) << ChannelZero();
    EXPECT_EQ(LeadCycleReject[5][4], 1) << "parameters 4, 7 and 10 all 0";
    EXPECT_EQ(LeadCycleReject[5][5], 0);
    EXPECT_EQ(WaveCodes[6][4][2], swing >= 5 ? 0 : 2) << swing;
    EXPECT_EQ(WaveCodes[7][4][2], 2);
  }
}

TEST(DelineateWaves, TooFewNormalComplexesFailTheEcgUnlessItIsACalibrationRecording) {
  struct Case {
    const char* name;
    std::function<void()> setUp;
    std::string text;       // the lines of channel 0
    bool calibration;
  };
  auto rejectLead = [](int lead, int keep) { return [lead, keep] { KeepOnly(lead, keep); }; };
  // A calibration recording without cycles: the text of both passes and of
  // the final check, then the leads II, V2..V6 in the order of their rank.
  std::string noCycles = kTooFew + "|" + kTooFew + "|" + kTooFew;
  for (const char* lead : {"II", "V4", "V5", "V3", "V6", "V2"}) noCycles += "|" + kTooFewInLead + lead;
  const Case cases[] = {
      {"a group without cycles", [] { Cikl[1] = 0; }, kTooFew, false},
      {"a group without cycles, calibration", [] { Cikl[1] = 0; }, noCycles, true},
      {"no lead delineated",
       [] {
         for (int l = 1; l <= 12; ++l)
           for (int c = 1; c <= 300; ++c) Script().rejected.insert({l, c});
       },
       kTooFew, false},
      {"lead II keeps one cycle", rejectLead(2, 1), kTooFewInLead + "II", false},
      {"lead II keeps two cycles", rejectLead(2, 2), "", false},
      {"lead V1 keeps none", rejectLead(7, 0), "", false},
      {"lead V2 keeps none", rejectLead(8, 0), kTooFewInLead + "V2", false},
      {"leads II and V6 keep none, calibration",
       [] {
         KeepOnly(2, 0);
         KeepOnly(12, 0);
       },
       kTooFewInLead + "II|" + kTooFewInLead + "V6", true},
  };
  for (const Case& t : cases) {
    StageThreeEcg(CycleEcgShape{});
    ScriptedWorkers workers;
    CalibrationMode = t.calibration ? 1 : 0;
    t.setUp();
    DelineateWaves();
    EXPECT_EQ(ChannelZero(), t.text) << t.name;
    EXPECT_EQ(ErrorFlag, !t.text.empty() && !t.calibration ? 1 : 0) << t.name;
    // A calibration recording goes on to the end of the stage.
    if (t.calibration) {
      EXPECT_GT(PreRefWindow, 0) << t.name;
    }
  }
}

TEST(DelineateWaves, TheQrsWidthSplitMayAskForPassTwoOnceMore) {
  StageThreeEcg(CycleEcgShape{});
  ScriptedWorkers workers;
  int splits = 0;
  Script().split = [&splits] {
    ++splits;
    if (DelineationPass == 2) DelineationPass = 1;  // gives cycles back every time
  };
  DelineateWaves();
  ASSERT_EQ(ErrorFlag, 0) << ChannelZero();
  EXPECT_EQ(splits, 3) << "pass 1, pass 2 and pass 2 once more";
  EXPECT_EQ(DelineationPass, 2);
  EXPECT_EQ((Script().qrsCalls[{2, 2, 5}]), 2);
}

TEST(DelineateWaves, WhatAnEarlierEcgLeftInTheFormClassesAndPSearchTablesIsNotUsed) {
  StageThreeEcg(CycleEcgShape{});
  // As a previous ECG may leave them: a wide-complex kind, every cycle marked
  // with it, P-search values in every lead cycle.
  CycleKindCode = 3;
  for (int c = 1; c <= MaxCycles; ++c) {
    CycleShapeCode[1][c] = 3;
    for (int l = 1; l <= 12; ++l) {
      CyclePSearchValue[l][c] = 7;
      CyclePSearchLevel[l][c] = 7;
    }
  }
  ScriptedWorkers workers;
  for (int c = 1; c <= MaxCycles; ++c) Script().rejected.insert({4, c});  // aVR is never delineated
  DelineateWaves();
  ASSERT_EQ(ErrorFlag, 0) << ChannelZero();
  EXPECT_EQ(CycleKindCode, 0);
  for (int c = 1; c <= MaxCycles; ++c) {
    EXPECT_EQ(CycleShapeCode[1][c], 0) << c;
    EXPECT_EQ(CyclePSearchValue[4][c], 0) << c;
    EXPECT_EQ(CyclePSearchLevel[4][c], 0) << c;
  }
  EXPECT_FLOAT_EQ(WaveParams[2][0][7], 6.0f) << "the base cycles are this ECG's";
}

// Loads a synthetic ECG of 12 leads as the current ECG without resetting the
// engine, and runs stages 1 to 3 (the scripted workers with the P searches).
void AnalyseInARow(const testsupport::SyntheticEcgShape& shape) {
  const auto e = testsupport::makeSyntheticEcg(shape);
  auto rec = testsupport::recordOf(e.channels, e.rate);
  AnalysisMode = 0;
  for (int i = 1; i <= MaxLeads; ++i) LeadOrder[i] = i;
  rec->FInfo.kd1 = 0;
  bool steps = false;
  ConclLogger::Clear(ONEECG);
  LoadECGSamples(*rec, false, steps);
  ASSERT_EQ(ErrorFlag, 0);
  DetectQRS();
  ASSERT_EQ(ErrorFlag, 0);
  FormCycles();
  ASSERT_EQ(ErrorFlag, 0);
  ScriptedWorkers workers;
  Script().afterP = [](int g, int l, int c) { SearchPWaves(g, l, c); };
  Script().afterT = [](int g, int l, int c) { SearchSecondPWave(g, l, c); };
  Script().split = [] {
    // A wide-complex kind in every other cycle, as the QRS-width split marks them.
    CycleKindCode = 2;
    for (int c = 1; c <= Cikl[1]; c += 2) CycleShapeCode[1][c] = 2;
  };
  DelineateWaves();
}

TEST(DelineateWaves, TheSecondOfTwoEcgsGetsTheTablesOfAFreshEngine) {
  testsupport::SyntheticEcgShape first;
  first.rrSeconds = 0.6;
  first.seconds = 20;
  first.ventricularBeats = {5, 11};
  first.tremorRms = 3;
  testsupport::SyntheticEcgShape second;
  second.rrSeconds = 0.9;
  second.rrVariation = 0.03;
  // The second ECG in a fresh engine.
  ResetEngineState();
  Readk();
  AnalyseInARow(second);
  ASSERT_EQ(ErrorFlag, 0) << ChannelZero();
  const auto fresh = testsupport::StateSnapshot();
  // The same after the first ECG, which leaves other tables.
  ResetEngineState();
  Readk();
  AnalyseInARow(first);
  ASSERT_EQ(ErrorFlag, 0) << ChannelZero();
  const auto left = testsupport::StateSnapshot();
  for (const char* name :
       {"WavePoints", "WaveParams", "CycleRefPoint", "CycleSecondPPoint1", "CycleShapeCode", "RefOffset18"})
    ASSERT_NE(left.at(name), fresh.at(name)) << name;
  AnalyseInARow(second);
  const auto after = testsupport::StateSnapshot();
  for (const auto& [name, text] : fresh) EXPECT_EQ(after.at(name), text) << name;
}

// ---- One lead cycle ---------------------------------------------------------

// Lead 1, cycle 1 of a one-lead group: a complex at 200 (onset 195, R apex
// 205, end 220), the previous T end at `left` and this cycle's T end at 400;
// SparseSignal holds a point at every sample: `level` before the complex, 0
// from it on.
void OneLeadCycle(long left, const std::function<double(long)>& level) {
  setUpRow(1, 2500);
  Readk();
  for (long p = 1; p <= 2500; ++p) {
    const double v = p < 195 ? level(p) : (p >= 200 && p <= 210 ? 80 - 16 * std::abs(p - 205) : 0);
    SparseSignal[1][p] = AnSignal[1][p] = static_cast<int>(std::lround(v));
  }
  Cikl[1] = 1;
  QrsOnset[1][1] = 195;
  RStart[1][1] = 200;
  QrsPeak[1][1] = 205;
  QrsTrough[1][1] = 212;
  QrsOffset[1][1] = 220;
  X6[1][1] = 195;
  CycleTEnd[1][0] = static_cast<std::int32_t>(left);
  CycleTEnd[1][1] = 400;
  for (int c = 0; c <= MaxCycles; ++c) IsolineSlope[1][c] = -100;
  DelinContext = TDelinContext{};
  DelinContext.RefPoint = 196;
  ApproxFactor[1] = 1;
  ApproxCount = 0;
}

TEST(DelineateLeadCycle, ASteepLeftIsolineIsRejectedBeforeThePolylineOnlyOverFifteenSamplesOrMore) {
  // The baseline before the complex rises at 1 per sample (26.6 degrees)
  // into a level of 0 at the right isoline point 195.
  auto ramp = [](long p) { return static_cast<double>(p - 195); };
  struct Case {
    long left;
    int factor;
    bool rejectedWithoutPolyline;
  };
  for (const Case t : {Case{175, 1, true}, Case{181, 1, false}, Case{175, 2, false}}) {
    OneLeadCycle(t.left, ramp);
    ApproxFactor[1] = t.factor;
    ScriptedWorkers workers;
    DelineateLeadCycle(1, 1, 1, 1, 1);
    const std::string what = "segment " + std::to_string(195 - t.left) + ", factor " + std::to_string(t.factor);
    if (t.rejectedWithoutPolyline) {
      EXPECT_NEAR(DelinContext.IsoAngle, -26.57, 0.01) << what;
      EXPECT_EQ(LeadCycleReject[1][1], 1) << what;
      EXPECT_EQ(ApproxCount, 0) << what << ": the polyline was built";
      EXPECT_EQ((Script().qrsCalls[{1, 1, 1}]), 0) << what;
    } else {
      EXPECT_GE(ApproxCount, 1) << what << ": the polyline decides";
    }
  }
}

TEST(DelineateLeadCycle, TheRightIsolineLimitIsFourteenDegreesWithoutALengthCondition) {
  // Flat before the complex; the T end 200 samples after the isoline point
  // lies 110 above it (slope 0.55: 15.4 degrees) or 90 (0.45: 12.7 degrees).
  for (const int rise : {110, 90}) {
    OneLeadCycle(100, [](long) { return 0.0; });
    for (long p = 230; p <= 2500; ++p) SparseSignal[1][p] = AnSignal[1][p] = p >= 395 ? rise : 0;
    ScriptedWorkers workers;
    DelineateLeadCycle(1, 1, 1, 1, 1);
    EXPECT_EQ(LeadCycleReject[1][1], rise == 110 ? 1 : 0) << rise << ": angle " << DelinContext.IsoAngle;
    EXPECT_EQ(WavePoints[1][1][13], rise == 110 ? 0 : 196 + 22) << "the right workers ran";
  }
}

TEST(DelineateLeadCycle, ALeadWithoutAUsableComplexIsNotAnalysedAndItsContextIsStillCopiedOut) {
  OneLeadCycle(100, [](long) { return 0.0; });
  QrsDriftMark[1][1] = 4;
  WavePoints[1][1][6] = 77;
  WaveParams[1][1][7] = 5;
  ScriptedWorkers workers;
  DelineateLeadCycle(1, 1, 1, 1, 1);
  EXPECT_EQ(LeadCycleReject[1][1], 2);
  EXPECT_EQ(WavePoints[1][1][6], 0);
  EXPECT_EQ(WaveParams[1][1][7], 0);
}

} // namespace
