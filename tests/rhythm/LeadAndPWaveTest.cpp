// The lead rows of the measurement record, the P weights and the reference
// PQ of the record, the T/R test of the T form, single-channel records and the
// second measurement of the averaged complexes.
#include <gtest/gtest.h>

#include <vector>

#include "engine/rhythm/AveragedComplexMeasurement.h"
#include "engine/rhythm/LeadParameters.h"
#include "engine/rhythm/PQAnalysis.h"
#include "engine/rhythm/PWaveAnalysis.h"
#include "engine/rhythm/SingleChannel.h"
#include "engine/rhythm/TWaveForm.h"
#include "tests/rhythm/MeasurementFixtures.h"

using namespace measuretest;

namespace {

// A fresh state with one group of `leads` leads and `cycles` usable cycles
// 200 samples apart.
void Cycles(int cycles, int leads = 12) {
  ResetEngineState();
  Readk();
  ConclLogger::Clear(ONEECG);
  LeadsPerGroup = leads;
  GroupCount = 1;
  LeadCount = leads;
  for (int i = 1; i <= leads; ++i) LeadOrder[i] = i;
  for (int i = 1; i <= 12; ++i) LeadLabels[i].set(Otv[i]);
  RowFactors[2] = leads >= 6 ? 1.0f : leads == 1 ? 0.1f : 0.5f;
  RecordUnits = 1;
  Cikl[1] = cycles;
  for (int c = 1; c <= cycles; ++c) {
    CycleRefPoint[1][c] = 100 + 200 * c;
    X6[1][c] = CycleRefPoint[1][c];
    if (c > 1) CycleRR(1, c) = 200;
  }
  GlobalMeanRR = 200;
}

std::string ChannelText() {
  TConclLogger::Lines lines;
  ConclLogger::GetStrings(ONEECG, &lines);
  std::string s;
  for (const auto& l : lines) s += l;
  return s;
}

} // namespace

// ---- Lead parameters ----------------------------------------------------------

TEST(LeadParameters, ALeadWithoutAnyComplexRefusesTheEcgUnlessItIsIOrIIIOrAVL) {
  struct Case {
    int lead, mode, calibration;
    bool refused;
  };
  const Case cases[] = {{2, 0, 0, true},  {1, 0, 0, false}, {3, 0, 0, false}, {5, 0, 0, false},
                        {2, 4, 0, false}, {2, 0, 1, false}, {12, 0, 0, true}};
  for (const Case& c : cases) {
    Cycles(8);
    AnalysisMode = c.mode;
    CalibrationMode = c.calibration;
    LeadCycleReject[c.lead][0] = 1;
    for (int l = 1; l <= 12; ++l)
      if (l != c.lead) WaveParams[l][0][7] = 5;  // every other lead has an R
    WaveParams[c.lead][0][1] = 0.4f;
    WaveParams[c.lead][0][24] = 0.09f;
    SetLeadParameters();
    EXPECT_EQ(ErrorFlag, c.refused ? 1 : 0) << c.lead;
    if (c.refused) {
      EXPECT_EQ(ChannelText(), "Трудно разобраться с отв." + LeadLabels[c.lead].str());
      if (c.lead < 12) {
        EXPECT_EQ(tpr.Tc[c.lead + 1][TcR], 0);  // the later leads are not processed
      }
    } else {
      EXPECT_EQ(ChannelText(), "");
      EXPECT_FLOAT_EQ(tpr.Tc[c.lead][TcPPlus], 0.4f);  // a rejected lead's row is its representative record
      EXPECT_FLOAT_EQ(tpr.Tc[c.lead][TcPDur], 0.09f);
      EXPECT_EQ(tpr.Tp[c.lead][TpKompl], 7);  // no typical cycle: unclear
    }
  }
}

TEST(LeadParameters, QrsAmplitudesOfTheMostCentralTypicalCycle) {
  Cycles(6);
  // Lead V5: an R kind (R^ above 0.25, no Q). The R heights of the cycles;
  // cycle 4 is left out (class 4), cycle 6 does not count (rejected).
  const float r[] = {10, 12, 11, 30, 12, 40};
  for (int c = 1; c <= 6; ++c) {
    WaveParams[11][c][5] = r[c - 1];
    WaveParams[11][c][7] = r[c - 1];
    WaveParams[11][c][10] = 3;
  }
  CycleMark[1][4] = 4;
  LeadCycleReject[11][6] = 1;
  WaveParams[11][0][13] = 2;
  SetLeadParameters();
  // Of 10, 12, 11, 12 both 12 (2 + 1 + 0) and 11 (1 + 1 + 1) lie at the least
  // summed distance 3: the earlier cycle wins (cycle 2, 12).
  EXPECT_FLOAT_EQ(tpr.Tc[11][TcR], 12);
  EXPECT_FLOAT_EQ(WaveParams[11][0][7], 12);
  EXPECT_EQ(tpr.Tp[11][TpKompl], 9);   // R + S above 0.8 mm, an R kind
  EXPECT_EQ(tpr.Tp[11][TpR], 2);   // R above 0.8 mm
  EXPECT_FLOAT_EQ(tpr.Tc[11][TcRS], 15);  // R + the larger of Q and S
  EXPECT_EQ(tpr.Tp[11][TpT], 2);   // T+ 2 mm: positive T, R / 12 below the margin and T+
}

TEST(LeadParameters, ADeepQTakesTheSAndLeadsWithoutCyclesGetTheDefaultCodes) {
  Cycles(4);
  for (int c = 1; c <= 4; ++c) {
    WaveParams[7][c][4] = 12;  // a deep Q in V1 (Q kind)
    WaveParams[7][c][7] = 1;
    WaveParams[7][c][10] = 3;
  }
  // V2 has no counted cycle (all rejected).
  for (int c = 1; c <= 4; ++c) LeadCycleReject[8][c] = 1;
  SetLeadParameters();
  EXPECT_FLOAT_EQ(tpr.Tc[7][TcS], 12);  // S below a Q above 10 mm takes the Q
  EXPECT_EQ(tpr.Tp[8][TpWPW], 0);
  EXPECT_EQ(tpr.Tp[8][TpRS], 6);          // 5 with no cycles, then 6 without a tall R'
  EXPECT_FLOAT_EQ(tpr.Tc[8][TcVyST], 0);
  EXPECT_EQ(tpr.Tp[8][TpUgST], 1);         // 5, then 1 by the ST angle of a flat T
}

TEST(TWaveForm, TheTOverRTestAndTheAgeRules) {
  struct Case {
    int lead, age, kd1;
    float tPlus, tMinus, r, divisor;
    int code;
    float margin;
  };
  const Case cases[] = {
      {11, 40, 0, 1.2f, 0, 16, 12, 2, 0.2f},    // 16 / 12 = 1.33 <= 0.2 + 1.2
      {11, 40, 0, 1.2f, 0, 17, 12, 7, 0.2f},    // 1.42 > 1.4
      {11, 40, 6, 1.2f, 0, 16, 12, 7, 0},       // no margin for an infarction code: 1.33 > 1.2
      {11, 40, 0, 0.9f, 0, 11, 12, 7, 0},       // no margin below 1 mm: 0.92 > 0.9
      {2, 40, 0, 0.9f, 0, 9, 10, 2, 0},         // 0.9 <= 0.9
      {11, 16, 0, 0.75f, 0, 30, 12, 2, 0},      // below 17 years, V5, T+ above 0.7
      {11, 17, 0, 0.75f, 0, 30, 12, 7, 0},   {10, 7, 0, 0.5f, 0.5f, 30, 10, 2, 0},     // below 8 years, V4, T+ >= T-
      {10, 7, 0, 0.5f, 0.6f, 30, 10, 7, 0},
  };
  for (const Case& c : cases) {
    ResetEngineState();
    PatientAge = c.age;
    ish.kd1 = c.kd1;
    EXPECT_EQ(TOverRCode(c.lead, c.tPlus, c.tMinus, c.r, c.divisor), c.code) << c.lead << " " << c.age << " " << c.r;
    EXPECT_FLOAT_EQ(TMarginWork, c.margin);
  }
}

// ---- P weights and the reference PQ ------------------------------------------

TEST(PWaveWeights, LeadsAddTheirPAboveTheNoiseNearTheCyclesPQ) {
  struct Case {
    int lead, code;
    float p, pq;
    double weight;
  };
  const Case cases[] = {
      {2, 2, 0.45f, 0.16f, 0},      // 0.45 - 0.2 - 0.3 < 0
      {2, 1, 0.45f, 0.16f, 0.25},   // 0.45 - 0.2
      {2, 1, 0.45f, 0.185f, 0.125}, // 0.025 s away: half
      {2, 1, 0.45f, 0.22f, 0},      // more than 0.05 s away
      {4, 1, 0.45f, 0.16f, 0},      // aVR never
      {2, 1, 0.45f, 0.05f, 0},      // a PQ of 0.05 s or less never
      {2, 3, 1.0f, 0.16f, 0.1},     // 1.0 - 0.2 - 0.7
  };
  for (const Case& c : cases) {
    Cycles(2);
    Dpq[1][1] = 0.16f;
    BaselineSwing[c.lead] = 4;
    WaveParams[c.lead][1][3] = c.p;
    WaveParams[c.lead][1][25] = c.pq;
    WaveCodes[c.lead][1][9] = c.code;
    CycleMark[1][2] = 3;
    wes[1][2] = 7;
    ComputePWaveWeights();
    EXPECT_NEAR(wes[1][1], c.weight, 1e-6) << c.lead << " " << c.code << " " << c.pq;
    EXPECT_FLOAT_EQ(wes[1][2], 7);  // a class-3 cycle keeps its weight
  }
}

TEST(PQAnalysis, TheReferencePQOfTheLeadsWithTheBestPairAndTheLongerPQ) {
  // Seven leads: the four best pairs (not aVR), of which the two with the
  // longer PQ stay.
  Cycles(0, 7);
  const float pairScore[] = {0, 3, 1, 9, 2, 4, 5};  // leads 1..7
  const float leadPQ[] = {0.2f, 0.16f, 0.15f, 0.30f, 0.17f, 0.14f, 0.18f};
  for (int l = 1; l <= 7; ++l) {
    wes_har[l] = pairScore[l - 1];
    LeadPQ[l] = leadPQ[l - 1];
  }
  An_pq();
  // Best four without aVR: V1 (5), aVF (4), II (3), aVL (2); the two with the
  // longer PQ: V1 0.18 and aVL 0.17.
  EXPECT_NEAR(dpq0, (5 * 0.18 + 2 * 0.17) / 7, 1e-6);
}

TEST(PQAnalysis, AnImplausibleReferencePQIsDropped) {
  struct Case {
    int rr;
    float pq;
    bool kept;
  };
  for (const Case& c :
       {Case{150, 0.20f, true}, Case{125, 0.30f, false}, Case{200, 0.30f, true}, Case{200, 0.52f, false}}) {
    Cycles(0, 7);
    GlobalMeanRR = c.rr;
    wes_har[2] = 1;
    LeadPQ[2] = c.pq;
    An_pq();
    EXPECT_FLOAT_EQ(dpq0, c.kept ? c.pq : 0) << c.rr << " " << c.pq;
  }
}

TEST(PQAnalysis, ALateCandidateReplacesAWeakPQ) {
  struct Case {
    std::int32_t lateP;
    float weight;
    bool replaced;
  };
  for (const Case& c : {Case{900, 0.5f, true}, Case{740, 0.5f, false}, Case{900, 0, false}}) {
    Cycles(3, 7);
    CycleRefPoint[1][2] = 1000;
    Dpq[1][2] = 0.14f;
    LateP[1][2] = c.lateP;  // 0.36 s or 1.0 s before the QRS onset
    LatePWeight[1][2] = c.weight;
    An_pq();
    if (c.replaced) {
      EXPECT_FLOAT_EQ(Dpq[1][2], 0.36f);
      EXPECT_FLOAT_EQ(wes[1][2], c.weight);
      EXPECT_EQ(PQCandidateFlag[1][2], 2);
    } else {
      EXPECT_FLOAT_EQ(Dpq[1][2], 0.14f) << c.lateP << " " << c.weight;
      EXPECT_EQ(PQCandidateFlag[1][2], 0);
    }
  }
}

// ---- Single-channel records ----------------------------------------------------

namespace {

void SingleLead(int cycles, float recordPQ, float cyclePQ) {
  Cycles(cycles, 1);
  for (int c = 1; c <= cycles; ++c) {
    Dpq[1][c] = cyclePQ;
    WaveParams[1][c][3] = 0.5f;
  }
  BaselineSwing[1] = 2;
  tpr.Tc[1][TcP] = 0.1f;  // a P of 1 unit against a noise of 2: weak
  tpr.Tc[0][TcPQ] = recordPQ;
  tpr.Tc[0][TcPDur] = 0.2f;
  tpr.Tc[0][TcPQmin] = 0.1f;
  tpr.Tc[0][TcPQmax] = 0.3f;
  tpr.Tc[0][TcQTc] = 0.42f;
}

} // namespace

TEST(SingleChannel, AShortPQWithAWeakPWaveIsPulledToTheLimitOfTheAge) {
  struct Case {
    int age;
    float limit;
  };
  for (const Case& c : {Case{2, 0.1f}, Case{5, 0.11f}, Case{30, 0.111f}}) {
    SingleLead(8, 0.09f, 0.12f);
    PatientAge = c.age;
    tpr.Tp0[Tp0Ritm] = 2;
    FinishSingleChannel();
    EXPECT_FLOAT_EQ(tpr.Tc[0][TcPQ], c.limit + 0.01f) << c.age;
    EXPECT_FLOAT_EQ(tpr.Tc[0][TcPDur], c.limit + 0.01f);  // the P duration no longer than the PQ
    EXPECT_EQ(tpr.Tc[0][TcPQmin], 0);
    EXPECT_EQ(tpr.Tc[0][TcPQmax], 0);
    EXPECT_EQ(tpr.Tp0[Tp0IzmPQ], 1);
    EXPECT_EQ(tpr.Tp0[Tp0Ritm], 0);
  }
  // The cycles below the limit outnumber those above it four times: kept.
  SingleLead(8, 0.09f, 0.09f);
  PatientAge = 30;
  FinishSingleChannel();
  EXPECT_FLOAT_EQ(tpr.Tc[0][TcPQ], 0.09f);
  // A PQ of 0 is not touched.
  SingleLead(8, 0, 0.12f);
  FinishSingleChannel();
  EXPECT_EQ(tpr.Tc[0][TcPQ], 0);
}

TEST(SingleChannel, ALongPQIsPulledToTheLimitOfTheRateAndTremorWithdrawsQTc) {
  SingleLead(8, 0.30f, 0.20f);
  PatientAge = 30;
  HeartRate = 55;
  FinishSingleChannel();
  EXPECT_FLOAT_EQ(tpr.Tc[0][TcPQ], 0.23f);  // 0.24 - 0.01
  EXPECT_FLOAT_EQ(tpr.Tc[0][TcQTc], 0.42f);  // noise 2 of 5 at most

  SingleLead(4, 0.30f, 0.20f);
  for (int c = 1; c <= 4; ++c) QrsNoise[c] = 100;  // 80 each
  ScoreTremor();
  EXPECT_EQ(TremorScore, 80);
  tpr.Tc[1][TcTrem] = 0.5f;
  FinishSingleChannel();
  EXPECT_FLOAT_EQ(tpr.Tc[1][TcTrem], 2.5f);
  EXPECT_FLOAT_EQ(tpr.Tc[0][TcTrem], 2.5f);
  EXPECT_EQ(tpr.Tc[0][TcQTc], 0);
  // With flutter findings only the tremor value changes.
  SingleLead(4, 0.30f, 0.20f);
  TremorScore = 80;
  RhythmFlags[3] = 1;
  FinishSingleChannel();
  EXPECT_FLOAT_EQ(tpr.Tc[0][TcPQ], 0.30f);
  EXPECT_FLOAT_EQ(tpr.Tc[0][TcQTc], 0.42f);
}

// ---- The second measurement of the averaged complexes -------------------------

TEST(AveragedComplexMeasurement, TheRebuiltComplexCorrectsThePWaveOnlyWhenItAgrees) {
  KnownEcgShape s;
  s.sShare = 0.4;
  s.sTurn = 15;
  ASSERT_EQ(Analyse(EdfOf(KnownEcg(s), 500)), 0);
  const auto before = tpr.Tc;
  // Fewer than two similar cycles: nothing changes.
  MeasureAveragedComplex(1);
  for (int l = 1; l <= 12; ++l)
    for (int k = 1; k <= 46; ++k) EXPECT_EQ(tpr.Tc[l][k], before[l][k]) << l << " " << k;
  EXPECT_EQ(SampleCount, 2500);
  // Two similar cycles, the leads' P smaller than the complex's: raised.
  for (int l = 1; l <= 12; ++l) {
    AvgPWaveCount[l] = 2;
    Ap1[l] = 0.7f * before[l][1];
    Ap2[l] = before[l][2];
    tpr.Tc[l][TcPPlus] = Ap1[l];
  }
  dpq0 = 0.16f;
  MeasureAveragedComplex(1);
  int raised = 0;
  for (int l = 1; l <= 12; ++l) {
    if (LeadCycleReject[l][0] != 0 || !(before[l][1] > 0.5f)) continue;
    EXPECT_GT(tpr.Tc[l][TcPPlus], Ap1[l]) << l;
    EXPECT_NEAR(tpr.Tc[l][TcPQ], 0.16, 0.012) << l;
    ++raised;
  }
  EXPECT_GE(raised, 6);
}
