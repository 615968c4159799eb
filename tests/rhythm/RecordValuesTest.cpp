// The whole-record values of the measurement record from its lead rows: the
// electrical axis and its class, low voltage, the QT cut to RR - PQ and QTc,
// the patient codes, the final rounding, the heart-rate class and the
// calibration windows.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/rhythm/CalibrationWindows.h"
#include "engine/rhythm/RecordRounding.h"
#include "engine/rhythm/RecordSummary.h"
#include "tests/rhythm/MeasurementFixtures.h"

using namespace measuretest;

namespace {

// A fresh state with a twelve-lead record of no cycles and the start values
// of the record codes.
void TwelveLeads() {
  ResetEngineState();
  LeadsPerGroup = 12;
  GroupCount = 1;
  LeadCount = 12;
  for (int i = 1; i <= 12; ++i) LeadOrder[i] = i;
  PatientAge = 40;
  for (int k = 1; k <= 34; ++k) tpr.Tp0[k] = k <= 6 || k == 8 || k == 10 || k == 15 || k == 16 ? 0 : 1;
}

// Lead l's QRS with the net amplitude R - S - Q = net (mm), an S of `s`.
void SetNet(int l, double net, double s = 0) {
  tpr.Tc[l][TcR] = static_cast<float>(net > 0 ? net + s : s);
  tpr.Tc[l][TcS] = static_cast<float>(net > 0 ? s : s - net);
  tpr.Tc[l][TcQ] = 0;
}

struct AxisCase {
  double angle;                       // of the net vector of I and aVF
  double avr, avl, iii, ii, sOfI;     // the other leads' net amplitudes, the S of I
  int cls, shown;                     // class and angle of the record
};

} // namespace

TEST(RecordSummary, TheAxisAndItsClassMoveToTheClassBoundaryByTheOtherLeads) {
  const AxisCase cases[] = {
      {120, -1, 1, 1, 1, 0, 2, 119}, {120, 1, 1, 1, 1, 0, 1, 120},   {111, 1, 1, 1, 1, 0, 1, 120},
      {111, -1, 1, 1, 1, 0, 2, 111}, {100, 1, 1, 1, 1, 0, 2, 100},   {81, 1, 1, 1, 1, 0, 3, 81},
      {80, 1, 1, 1, 1, 0, 4, 69},    {80, 1, -1, 1, 1, 1, 3, 80},    {80, 1, -1, 1, 1, 0.5, 4, 69},
      {61, 1, 1, 1, 1, 0, 4, 61},    {60, 1, 1, -1, 1, 0, 5, 39},    {60, 1, 1, 1, 1, 0, 4, 60},
      {31, 1, 1, 1, 1, 0, 4, 40},    {31, 1, 1, 0, 1, 0, 5, 31},     {30, 1, 1, 1, 1, 0, 5, 30},
      {0, 1, 1, 1, 1, 0, 5, 0},      {-9, 1, 1, 1, 1, 0, 6, -9},     {-10, 1, 1, 1, 0, 0, 7, -30},
      {-10, 1, 1, 1, 1, 0, 6, -10},  {-39, 1, 1, 1, 1, 0, 6, -29},   {-39, 1, 1, 1, -1, 0, 7, -39},
      {-40, 1, 1, 1, 1, 0, 7, -40},  {-120, 1, 1, 1, 1, 0, 7, -120}, {170, 1, 1, 1, 1, 0, 1, 170},
  };
  for (const AxisCase& c : cases) {
    TwelveLeads();
    const double rad = std::numbers::pi / 180;
    SetNet(1, 10 * std::cos(c.angle * rad), c.sOfI);
    SetNet(6, 10 * std::sin(c.angle * rad));
    SetNet(4, c.avr);
    SetNet(5, c.avl);
    SetNet(3, c.iii);
    SetNet(2, c.ii);
    SummariseRecord();
    EXPECT_EQ(tpr.Tp0[Tp0Eos], c.cls) << c.angle << " " << c.avr << c.avl << c.iii << c.ii;
    EXPECT_EQ(tpr.Tc[0][TcElO], c.shown) << c.angle << " " << c.avr << c.avl << c.iii << c.ii;
  }
}

TEST(RecordSummary, SpecialAxes) {
  // Both net amplitudes of I and aVF below 0.55 mm: no axis (0, class 0).
  TwelveLeads();
  SetNet(1, 0.5);
  SetNet(6, 0.3);
  SummariseRecord();
  EXPECT_EQ(tpr.Tp0[Tp0Eos], 0);
  EXPECT_EQ(tpr.Tc[0][TcElO], 0);
  // No net amplitude in I: 90 or -90 by aVF.
  TwelveLeads();
  SetNet(6, 5);
  SummariseRecord();
  EXPECT_EQ(tpr.Tc[0][TcElO], 90);
  EXPECT_EQ(tpr.Tp0[Tp0Eos], 3);
  // Pointing left with aVF just below 0: -175.
  TwelveLeads();
  SetNet(1, -10);
  SetNet(6, -0.04);
  SetNet(4, 1);
  SummariseRecord();
  EXPECT_EQ(tpr.Tc[0][TcElO], -175);
  // S waves in I, II and III (S durations above 0.019 s): class 8, the angle
  // as computed.
  TwelveLeads();
  SetNet(1, 1, 4);
  SetNet(2, -3, 0);
  SetNet(3, -4, 0);
  SetNet(6, -3);
  for (int l = 1; l <= 3; ++l) tpr.Tc[l][TcSDur] = 0.04f;
  SummariseRecord();
  EXPECT_EQ(tpr.Tp0[Tp0Eos], 8);
  EXPECT_EQ(tpr.Tc[0][TcElO], -72);  // atan(-3 / 1)
  // Lead I with a small S against a tall R is the exception: classified.
  tpr.Tc[1][TcR] = 20;
  tpr.Tc[1][TcS] = 1.5f;
  SummariseRecord();
  EXPECT_NE(tpr.Tp0[Tp0Eos], 8);
}

TEST(RecordSummary, FourLeadLayoutTakesTheAngleAloneAndFewerLeadsHaveNoAxis) {
  TwelveLeads();
  LeadsPerGroup = 4;
  GroupCount = 3;
  LeadOrder[1] = 5;  // aVL, aVF first
  LeadOrder[2] = 6;
  SetNet(6, -2);     // X = 0, Y < 0: -120
  SummariseRecord();
  EXPECT_EQ(tpr.Tc[0][TcElO], -120);
  EXPECT_EQ(tpr.Tp0[Tp0Eos], 7);
  SetNet(6, 2);      // X = 0, Y > 0: 60, class 4 by the angle alone
  SetNet(4, 0);
  SummariseRecord();
  EXPECT_EQ(tpr.Tc[0][TcElO], 60);
  EXPECT_EQ(tpr.Tp0[Tp0Eos], 4);

  TwelveLeads();
  LeadCount = 6;
  LeadsPerGroup = 6;
  SetNet(1, 5);
  SetNet(6, 5);
  tpr.Tc[0][TcElO] = 33;
  SummariseRecord();
  EXPECT_EQ(tpr.Tc[0][TcElO], 33);  // untouched
  EXPECT_EQ(tpr.Tp0[Tp0Eos], 0);
  EXPECT_EQ(tpr.Tp0[Tp0Snizh], 1);     // no low-voltage code either (the start value)
}

TEST(RecordSummary, LowVoltageAndSokolowIndex) {
  struct Case {
    float limb, chest;  // R of every limb lead and every chest lead
    int code;
  };
  for (const Case& c : {Case{6.0f, 12, 2}, Case{6.1f, 10, 3}, Case{6.1f, 10.1f, 1}, Case{5, 5, 2}}) {
    TwelveLeads();
    for (int l = 1; l <= 6; ++l) tpr.Tc[l][TcR] = c.limb;
    for (int l = 7; l <= 12; ++l) tpr.Tc[l][TcR] = c.chest;
    SummariseRecord();
    EXPECT_EQ(tpr.Tp0[Tp0Snizh], c.code) << c.limb << " " << c.chest;
  }
  TwelveLeads();
  tpr.Tc[11][TcR] = 21;
  tpr.Tc[12][TcR] = 17;
  tpr.Tc[7][TcS] = 14;
  SummariseRecord();
  EXPECT_FLOAT_EQ(tpr.Tc[0][TcSokol], 35);
}

TEST(RecordSummary, QTIsCutToRRLessPQAndQTcFollowsIt) {
  struct Case {
    int rr, stage1Rr;
    float pq, qt;
    float cut, qtc;  // Tc[0][TcQT] and Tc[0][TcQTc] afterwards
  };
  const Case cases[] = {
      {150, 150, 0.20f, 0.45f, 0.40f, 0.40f / std::sqrt(0.6f)},  // RR 0.6 - PQ 0.2 < QT
      {150, 200, 0.20f, 0.45f, 0.40f, 0.40f / std::sqrt(0.8f)},  // QTc by stage 1's RR
      {200, 200, 0.16f, 0.40f, 0.40f, 0.40f / std::sqrt(0.8f)},  // within RR - PQ: kept
      {150, 150, 0.45f, 0.30f, 0.0f, 0.0f},                      // cut to 0.15: 0.15 / 0.77 < 0.36, dropped
      {150, 150, 0.0f, 0.70f, 0.70f, 0.70f / std::sqrt(0.6f)},   // no PQ: no cut
      {0, 150, 0.20f, 0.70f, 0.70f, 0.70f / std::sqrt(0.6f)},    // no RR: no cut
  };
  for (const Case& c : cases) {
    TwelveLeads();
    GlobalMeanRR = c.rr;
    InitialGlobalMeanRR = c.stage1Rr;
    tpr.Tc[0][TcPQ] = c.pq;
    tpr.Tc[0][TcQT] = c.qt;
    QTWork = c.qt;
    QtcNorm = 0.39f;
    LimitRecordQT();
    EXPECT_NEAR(tpr.Tc[0][TcQT], c.cut, 1e-6) << c.rr << " " << c.pq << " " << c.qt;
    EXPECT_NEAR(QTWork, c.cut, 1e-6);
    EXPECT_NEAR(tpr.Tc[0][TcQTc], c.qtc, 1e-5);
    EXPECT_FLOAT_EQ(QTNormOut, 0.39f);
  }
}

TEST(RecordSummary, PatientCodes) {
  struct Case {
    const char* sex;
    int age, ads, add, dni;
    int sexCode, pressureCode;
  };
  const Case cases[] = {
      {"М", 30, 140, 90, 5, 1, 2},  // mean 106.7 above 1.2 x (83 + 0.36 x 12)
      {"Ж", 30, 120, 80, 0, 2, 1},  // mean 93.3
      {"Ж", 65, 160, 95, 0, 2, 1},  // mean 116.7, not above 1.2 x 97.77
      {"Ж", 65, 170, 95, 0, 2, 2},  // mean 120
      {"Ж", 12, 110, 90, 0, 2, 1},  // mean 96.7, not above 1.2 x 82.4
      {"Ж", 12, 120, 90, 0, 2, 2},  // mean 100
      {"", 30, 0, 80, 0, 2, 1},     // no pressure: the start value
  };
  for (const Case& c : cases) {
    TwelveLeads();
    PatientAge = c.age;
    ish.POL.set(c.sex);
    ish.ads = c.ads;
    ish.add = c.add;
    ish.dni = c.dni;
    ish.kd1 = 12;
    ish.kd2 = 21;
    ish.medik = 3;
    ish.kons = 2;
    tpr.Tp0[Tp0ADgip] = 1;
    SummariseRecord();
    EXPECT_EQ(tpr.Tp0[Tp0Pol], c.sexCode) << c.sex;
    EXPECT_EQ(tpr.Tp0[Tp0ADgip], c.pressureCode) << c.age << " " << c.ads << "/" << c.add;
    EXPECT_EQ(tpr.Tc[0][TcDnei], c.dni);
    EXPECT_EQ(tpr.Tc[0][TcVozr], c.age);
    EXPECT_EQ(tpr.Tp0[Tp0Diagn], 12);
    EXPECT_EQ(tpr.Tp0[Tp0Diagn2], 21);
    EXPECT_EQ(tpr.Tp0[Tp0Medik], 3);
    EXPECT_EQ(tpr.Tp0[Tp0Konst], 2);
  }
}

TEST(RecordRounding, IntervalsGoToTheEvenHundredthOnExactHalves) {
  TwelveLeads();
  const struct {
    int column;
    float value, rounded;
  } cases[] = {{24, 0.125f, 0.12f}, {25, 0.375f, 0.38f}, {28, 0.625f, 0.62f}, {29, 0.135f, 0.14f},
               {37, 0.104f, 0.10f}, {38, 0.875f, 0.88f}, {46, 0.4449f, 0.44f}};
  for (const auto& c : cases) tpr.Tc[0][c.column] = c.value;
  QtcNorm = 0.445f;  // 0.444999... in single precision
  tpr.Tc[0][TcElO] = 12.5f;
  RoundRecordValues();
  for (const auto& c : cases) EXPECT_FLOAT_EQ(tpr.Tc[0][c.column], c.rounded) << c.column;
  EXPECT_FLOAT_EQ(TcQtNorm(), 0.44f);
  EXPECT_FLOAT_EQ(tpr.Tc[0][TcElO], 12.5f);  // the axis is not an interval
}

TEST(RecordRounding, HeartRateClassByAgeAndTheRateOfTheConclusion) {
  struct Case {
    int age;
    float rate, conclusion;
    bool disturbance;
    int cls;
    float conclusionAfter;
  };
  const Case cases[] = {
      {40, 59.4f, 0, false, 2, 59.4f}, {40, 60, 59.5f, true, 2, 59.5f}, {40, 60, 60, true, 1, 60},
      {40, 60, 59.5f, false, 1, 60},   {40, 98, 100, true, 3, 100},     {40, 99, 99, true, 1, 99},
      {40, 99.6f, 0, false, 3, 99.6f}, {40, 75, 0, true, 1, 75},        {0, 99, 0, false, 2, 99},
      {1, 145, 0, false, 3, 145},      {5, 84, 0, false, 2, 84},        {5, 110, 0, false, 3, 110},
      {15, 60, 0, false, 1, 60},       {15, 59, 0, false, 2, 59},       {8, 100, 0, false, 3, 100},
  };
  for (const Case& c : cases) {
    TwelveLeads();
    PatientAge = c.age;
    tpr.Tc[0][TcChSS] = c.rate;
    TcHrConclusion() = c.conclusion;
    if (c.disturbance) SupraventricularLevel = 2;
    ClassifyHeartRate();
    EXPECT_EQ(tpr.Tp0[Tp0Takhi], c.cls) << c.age << " " << c.rate << " " << c.conclusion;
    EXPECT_FLOAT_EQ(TcHrConclusion(), c.conclusionAfter);
    EXPECT_EQ(PatientAge, std::max(c.age, 1));
  }
  // With fibrillation the premature beats are no disturbance of their own.
  TwelveLeads();
  RhythmFlags[9] = 1;
  MarkedAny = 2;
  tpr.Tc[0][TcChSS] = 80;
  TcHrConclusion() = 95;
  ClassifyHeartRate();
  EXPECT_FLOAT_EQ(TcHrConclusion(), 80);
  EpisodeKind[5] = 1;
  TcHrConclusion() = 95;
  ClassifyHeartRate();
  EXPECT_FLOAT_EQ(TcHrConclusion(), 95);
}

TEST(CalibrationWindows, MeasuredValuesAreKeptAndThoseOutsideTheirWindowAreMarked) {
  TwelveLeads();
  auto& tc = tpr.Tc;
  tc[2][TcPPlus] = 1.6f;  // P+ of II: window 1.9..2.7 (would have been pulled to 1.9)
  tc[3][TcPPlus] = 2.0f;  // inside
  tc[1][TcPPlus] = 3.0f;  // above
  tc[2][TcTPlus] = 4.0f;  // T+ of II: ST := 0.28 x T+, compared by its depression
  tc[4][TcPMinus] = 2.0f;  // P- of aVR: inside
  tc[4][TcTPlus] = 4.0f;  // T+ of aVR: inside, its ST compared as it is
  tc[0][TcQRS] = 0.14f;  // QRS: window 0.0881..0.1013
  tc[0][TcPQ] = 0.16f;  // PQ: inside
  tc[2][TcQ] = 0;
  tc[2][TcQDur] = 0.02f;  // a Q duration without a Q is dropped
  ApplyCalibrationWindows();
  EXPECT_FLOAT_EQ(tc[2][TcPPlus], 1.6f);
  EXPECT_EQ(CalibrationOutside[2][1], 1);
  EXPECT_EQ(CalibrationOutside[3][1], 0);
  EXPECT_FLOAT_EQ(tc[1][TcPPlus], 3.0f);
  EXPECT_EQ(CalibrationOutside[1][1], 2);
  EXPECT_FLOAT_EQ(tc[2][TcST], 1.12f);
  EXPECT_EQ(CalibrationOutside[2][12], 1);  // -1.12 below 0.99
  EXPECT_FLOAT_EQ(tc[4][TcST], 1.12f);
  EXPECT_EQ(CalibrationOutside[4][12], 0);  // aVR: 1.12 within 0.99..1.33
  EXPECT_EQ(CalibrationOutside[4][2], 0);
  EXPECT_FLOAT_EQ(tc[0][TcQRS], 0.14f);
  EXPECT_EQ(CalibrationOutside[0][28], 2);
  EXPECT_EQ(CalibrationOutside[0][25], 0);
  EXPECT_EQ(tc[2][TcQDur], 0);
  EXPECT_EQ(CalibrationOutside[2][26], 1);  // 0 below 0.0198
}
