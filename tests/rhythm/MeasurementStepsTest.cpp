// The steps of stage 4 between the measurements: the heart rate and RR range
// with the rhythm code they give, the premature-beat marks, the pause
// classification, the pause wave search, the record's QT and the P-wave
// consensus of a group.
#include <gtest/gtest.h>

#include <vector>

#include "engine/rhythm/HeartRate.h"
#include "engine/rhythm/PWaveConsensus.h"
#include "engine/rhythm/PauseClassification.h"
#include "engine/rhythm/PauseWaveSearch.h"
#include "engine/rhythm/PrematureBeatMarks.h"
#include "engine/rhythm/RecordQT.h"
#include "tests/rhythm/MeasurementFixtures.h"

using namespace measuretest;

namespace {

// A fresh state with one group of `leads` leads and the cycles whose
// intervals (before each cycle from the second on) are `rr`; all cycles
// normal.
void Group(const std::vector<int>& rr, int leads = 12) {
  ResetEngineState();
  LeadsPerGroup = leads;
  GroupCount = 1;
  LeadCount = leads;
  for (int i = 1; i <= leads; ++i) LeadOrder[i] = i;
  for (int k = 1; k <= 8; ++k) RowLimits[k] = k == 2 && leads >= 6 ? 1 : 0;
  RowFactors[2] = leads >= 6 ? 1.0f : 0.1f;
  RecordUnits = 1;
  SampleCount = 2500;
  Cikl[1] = static_cast<std::int16_t>(rr.size() + 1);
  std::int32_t position = 100;
  CycleRefPoint[1][1] = position;
  X6[1][1] = position;
  for (std::size_t i = 0; i < rr.size(); ++i) {
    CycleRR(1, static_cast<long>(i) + 2) = rr[i];
    position += rr[i];
    CycleRefPoint[1][static_cast<long>(i) + 2] = position;
    X6[1][static_cast<long>(i) + 2] = position;
  }
}

std::vector<int> Repeat(int rr, int n) { return std::vector<int>(static_cast<std::size_t>(n), rr); }

} // namespace

// ---- Heart rate, RR range and rhythm code ---------------------------------

TEST(HeartRate, EqualIntervalsGiveTheRateButNoRangeAndNoArrhythmia) {
  Group(Repeat(200, 12));
  HeartRate = 70;
  MinHeartRate = 60;
  MaxHeartRate = 80;
  MeasureHeartRate();
  EXPECT_EQ(HeartRate, 75);
  EXPECT_EQ(GlobalMeanRR, 200);
  EXPECT_EQ(MinHeartRate, 0);
  EXPECT_EQ(MaxHeartRate, 0);
  EXPECT_EQ(RRShortest, 0);
  EXPECT_EQ(RRLongest, 0);
  EXPECT_EQ(RRLongestNormal, 200);
  // Both rates 0 and no ectopic beats: a regular rhythm is no arrhythmia.
  EXPECT_EQ(tpr.Tp0[Tp0Ritm], 0);
}

TEST(HeartRate, WithoutACountedIntervalTheRateOfTheDetectionStays) {
  Group({190});  // two cycles: the first interval is never counted
  HeartRate = 79;
  MeasureHeartRate();
  EXPECT_EQ(HeartRate, 79);
  EXPECT_EQ(GlobalMeanRR, 0);
  EXPECT_EQ(MinHeartRate, 0);
  EXPECT_EQ(MaxHeartRate, 0);
  EXPECT_EQ(tpr.Tp0[Tp0Ritm], 0);
}

TEST(HeartRate, TheRangeOfTheIntervalsGivesTheRatesAndTheArrhythmiaCode) {
  struct Case {
    std::vector<int> rr;
    int rate, low, high, code;
  };
  const Case cases[] = {
      {{180, 200, 220, 180, 200, 220, 180, 200, 220},
       74,
       68,
       83,
       1},  // 68 <= 0.9 x 83; the first interval is not in the mean
      {{195, 200, 205, 195, 200, 205, 195, 200, 205}, 75, 73, 77, 0},
      {{150, 300, 150, 150, 150, 150}, 83, 50, 100, 1},
  };
  for (const Case& c : cases) {
    Group(c.rr);
    MeasureHeartRate();
    EXPECT_EQ(HeartRate, c.rate);
    EXPECT_EQ(MinHeartRate, c.low);
    EXPECT_EQ(MaxHeartRate, c.high);
    EXPECT_EQ(tpr.Tp0[Tp0Ritm], c.code) << c.rr.front();
  }
}

TEST(HeartRate, PrematureBeatsCountForTheRateOnlyInFibrillation) {
  // Cycle 6 comes early (120) and is followed by a pause (280).
  std::vector<int> rr = Repeat(200, 12);
  rr[4] = 120;
  rr[5] = 280;
  for (const int code : {0, 9}) {
    Group(rr);
    CycleMark[1][6] = 1;
    SupraventricularLevel = 2;
    tpr.Tp0[Tp0Ritm] = code;
    MeasureHeartRate();
    if (code == 0) {
      EXPECT_EQ(HeartRate, 75);     // the intervals around the premature beat are left out
      EXPECT_EQ(RRShortest, 0);     // all counted intervals equal: no range
    } else {
      EXPECT_EQ(RRShortest, 120);
      EXPECT_EQ(RRLongest, 280);
      EXPECT_EQ(MaxHeartRate, 125);
      EXPECT_EQ(MinHeartRate, 54);
    }
  }
}

TEST(HeartRate, WithEctopicBeatsTheArrhythmiaCodeNeedsAWideSpread) {
  struct Case {
    std::vector<int> rr;
    float units;
    int before, after;
  };
  const Case cases[] = {
      {{180, 230, 180, 230, 180, 230}, 1.0f, 0, 1},  // 180 + 45 < 230, 180 < 0.8 x 230
      {{180, 230, 180, 230, 180, 230}, 2.0f, 0, 0},  // a 20-s record needs 60 and 0.75
      {{170, 240, 170, 240, 170, 240}, 2.0f, 0, 1},
      {{190, 210, 190, 210, 190, 210}, 1.0f, 1, 0},  // a code 1 without the spread is cleared
  };
  for (const Case& c : cases) {
    Group(c.rr);
    RecordUnits = c.units;
    SupraventricularLevel = 2;
    tpr.Tp0[Tp0Ritm] = c.before;
    MeasureHeartRate();
    EXPECT_EQ(tpr.Tp0[Tp0Ritm], c.after) << c.rr.front() << " " << c.units;
  }
}

// ---- Premature and wide beat marks ------------------------------------------

TEST(PrematureBeats, EarlyBeatLabelsMarkSupraventricularPrematureBeats) {
  Group({200, 200, 130, 260, 200, 200, 120});
  MeanNormalRR = 200;
  GlobalMeanRR = 200;
  RhythmCode[1][2] = 5;  // label 5: premature whatever its intervals
  RhythmCode[1][4] = 1;  // 130 < 0.7 x 200
  RhythmCode[1][8] = 1;  // the last cycle: the first test alone (120 < 140)
  RhythmCode[1][6] = 1;  // 200: not early
  MarkEarlyBeats();
  EXPECT_EQ(CycleMark[1][2], 1);
  EXPECT_EQ(CycleMark[1][4], 1);
  EXPECT_EQ(CycleMark[1][8], 1);
  EXPECT_EQ(CycleMark[1][6], 0);
  EXPECT_EQ(SupraventricularLevel, 2);
}

TEST(PrematureBeats, ALoneVentricularEpisodeBeatBecomesAVentricularBeat) {
  Group(Repeat(200, 9));
  CycleMark[1][3] = 6;  // alone
  CycleMark[1][6] = 4;  // a run of three: 4, 6, 5
  CycleMark[1][7] = 6;
  CycleMark[1][8] = 5;
  ReviewVentricularRun(1, 3);
  ReviewVentricularRun(1, 7);
  EXPECT_EQ(CycleMark[1][3], 4);
  EXPECT_EQ(CycleMark[1][7], 6);
  EXPECT_EQ(MarkedAny, 2);
}

TEST(PrematureBeats, RunsOfEarlyBeatsAndTheMeanNormalQrs) {
  Group(Repeat(200, 7));
  for (int c = 1; c <= 8; ++c) GroupSpan13[1][c] = 25;
  GroupSpan13[1][4] = 40;
  CycleMark[1][3] = 4;  // ventricular
  CycleMark[1][5] = 1;  // then an early one: cycle 4 between them becomes early too
  RhythmCode[1][4] = 1;
  MarkEarlyBeatRuns();
  EXPECT_EQ(CycleMark[1][4], 1);
  EXPECT_FLOAT_EQ(CycleQRSSeconds[1][4], 0.16f);
  EXPECT_FLOAT_EQ(MeanNormalQRS, 0.1f);  // cycles 1, 2, 6, 7, 8
  EXPECT_EQ(SupraventricularLevel, 2);
}

// ---- Pause classification ---------------------------------------------------

TEST(ClassifyPause, APauseAfterAnUnusableBeatChangesNothing) {
  Group({200, 200, 170, 200});
  MeanRR[1] = 200;
  CycleMark[1][3] = 3;
  I16 counter = 0;
  ClassifyPause(1, 4, false, counter);
  EXPECT_EQ(RhythmFlags[7], 0);
  EXPECT_EQ(RhythmFlags[8], 0);
  EXPECT_EQ(BlockedBeatCount, 0);
}

TEST(ClassifyPause, APWaveInThePauseFromAVeryLongPQ) {
  Group({200, 200, 400, 200, 200});
  MeanRR[1] = 200;
  wes[1][4] = 4;
  Dpq[1][4] = 0.7f;
  for (int l = 1; l <= 12; ++l) WaveCodes[l][4][2] = 2;
  I16 counter = 0;
  ClassifyPause(1, 4, false, counter);
  EXPECT_EQ(PausePPos, CycleRefPoint[1][4] - 175);
  EXPECT_EQ(RhythmFlags[8], 1);
  EXPECT_EQ(BlockedBeatCount, 1);
  for (int l = 1; l <= 12; ++l) EXPECT_EQ(WaveCodes[l][4][2], 0) << l;
  // Counting mode counts it.
  BlockedBeatCount = 0;
  ClassifyPause(1, 4, true, counter);
  EXPECT_EQ(counter, 1);
  EXPECT_EQ(BlockedBeatCount, 0);
}

TEST(ClassifyPause, APauseOfTwoIntervalsWithoutPWaveIsASinoatrialBlock) {
  Group({200, 200, 400, 200, 200});
  MeanRR[1] = 200;
  I16 counter = 0;
  ClassifyPause(1, 4, false, counter);
  EXPECT_EQ(RhythmFlags[7], 1);
  EXPECT_EQ(BlockedBeatCount, 0);
  // A pause of 1.3 intervals is a sinus irregularity.
  Group({200, 200, 260, 200, 200});
  MeanRR[1] = 200;
  ClassifyPause(1, 4, false, counter);
  EXPECT_EQ(RhythmFlags[7], 0);
}

TEST(ClassifyPause, AProgressivePQAroundThePauseIsAWenckebachBlock) {
  Group({200, 200, 200, 400, 200, 200, 200});
  MeanRR[1] = 200;
  PQmin1 = 0.16f;
  PQmax1 = 0.30f;
  const float pq[] = {0, 0.16f, 0.16f, 0.16f, 0.16f, 0.22f, 0.30f, 0.16f};
  for (int c = 1; c <= 8; ++c) {
    Dpq[1][c] = pq[c - 1];
    wes[1][c] = 3;
  }
  I16 counter = 0;
  ClassifyPause(1, 5, false, counter);
  EXPECT_EQ(MigState, 2);
  EXPECT_EQ(RhythmFlags[10], 1);
  EXPECT_FLOAT_EQ(tpr.Tc[0][TcPQ], 0.16f);
  EXPECT_FLOAT_EQ(tpr.Tc[0][TcPQmin], 0.16f);
  EXPECT_FLOAT_EQ(tpr.Tc[0][TcPQmax], 0.30f);
  EXPECT_EQ(BlockedBeatCount, 2);
}

// ---- Pause wave search ------------------------------------------------------

namespace {

// Lead 1 flat at 10 with a hump of `height` over `width` samples at `apex`.
void Hump(std::int32_t apex, int height, int width) {
  for (std::int32_t i = 1; i <= 2500; ++i) {
    const double d = std::abs(i - apex) / (width / 2.0);
    AnSignal[1][i] = static_cast<std::int16_t>(10 + (d < 1 ? std::lround(height * (1 - d)) : 0));
  }
}

} // namespace

TEST(PauseWaveSearch, ASmallSeparateWaveBeforeThePWaveIsFound) {
  Group({400}, 1);
  CycleTEnd[1][1] = 200;
  GroupPoint1[1][2] = 480;
  BaselineSwing[1] = 2;
  Hump(300, 30, 20);
  FindPauseWave(1, 2, 1);
  EXPECT_EQ(CyclePSearchPoint[1][2], 300);
  EXPECT_EQ(CyclePSearchLevel[1][2], 28);  // its height less the lead's noise level
}

TEST(PauseWaveSearch, WideWavesAndEmptyWindowsLeaveTheCandidate) {
  struct Case {
    std::int32_t tEnd, pOnset;
    int width;
  };
  for (const Case& c : {Case{200, 480, 60}, Case{200, 340, 20}, Case{0, 480, 20}, Case{200, 0, 20}}) {
    Group({400}, 1);
    CycleTEnd[1][1] = c.tEnd;
    GroupPoint1[1][2] = c.pOnset;
    if (c.pOnset == 0) CycleRefPoint[1][2] = 0;
    CyclePSearchPoint[1][2] = 7;
    Hump(300, 30, c.width);
    FindPauseWave(1, 2, 1);
    EXPECT_EQ(CyclePSearchPoint[1][2], 7) << c.tEnd << " " << c.pOnset << " " << c.width;
  }
}

// ---- QT of the record -------------------------------------------------------

TEST(RecordQT, LeadsWithATallTWaveGiveTheWeightedMeanQT) {
  // II (QT 0.412 s, weight 1) and III (0.42 s, weight 3); then II at 0.40 s,
  // more than 3 samples below the weighted mean, counts no more.
  for (const float qtOfII : {0.412f, 0.40f}) {
    Group(Repeat(200, 8));
    tpr.Tc[2][TcTPlus] = 2;
    tpr.Tc[3][TcTMinus] = 1.5f;
    for (int c = 1; c <= 9; ++c) {
      WaveParams[2][c][29] = qtOfII;
      TSlope[2][c] = 1;
      WaveParams[3][c][29] = 0.42f;
      TSlope[3][c] = 3;
      WaveParams[4][c][29] = 0.50f;  // T of aVR below 0.9 mm: left out
      TSlope[4][c] = 1;
    }
    WaveParams[2][9][29] = 0.60f;  // the last cycle is never used
    CycleSecondPPoint1[3][4] = 900;  // nor a cycle with a P wave after it
    WaveParams[3][4][29] = 0.60f;
    tpr.Tc[0][TcQT] = 0.3f;
    MeasureRecordQT();
    const double expected = qtOfII > 0.41f ? (103 + 3 * 105) / (4.0 * 250) : 0.42;
    EXPECT_NEAR(tpr.Tc[0][TcQT], expected, 1e-6) << qtOfII;
    EXPECT_FLOAT_EQ(QTWork, tpr.Tc[0][TcQT]);
  }
}

TEST(RecordQT, WithoutATWaveAbove09mmTheQTStays) {
  Group(Repeat(200, 8));
  for (int c = 1; c <= 9; ++c) {
    WaveParams[2][c][29] = 0.40f;
    TSlope[2][c] = 1;
  }
  tpr.Tc[2][TcTPlus] = 0.9f;
  tpr.Tc[0][TcQT] = 0.37f;
  MeasureRecordQT();
  EXPECT_EQ(QTWork, 0);
  EXPECT_FLOAT_EQ(tpr.Tc[0][TcQT], 0.37f);
}

// ---- P-wave consensus of a group --------------------------------------------

TEST(PWaveConsensus, ACandidateNeedsTheAgreementOfAnotherLeadInTwelveLeads) {
  Group(Repeat(200, 3));
  CyclePSearchPoint[2][2] = 500;
  CyclePSearchLevel[2][2] = 20;
  ConsensusPWaves();
  EXPECT_EQ(LateP[1][2], 0);  // one lead alone
  EXPECT_FLOAT_EQ(LatePWeight[1][2], 2);
  // V3 agrees within 16 samples; V5 through its candidate after cycle 1,
  // whose strength counts.
  CyclePSearchPoint[9][2] = 505;
  CyclePSearchLevel[9][2] = 10;
  CycleSecondPPoint1[11][1] = 497;
  CycleSecondPSize[11][1] = 30;
  CycleSecondPSize[11][2] = 70;
  ConsensusPWaves();
  EXPECT_EQ(LateP[1][2], 500);
  EXPECT_FLOAT_EQ(LatePWeight[1][2], 2 + 1 + 3);
}

TEST(PWaveConsensus, AOneLeadGroupAgreesWithItself) {
  Group(Repeat(200, 3), 1);
  CyclePSearchPoint[1][3] = 700;
  CyclePSearchLevel[1][3] = 15;
  ConsensusPWaves();
  EXPECT_EQ(LateP[1][3], 700);
  EXPECT_FLOAT_EQ(LatePWeight[1][3], 3);
}

TEST(PWaveConsensus, NoSecondPWavesAtARateOf110) {
  Group(Repeat(200, 3));
  HeartRate = 110;
  for (int l = 1; l <= 12; ++l) {
    tpr.Tc[l][TcPPlus] = 1;
    tpr.Tc[l][TcPMinus] = 0.5f;
    CycleSecondPSize[l][2] = 20;
  }
  AtrialWaveAmp[5] = 3;
  FindHalfIntervalPWaves();
  EXPECT_FLOAT_EQ(PAmplitudeSum, 18);
  EXPECT_FLOAT_EQ(PAmplitudeSumClear, 16.5f);  // all but aVL, which has atrial waves
  EXPECT_EQ(RhythmFlags[3], 0);
}
