// The steps of the rhythm decision: the rhythm code from the findings, the
// regular P-wave leads, the RR statistics, the fibrillation vote, and the
// record's PQ, hidden P waves and atrial interval.
#include <gtest/gtest.h>

#include <cfenv>

#include "engine/rhythm/AtrioventricularConduction.h"
#include "engine/rhythm/Fibrillation.h"
#include "engine/rhythm/FibrillationVote.h"
#include "engine/rhythm/RRStatistics.h"
#include "engine/rhythm/RegularPLeads.h"
#include "tests/rhythm/RhythmStateFixture.h"

using namespace rhythmtest;

TEST(SetRhythmCodeAndRates, TheHighestFindingWithItsPrecedences) {
  struct Case {
    std::initializer_list<int> flags;
    int start, code;
  };
  const Case cases[] = {{{11}, 0, 11}, {{1, 9}, 0, 9}, {{6, 12}, 0, 12}, {{6, 8}, 0, 6},
                        {{15}, 7, 15}, {{15}, 10, 10}, {{}, 4, 4}};
  for (const Case& k : cases) {
    FreshRecord();
    tpr.Tp0[Tp0Ritm] = k.start;
    for (int f : k.flags) RhythmFlags[f] = 1;
    SetRhythmCodeAndRates();
    EXPECT_EQ(tpr.Tp0[Tp0Ritm], k.code);
  }
  // Fibrillation in a standard layout clears the record's PQ and P duration.
  FreshRecord();
  tpr.Tc[0][TcPDur] = 0.1f;
  tpr.Tc[0][TcPQ] = 0.16f;
  RhythmFlags[9] = 1;
  SetRhythmCodeAndRates();
  EXPECT_EQ(tpr.Tc[0][TcPQ], 0);
  EXPECT_EQ(tpr.Tc[0][TcPDur], 0);
}

TEST(SetRhythmCodeAndRates, AtrialRateAndConductionRatio) {
  struct Case {
    int heartRate, spread, ratio;
  };
  // Regular flutter at 300 per minute: 2:1 at 150, 3:1 at 100, nothing at
  // 120 (ratio 2.5) or with a rate spread of 20.
  for (const Case k : {Case{150, 15, 2}, Case{100, 10, 3}, Case{120, 10, 0}, Case{150, 20, 0}}) {
    FreshRecord();
    RhythmFlags[12] = 1;
    AtrialWaveRate = 300;
    HeartRate = k.heartRate;
    MinHeartRate = k.heartRate - k.spread / 2;
    MaxHeartRate = MinHeartRate + k.spread;
    SetRhythmCodeAndRates();
    EXPECT_EQ(tpr.Tc[0][TcChPS], 300);
    EXPECT_EQ(tpr.Tp0[Tp0N_1], k.ratio) << k.heartRate << " " << k.spread;
    EXPECT_EQ(tpr.Tc[1][TcChSS], k.heartRate);
  }
  // Without a heart rate (no normal interval, the rates 0, so no spread)
  // there is no ratio and no division by the rate: the floating-point unit
  // raises no division-by-zero flag.
  FreshRecord();
  RhythmFlags[12] = 1;
  AtrialWaveRate = 300;
  HeartRate = 0;
  std::feclearexcept(FE_ALL_EXCEPT);
  SetRhythmCodeAndRates();
  EXPECT_FALSE(std::fetestexcept(FE_DIVBYZERO));
  EXPECT_EQ(tpr.Tc[0][TcChPS], 300);
  EXPECT_EQ(tpr.Tp0[Tp0N_1], 0);
}

TEST(CountRegularPLeads, LeadsWithTheirUsualPWave) {
  // One group of two leads, twelve cycles; lead I shows its usual P in ten.
  FreshRecord(2);
  GlobalMeanRR = 200;
  Cycles(1, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, Every(200));
  for (int L = 1; L <= 2; ++L) {
    tpr.Tc[L][TcPPlus] = 1.0f;
    tpr.Tc[L][TcP] = 1.0f;
    WaveParams[L][0][25] = 0.16f;
  }
  for (int c = 1; c <= 12; ++c) {
    auto& w = WaveParams[1][c];
    w[1] = 1.0f;
    w[3] = 1.0f;
    w[24] = 0.1f;
    w[25] = c <= 2 ? 0 : 0.16f;  // two cycles without a PQ
  }
  CountRegularPLeads();
  EXPECT_EQ(Amerc, 1);
  EXPECT_FLOAT_EQ(AmercPSum, 1.0f);
  // With a single cycle nothing is examined.
  Cikl[1] = 1;
  CountRegularPLeads();
  EXPECT_EQ(Amerc, 0);
  // A P of 0.3 mm makes a candidate of the only lead of a one-lead record
  // only.
  FreshRecord(1);
  tpr.Tc[1][TcP] = 0.3f;
  GlobalMeanRR = 200;
  Cycles(1, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, Every(200));
  WaveParams[1][0][25] = 0.16f;
  for (int c = 1; c <= 12; ++c) {
    WaveParams[1][c][1] = 0.3f;
    WaveParams[1][c][3] = 0.3f;
    WaveParams[1][c][25] = 0.16f;
  }
  tpr.Tc[1][TcPPlus] = 0.3f;
  CountRegularPLeads();
  EXPECT_EQ(Amerc, 1);
}

TEST(GradeIrregularity, SinoatrialWenckebachPattern) {
  // Intervals 400, 400, 400, 330, 290, 260 ending at cycles 1..6, 520 after
  // cycle 6; stage 1 labelled cycle 6 early and cycle 7 a pause.
  for (const int fourth : {330, 310}) {
    FreshRecord();
    Cycles(1, {0, 0, 0, 0, 0, 1, 0}, {400, 400, 400, fourth, 290, 260, 520});
    RhythmCode[1][6] = 1;
    RhythmCode[1][7] = 6;
    GradeIrregularity();
    EXPECT_EQ(RhythmFlags[11] != 0, fourth == 330) << fourth;  // 310 < 1.1 x 290
    EXPECT_EQ(CycleMark[1][6], fourth == 330 ? 0 : 1);
    EXPECT_EQ(RhythmFlags[1], 1);
    EXPECT_EQ(tpr.Tp0[Tp0Aritm], 2);
  }
}

TEST(ReviseRRStatistics, ReferenceIntervalsAndPrematureMarks) {
  // Without premature beats the reference intervals stay as they came.
  FreshRecord();
  GlobalMeanRR = 201;
  HeartRate = 75;
  MeanRR[1] = 199;
  Cycles(1, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {200, 190, 210, 200, 205, 195, 200, 200, 210, 190});
  ReviseRRStatistics();
  EXPECT_EQ(GlobalMeanRR, 201);
  EXPECT_EQ(HeartRate, 75);
  EXPECT_EQ(MeanRR[1], 199);
  EXPECT_EQ(RRShortest, 190);
  EXPECT_EQ(RRLongest, 210);
  EXPECT_EQ(NormalPairCount, 8);
  // A premature mark that the spread of an irregular rhythm explains is
  // taken back, and the statistics count it as normal.
  FreshRecord();
  GlobalMeanRR = 200;
  MeanRR[1] = 200;
  Cycles(1, {0, 0, 0, 0, 1, 0, 0, 0, 0, 0}, {200, 160, 240, 170, 162, 230, 200, 180, 240, 200});
  ReviseRRStatistics();
  EXPECT_EQ(CycleMark[1][5], 0);
  EXPECT_EQ(Class1Count, 0);
}

TEST(ReviseRRStatistics, LongIrregularRecordsCountWide) {
  // 300 normal cycles of alternating 30 and 90 samples: the irregularity
  // count passes 255 within a pass; it ends 0 or 1.
  FreshRecord(12, 15000);
  GlobalMeanRR = 60;
  Cikl[1] = 300;
  for (int c = 1; c <= 300; ++c) {
    CycleMark[1][c] = c == 150 ? 1 : 0;
    CycleRR(1, c) = c % 2 == 0 ? 30 : 90;
  }
  CycleRR(1, 301) = 90;
  EXPECT_NO_THROW(ReviseRRStatistics());
  EXPECT_EQ(Ar_, 1);
  EXPECT_EQ(IrregularRR, 1);
  EXPECT_EQ(tpr.Tp0[Tp0Aritm], 3);
}

TEST(ReviseRRStatistics, AnIrregularityCountPastAByteStillDecides) {
  // 300 normal cycles alternating 110 and 152 samples: no single step and no
  // spread makes the sequence irregular, but every normal cycle adds to the
  // irregularity count (about 296 in one pass). With the one premature beat
  // (kept: the migration analysis marked it) the count decides that the
  // sequence is irregular; a count held in a byte would have wrapped to 40
  // and missed the 0.3 share of the intervals.
  FreshRecord(12, 15000);
  GlobalMeanRR = 131;
  MeanRR[1] = 131;
  Cikl[1] = 300;
  for (int c = 1; c <= 301; ++c) CycleRR(1, c) = c % 2 == 0 ? 152 : 110;
  for (int c = 1; c <= 300; ++c) CycleMark[1][c] = c == 150 ? 1 : 0;
  MigClass[1][150] = 1;
  ReviseRRStatistics();
  EXPECT_EQ(CycleMark[1][150], 1);
  EXPECT_EQ(RRShortest, 110);
  EXPECT_EQ(RRLongest, 152);
  EXPECT_EQ(Ar_, 1);
  EXPECT_EQ(IrregularRR, 1);
  EXPECT_EQ(tpr.Tp0[Tp0Aritm], 3);
}

TEST(RebaseTachycardia, TheSlowerPFamilyBecomesTheRhythm) {
  // A fast record whose beats alternate: the late-labelled beats (300
  // samples) carry the P family the migration weights call their own, the
  // early ones (150 samples) the other. 150 pairs put 45,000 samples into
  // the sum of the late intervals, beyond 16 bits; the rhythm is re-based on
  // them and the early beats become supraventricular premature beats.
  // Without the other family's weights nothing changes.
  for (const bool otherFamily : {true, false}) {
    FreshRecord(12, 15000);
    Cikl[1] = 300;
    MeanRR[1] = 225;
    GlobalMeanRR = 225;
    HeartRate = 67;
    for (int c = 1; c <= 300; ++c) {
      const bool late = c % 2 == 0;
      CycleMark[1][c] = 0;
      RhythmCode[1][c] = late ? 6 : 0;
      CycleRR(1, c) = late ? 300 : 150;
      MigWeight[1][c] = late ? 0.5f : (otherFamily ? 2 : 0.5f);
      MigBaseAmp[1][c] = late ? 6 : (otherFamily ? 2.5f : 6);
    }
    RebaseTachycardia();
    EXPECT_EQ(GlobalMeanRR, otherFamily ? 300 : 225);
    EXPECT_EQ(HeartRate, otherFamily ? 50 : 67);
    EXPECT_EQ(CycleMark[1][1], otherFamily ? 1 : 0);
    EXPECT_EQ(RhythmCode[1][299], otherFamily ? 1 : 0);
    EXPECT_EQ(CycleMark[1][300], 0);
  }
}

TEST(VoteFibrillation, NotForAPatientOfFifteen) {
  FreshRecord();
  PatientAge = 15;
  GlobalMeanRR = 100;
  Cycles(1, {0, 0, 0, 0}, {100, 60, 140, 80});
  FibrillationScore = 5;
  VoteFibrillation();
  EXPECT_EQ(FibrillationScore, 0);
  EXPECT_EQ(WaveCycleCount, 0);
  EXPECT_EQ(RhythmFlags[9], 0);
}

TEST(SetRecordPQ, FromTheReferencePQ) {
  FreshRecord();
  dpq0 = 0.105f;
  SetRecordPQ();
  EXPECT_FLOAT_EQ(tpr.Tc[0][TcPQ], 0.102f);
  FreshRecord();
  dpq0 = 0.123f;
  SetRecordPQ();
  EXPECT_FLOAT_EQ(tpr.Tc[0][TcPQ], 0.12f);
}

TEST(SetRecordPQ, ThePDurationOfTheNarrowPWaves) {
  struct Case {
    float sum, mean, duration;
  };
  // Twelve narrow P waves of 0.09 s: the record's P duration is their mean
  // when the wide ones start markedly closer to the T (the mean is set),
  // else it stays what the averaged complexes gave; never their sum (which
  // the PQ would then cut to 0.16).
  for (const Case k : {Case{1.08f, 0.09f, 0.09f}, Case{1.08f, 0, 0.11f}, Case{0, 0, 0.11f}}) {
    FreshRecord();
    dpq0 = 0.161f;
    tpr.Tc[0][TcPDur] = 0.11f;
    NarrowPDurSum = k.sum;
    NarrowPDur = k.mean;
    SetRecordPQ();
    EXPECT_FLOAT_EQ(tpr.Tc[0][TcPQ], 0.16f);
    EXPECT_FLOAT_EQ(tpr.Tc[0][TcPDur], k.duration) << k.sum << " " << k.mean;
  }
}

TEST(FindHiddenPWaves, ARejectedPQClearsTheFindings) {
  // 13 cycles of 10 s, a late P candidate 120 samples before the QRS onset
  // from cycle 2 on: AtrialInterval 130, dpq0 0.52; with NormalRR 180 the
  // PQ is rejected.
  FreshRecord();
  GlobalMeanRR = 180;
  wespq = 0.2f;
  Cycles(1, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, Every(180));
  for (int c = 2; c <= 13; ++c) LateP[1][c] = CycleRefPoint[1][c] - 120;
  RhythmFlags[1] = 1;
  RhythmFlags[12] = 1;
  EXPECT_TRUE(FindHiddenPWaves());
  EXPECT_EQ(AtrialInterval, 130);
  EXPECT_EQ(dpq0, 0);
  EXPECT_EQ(RhythmFlags[1], 0);
  EXPECT_EQ(RhythmFlags[12], 1);
  // With NormalRR 300 it stands.
  GlobalMeanRR = 300;
  EXPECT_FALSE(FindHiddenPWaves());
  EXPECT_FLOAT_EQ(dpq0, 0.52f);
  EXPECT_FLOAT_EQ(tpr.Tc[0][TcPQ], 0.52f);
}

TEST(CheckAtrialConduction, TheAtrialIntervalFallsBackToTheShortestPP) {
  FreshRecord();
  PPMin = 190;
  Cycles(1, {0, 0, 0, 0}, Every(200));
  CheckAtrialConduction();
  EXPECT_EQ(AtrialInterval, 190);
}
