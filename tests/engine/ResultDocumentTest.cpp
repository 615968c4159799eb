// The result document: its layout byte for byte, the members and their
// order, the number texts of the measurements, and the measured values of a
// calibration recording.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

#include "core/ConclLogger.h"
#include "engine/interface/CGMProcessor.h"
#include "engine/rules/EcgAnalysis.h"
#include "tools/support/EngineRequests.h"

using namespace q12e;
using ojson = nlohmann::ordered_json;

namespace {

// The state a fresh request leaves before the measurements are set: the
// start values of the analysis driver, no codes, no conclusion lines.
struct Document : ::testing::Test {
  std::unique_ptr<TCGMProcessor> e;
  void SetUp() override {
    ResetEngineState();
    plat::zeroFill(Sl);
    ConclLogger::Clear(ONEECG);
    ConclLogger::Clear(TAKTECG);
    e = std::make_unique<TCGMProcessor>();
    Readk();
    ConclLogger::Clear(ONEECG);
    RunAnalysis();
    ConclLogger::Clear(ONEECG);
  }
  ojson doc() { return ojson::parse(e->CreateDiagn()); }
  std::string value(const char* member) { return doc()["mainParameters"][member]["value"]; }
};

} // namespace

TEST_F(Document, LayoutOfAnEmptyResultByteForByte) {
  e->Current->SetSex(TSex::sFemale);
  e->Current->SetADS(120);
  const std::string expected =
      "{ \"anamnesis\" : { \"gender\" : \"0\", \"age\" : \"0\", \"constitution\" : \"0\", \"systolic\" : \"120\", "
      "\"diastolic\" : \"0\", \"diagnoses\" : { \"code1\" : \"0\", \"text1\" : \"0\", \"code2\" : \"0\", \"text2\" : "
      "\"0\" }, \"clientType\" : \"0\" }, \"mainParameters\" : { \"heartRate\" : { \"units\" : \"уд/мин\", \"value\" "
      ": \"0\", \"text\" : \"\" }, \"electricAxis\" : { \"units\" : \"°\", \"value\" : \"\", \"text\" : \"\" }, "
      "\"indSoc\" : { \"units\" : \"\", \"value\" : \"0.0\" }, \"pq\" : { \"units\" : \"сек\", \"value\" : \"\" }, "
      "\"p\" : { \"units\" : \"сек\", \"value\" : \"\" }, \"qrs\" : { \"units\" : \"сек\", \"value\" : \"0.00\" }, "
      "\"qt\" : { \"units\" : \"сек\", \"value\" : \"0.00\" }, \"qtd\" : { \"units\" : \"сек\", \"value\" : \"0.00\" "
      "}, \"qtc\" : { \"units\" : \"сек\", \"value\" : \"0.00\" }, \"qtc(F)\" : { \"units\" : \"сек\", \"value\" : "
      "\"0.00\" }, \"sp\" : { \"units\" : \"\", \"value\" : \"0.00\" } }, \"parametersTable\" : { \"pPlus\" : "
      "\"0;0;0;0;0;0;0;0;0;0;0;0;\", \"pMinus\" : \"0;0;0;0;0;0;0;0;0;0;0;0;\", \"Q\" : \"0;0;0;0;0;0;0;0;0;0;0;0;\", "
      "\"durationQ\" : \"0;0;0;0;0;0;0;0;0;0;0;0;\", \"rHeigth\" : \"0;0;0;0;0;0;0;0;0;0;0;0;\", \"r2Heigth\" : "
      "\"0;0;0;0;0;0;0;0;0;0;0;0;\", \"s\" : \"0;0;0;0;0;0;0;0;0;0;0;0;\", \"st\" : \"0;0;0;0;0;0;0;0;0;0;0;0;\", "
      "\"tPlus\" : \"0;0;0;0;0;0;0;0;0;0;0;0;\", \"tMinus\" : \"0;0;0;0;0;0;0;0;0;0;0;0;\", \"Tp0_10\" : 0, \"Tp0_15\" "
      ": 0, \"Tp0_2\" : 0, \"Tp0_4\" : 0, \"Tp0_5\" : 0, \"Tp0_6\" : 0, \"Tc_0_16\" : 0.0000000000000000E+000, "
      "\"Tc_0_24\" : 0.0000000000000000E+000, \"Tc_0_25\" : 0.0000000000000000E+000, \"Tc_0_28\" : "
      "0.0000000000000000E+000, \"Tc_0_29\" : 0.0000000000000000E+000, \"Tc_0_31\" : 0.0000000000000000E+000, "
      "\"Tc_0_32\" : 0.0000000000000000E+000, \"Tc_0_33\" : 0.0000000000000000E+000, \"Tc_0_37\" : "
      "0.0000000000000000E+000, \"Tc_0_38\" : 0.0000000000000000E+000, \"Tc_0_39\" : 0.0000000000000000E+000, "
      "\"Tc_0_46\" : 0.0000000000000000E+000, \"Tc_1_46\" : 0.0000000000000000E+000 }, \"decision\" : { \"regRec\" : "
      "{ \"code\" : \"\", \"text\" : \"\" }, \"deliveryRec\" : { \"code\" : \"0\", \"text\" : \"\" }, "
      "\"abnormalities\" : {}, \"exludedAbnormalities\" : {}, \"cito\" : \"false\" }, \"commonRec\" : { \"code\" : "
      "\"0\", \"text\" : \"Отказ \" }, \"abnormalityCodes\" : \"0\", \"rohmineCodes\" : \"\", \"rrIntervals\" : \"\" }";
  EXPECT_EQ(e->CreateDiagn(), expected);
}

TEST_F(Document, MembersInOrderWithAndWithoutAPreviousEcg) {
  e->Current->SetComment("Норма");  // the coding pass leaves the abbreviations (or the normal text)
  EXPECT_EQ(enginetest::memberNames(doc()), enginetest::membersAlone());
  e->Previous->SetPacientNum(3);
  e->PrevRRText = "800,810";
  Cikl[2] = 1;
  X6[2][1] = 25;
  zu.zakl[1] = 41;
  rez_din.r_din = 7;
  ComparisonMade = 1;  // the comparison ran for this pair
  const ojson d = doc();
  EXPECT_EQ(enginetest::memberNames(d),
            (std::vector<std::string>{"anamnesis", "mainParameters", "parametersTable", "decision", "dynamicDecision",
                                      "dynamicDecisionwithBaseECG", "dynamicDecisionwitSeriesECG", "dynamicRec",
                                      "commonRec", "abnormalityCodes", "EKCodes", "rohmineCodes", "rrIntervals",
                                      "rrIntervals_previous", "rrIntervals2", "shortComment"}));
  EXPECT_EQ(d["dynamicRec"]["code"], "7");
  EXPECT_EQ(d["dynamicRec"]["text"], "СРОЧНО отправьте ЭКГ врачу-функционалисту");
  // With a previous ECG the overall recommendation reads the dynamic code against its own table.
  EXPECT_EQ(d["commonRec"]["code"], "7");
  EXPECT_EQ(d["commonRec"]["text"], "Срочно обратиться к врачу ");
  EXPECT_EQ(d["rrIntervals_previous"], "800,810");
  EXPECT_EQ(d["rrIntervals2"], "100");
  EXPECT_EQ(e->RRText2, "100");
  EXPECT_EQ(d["shortComment"], "Норма");
  EXPECT_EQ(d["dynamicDecision"]["cito"], "true");
  // A dynamic code beyond its table fails the document.
  rez_din.r_din = 8;
  EXPECT_THROW(e->CreateDiagn(), plat::RangeError);
  // A pair that was not compared (its previous or current ECG refused)
  // recommends the refusal.
  rez_din.r_din = 0;
  ComparisonMade = 0;
  EXPECT_EQ(doc()["dynamicRec"]["text"], "Отказ ");
}

// With a previous ECG the dynamic code is the comparison's own change level
// (r_din), 7 when the comparison called the change urgent, 0 for a pair not
// compared; the three comparison objects and "dynamicRec" read it, and the
// overall recommendation follows it (a dynamic code of 0 would read as the
// refusal in the overall table, so an analysed current ECG then keeps its
// own urgency). A newly appeared infarction (change level 7) among
// dynamic-kind codes of urgency 3 is urgent, never the urgency 3 of those
// codes.
TEST_F(Document, DynamicCodeIsTheComparisonsChangeLevel) {
  struct Case {
    const char* name;
    int changeLevel, citoLevel, compared, own;
    const char* code;  // dynamicRec, and dynamicCode of the comparison objects
    const char* cito;
    const char* common;
    const char* commonText;
  };
  const Case cases[] = {
      {"an appearance of change level 7, dynamic-kind codes of urgency 3", 7, 3, 1, 3, "7", "true", "7",
       "Срочно обратиться к врачу "},
      {"a change of level 3, no dynamic-kind code", 3, 0, 1, 3, "3", "false", "3",
       "Не существенная патология. При наличии жалоб обратиться к врачу"},
      {"a paced-ECG rate change (level 6, urgent)", 6, 7, 1, 3, "7", "true", "7", "Срочно обратиться к врачу "},
      {"an urgent dynamic-kind code on a minor change", 2, 7, 1, 3, "7", "true", "7", "Срочно обратиться к врачу "},
      {"a change of level 5 below the codes' urgency 6", 5, 6, 1, 4, "5", "false", "5",
       "Обратиться к врачу в течении 1-2 дней"},
      {"a change of level 2 below the ECG's own urgency", 2, 0, 1, 7, "2", "false", "2",
       "Не существенные изменения. Обращения к врачу не требуется "},
      {"no change: the ECG's own urgency", 0, 0, 1, 4, "0", "false", "4", "Обратиться к врачу в ближайшее время"},
      {"not compared (the previous ECG refused)", 7, 7, 0, 3, "0", "false", "3",
       "Не существенная патология. При наличии жалоб обратиться к врачу"},
      {"the current ECG refused", 0, 0, 0, 0, "0", "false", "0", "Отказ "},
  };
  e->Previous->SetPacientNum(3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rez_din.r_din = static_cast<plat::U8>(c.changeLevel);
    CitoLevel = static_cast<plat::U8>(c.citoLevel);
    ComparisonMade = static_cast<plat::U8>(c.compared);
    zu.cito = static_cast<plat::U8>(c.own);
    const ojson d = doc();
    EXPECT_EQ(d["dynamicRec"]["code"], c.code);
    for (const char* member : {"dynamicDecision", "dynamicDecisionwithBaseECG", "dynamicDecisionwitSeriesECG"}) {
      EXPECT_EQ(d[member]["dynamicCode"], c.code) << member;
      EXPECT_EQ(d[member]["cito"], c.cito) << member;
    }
    EXPECT_EQ(d["commonRec"]["code"], c.common);
    EXPECT_EQ(d["commonRec"]["text"], c.commonText);
  }
}

TEST_F(Document, AbnormalityCodes) {
  struct Case {
    std::vector<int> codes;
    const char* text;
  };
  for (const Case& c : {Case{{41, 26}, "41,26"}, Case{{}, "0"}, Case{{0, 0, 5}, "0,5"}, Case{{0, 7, 0, 9}, "0,7,9"}}) {
    for (int i = 1; i <= 10; ++i) zu.zakl[i] = i <= static_cast<int>(c.codes.size()) ? c.codes[i - 1] : 0;
    EXPECT_EQ(doc()["abnormalityCodes"], c.text);
  }
  zu.cito = 3;
  EXPECT_EQ(doc()["commonRec"]["text"], "Не существенная патология. При наличии жалоб обратиться к врачу");
}

TEST_F(Document, HeartRateTexts) {
  struct Case {
    int cls;
    float lo, mean, hi;
    const char* text;
  };
  for (const Case& c : {Case{1, 72, 72, 72, "72"}, Case{1, 58, 72, 95, "58-72-95"}, Case{1, 58, 58, 95, "58-95"},
                        Case{0, 58, 72, 95, "72"}, Case{0, 0, 71.5f, 0, "72"}}) {
    tpr.Tp0[Tp0Ritm] = c.cls;
    tpr.Tc[0][TcMiChSS] = c.lo;
    tpr.Tc[0][TcChSS] = c.mean;
    tpr.Tc[0][TcMaChSS] = c.hi;
    EXPECT_EQ(value("heartRate"), c.text);
  }
}

TEST_F(Document, DurationTextsAreTheMeasuredValues) {
  struct Case {
    float qrs;
    const char* text;
  };
  // No QRS duration is reported other than it was measured.
  for (const Case& c : {Case{0.105f, "0.10"}, Case{0.111f, "0.11"}, Case{0.1006f, "0.10"}, Case{0.1099f, "0.11"},
                        Case{0.108f, "0.11"}, Case{0.0f, "0.00"}}) {
    tpr.Tc[0][TcQRS] = c.qrs;
    EXPECT_EQ(value("qrs"), c.text) << c.qrs;
  }
  tpr.Tc[0][TcPQ] = 0.16f;
  tpr.Tc[0][TcPDur] = 0.1f;
  EXPECT_EQ(value("pq"), "0.16");
  EXPECT_EQ(value("p"), "0.10");
}

TEST_F(Document, QtTexts) {
  // QT 0: the four dependent texts are 0.00.
  for (const char* m : {"qt", "qtd", "qtc", "qtc(F)", "sp"}) EXPECT_EQ(value(m), "0.00") << m;

  tpr.Tc[0][TcQT] = 0.36f;
  tpr.Tc[0][TcChSS] = 80;
  tpr.Tc[0][TcQTc] = 0.41f;
  tpr.Tc[1][TcQTc] = 0.39f;
  QtcNorm = 0.3f;
  EXPECT_EQ(value("qt"), "0.36");
  EXPECT_EQ(value("qtd"), "0.39");
  EXPECT_EQ(value("qtc"), "0.41");
  EXPECT_EQ(value("qtc(F)"), "0.00");  // 60..100 beats per minute
  EXPECT_EQ(value("sp"), "+0");
  QtcNorm = 0.36f;
  EXPECT_EQ(value("sp"), " 0");
  QtcNorm = 0.5f;
  EXPECT_EQ(value("sp"), "-0");

  tpr.Tc[0][TcChSS] = 50;
  tpr.Tc[0][TcQT] = 0.40f;
  EXPECT_EQ(value("qtc(F)"), "0.37");  // (1 - 1.2) x 0.154 + 0.40
  Sl.V6[98] = 1;  // the coding rules suppress the corrected QT
  EXPECT_EQ(value("qtc"), "");
  EXPECT_EQ(value("qtc(F)"), "");
  Sl.V6[98] = 0;
  tpr.Tc[0][TcChSS] = 0;
  EXPECT_EQ(value("qtd"), "");
}

TEST_F(Document, AxisAndSokolow) {
  LeadsPerGroup = 12;
  tpr.Tc[0][TcElO] = 45;
  tpr.Tp0[Tp0Eos] = 4;
  tpr.Tc[0][TcSokol] = 3.26f;
  const ojson d = doc();
  EXPECT_EQ(d["mainParameters"]["electricAxis"]["value"], "45");
  EXPECT_EQ(d["mainParameters"]["electricAxis"]["text"], "нормальная");
  EXPECT_EQ(d["mainParameters"]["indSoc"]["value"], "3.3");
  tpr.Tp0[Tp0Eos] = 8;  // SI-SII-SIII: a text without a value
  EXPECT_EQ(doc()["mainParameters"]["electricAxis"]["value"], "");
  EXPECT_EQ(doc()["mainParameters"]["electricAxis"]["text"], "SI-SII-SIII");
  LeadsPerGroup = 3;  // no axis for three leads
  EXPECT_EQ(doc()["mainParameters"]["electricAxis"]["text"], "");
  tpr.Tp0[Tp0Eos] = 9;
  LeadsPerGroup = 12;
  EXPECT_THROW(e->CreateDiagn(), plat::RangeError);
}

TEST_F(Document, LeadListsAndWholeRecordValues) {
  tpr.Tc[1][TcPPlus] = 1.5f;
  tpr.Tc[3][TcPPlus] = -0.2f;
  tpr.Tc[2][TcQDur] = 0.024f;
  tpr.Tp0[Tp0Epoz] = 3;
  tpr.Tp0[Tp0PerZo] = -2;
  tpr.Tc[0][TcQRS] = 0.1f;
  tpr.Tc[0][TcElO] = 0.25f;
  tpr.Tc[1][TcQTc] = -1.5f;
  const std::string text = e->CreateDiagn();
  EXPECT_NE(text.find("\"pPlus\" : \"1.50;0;-0.20;0;0;0;0;0;0;0;0;0;\""), std::string::npos);
  EXPECT_NE(text.find("\"durationQ\" : \"0;24.00;0;"), std::string::npos);
  EXPECT_NE(text.find("\"Tp0_10\" : 3, \"Tp0_15\" : -2,"), std::string::npos);
  EXPECT_NE(text.find("\"Tc_0_16\" : 2.5000000000000000E-001,"), std::string::npos);
  EXPECT_NE(text.find("\"Tc_0_28\" : 1.0000000149011612E-001,"), std::string::npos);
  EXPECT_NE(text.find("\"Tc_1_46\" : -1.5000000000000000E+000 }"), std::string::npos);
}

TEST_F(Document, ValuesThatAreNoNumbersAreWrittenAsZero) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  tpr.Tc[0][TcChSS] = nan;
  tpr.Tc[0][TcQT] = 0.4f;
  tpr.Tc[0][TcQRS] = inf;
  tpr.Tc[4][TcR1] = nan;
  tpr.Tc[0][TcQTc] = -inf;
  const std::string text = e->CreateDiagn();
  const ojson d = ojson::parse(text);  // valid JSON
  EXPECT_EQ(d["mainParameters"]["heartRate"]["value"], "0");
  EXPECT_EQ(d["mainParameters"]["qrs"]["value"], "0.00");
  EXPECT_EQ(d["parametersTable"]["rHeigth"], "0;0;0;0;0;0;0;0;0;0;0;0;");
  EXPECT_NE(text.find("\"Tc_0_31\" : 0.0000000000000000E+000"), std::string::npos);
  EXPECT_NE(text.find("\"Tc_0_46\" : 0.0000000000000000E+000"), std::string::npos);
  EXPECT_EQ(text.find("NAN"), std::string::npos);
  EXPECT_EQ(text.find("INF"), std::string::npos);
}

TEST_F(Document, CalibrationRecordingReportsItsMeasuredValues) {
  CalibrationMode = 1;
  e->StepSamples = false;
  tpr.Tc[1][TcR2] = 10.5f;
  tpr.Tc[2][TcR2] = 10.5f;
  tpr.Tc[1][TcQ] = 3.5f;
  tpr.Tc[0][TcPQ] = 0.15f;
  tpr.Tc[0][TcQRS] = 0.8f;
  tpr.Tc[0][TcQT] = 0.45f;
  tpr.Tc[0][TcPDur] = 0.1f;
  tpr.Tc[0][TcElO] = 30;
  tpr.Tc[0][TcSokol] = 2;
  const ojson d = doc();
  EXPECT_EQ(d["parametersTable"]["Q"], "3.50;0;0;0;0;0;0;0;0;0;0;0;");
  EXPECT_EQ(d["parametersTable"]["r2Heigth"], "10.50;10.50;0;0;0;0;0;0;0;0;0;0;");
  EXPECT_EQ(d["mainParameters"]["pq"]["value"], "0.15");
  EXPECT_EQ(d["mainParameters"]["qrs"]["value"], "0.80");
  EXPECT_EQ(d["mainParameters"]["qt"]["value"], "0.45");
  // No axis, Sokolow index, P duration or QT shift text for a calibration recording.
  EXPECT_EQ(d["mainParameters"]["electricAxis"]["value"], "");
  EXPECT_EQ(d["mainParameters"]["indSoc"]["value"], "");
  EXPECT_EQ(d["mainParameters"]["p"]["value"], "");
  EXPECT_FALSE(d.contains("calibrationTest"));
}

TEST_F(Document, CalibrationRecordingNamesTheValuesOutsideTheTestSignalsWindows) {
  CalibrationOutside[2][1] = 1;
  CalibrationOutside[0][28] = 2;
  EXPECT_FALSE(doc().contains("calibrationOutside"));  // not a calibration recording
  CalibrationMode = 1;
  e->StepSamples = false;
  EXPECT_EQ(doc()["calibrationOutside"], "Tc_0_28:above,Tc_2_1:below");
  CalibrationOutside[2][1] = 0;
  CalibrationOutside[0][28] = 0;
  EXPECT_FALSE(doc().contains("calibrationOutside"));  // every value within its window
}

TEST_F(Document, RecognisedTestSignalIsNamedBesideTheMeasuredValues) {
  e->StepSamples = true;
  tpr.Tc[0][TcPDur] = 0.090005f;
  tpr.Tc[1][TcR1] = 20;
  tpr.Tc[2][TcR1] = 20;
  tpr.Tc[0][TcQRS] = 0.10005f;
  tpr.Tc[0][TcQT] = 0.37f;
  const ojson d = doc();
  EXPECT_EQ(e->CalibrationTest, 4);
  EXPECT_EQ(d["calibrationTest"], "4");
  EXPECT_EQ(d["mainParameters"]["qt"]["value"], "0.37");
  EXPECT_EQ(d["mainParameters"]["qrs"]["value"], "0.10");
  EXPECT_EQ(d["mainParameters"]["p"]["value"], "0.09");
  EXPECT_EQ(d["parametersTable"]["rHeigth"], "20.00;20.00;0;0;0;0;0;0;0;0;0;0;");
  EXPECT_EQ(tpr.Tc[5][TcR1], 0);  // the record keeps what was measured
  e->StepSamples = false;
  EXPECT_FALSE(doc().contains("calibrationTest"));
  EXPECT_EQ(e->CalibrationTest, 0);
}

TEST(CalibrationTests, MeasurementsTellTheTestSignalsApart) {
  struct Case {
    float p, r1, r2, q2, st2, qrs, hr;
    int test;
  };
  const Case cases[] = {
      {0.100005f, 0, 20, 0, 0, 0, 0, 5},      {0.090005f, 20, 20, 0, 0, 0.10005f, 0, 4},
      {0.090005f, 19.9f, 5, 0, 0, 0, 0, 12},  {0.090005f, 0, 20, 0, -2, 0.05f, 0, 7},
      {0.090005f, 0, 20, 0, 2, 0.05f, 0, 8},  {0.090005f, 0, 20, 0, 0, 0.05f, 0, 6},
      {0.090005f, 0, 0, 0, -2, 0.05f, 0, 10}, {0.090005f, 0, 0, 0, 0, 0.05f, 0, 9},
      {0.090005f, 0, 40, 1, 0, 0.05f, 0, 15}, {0.090005f, 0, 7, 1, 0, 0.05f, 0, 0},
      {0.08f, 8.5f, 0, 0, 0, 0, 0, 19},       {0.08f, 2, 0, 0, 0, 0, 0, 13},
      {0.12f, 0, 0, 0, 0, 0, 60.5f, 17},      {0.15f, 0, 0, 0, 0, 0, 39, 18},
      {0.3f, 0, 0, 0, 0, 0, 60, 0},
  };
  for (const Case& c : cases) {
    plat::zeroFill(tpr);
    tpr.Tc[0][TcPDur] = c.p;
    tpr.Tc[1][TcR1] = c.r1;
    tpr.Tc[2][TcR1] = c.r2;
    tpr.Tc[2][TcQ] = c.q2;
    tpr.Tc[2][TcST] = c.st2;
    tpr.Tc[0][TcQRS] = c.qrs;
    tpr.Tc[0][TcChSS] = c.hr;
    EXPECT_EQ(TCGMProcessor::RecogniseCalibrationTest(), c.test) << c.p << " " << c.r2;
  }
}

namespace {

// A pair as the main pass parses it: the current ECG (number 2) and a
// previous one numbered previousId, both of `leads` standard leads.
std::unique_ptr<TCGMProcessor> parsedPair(int previousId, int leads) {
  ResetEngineState();
  ConclLogger::Clear(ONEECG);
  ConclLogger::Clear(TAKTECG);
  auto e = std::make_unique<TCGMProcessor>();
  e->WorkFolder = "/nonexistent";
  e->InitPaths();
  e->InitStandardECGEMIAS();
  const std::string edf = enginetest::ecgEdf(leads, 500, 2);
  e->LoadECGDataVUVUZ(enginetest::item(edf, "11.04.2021 12:00:00", 2), *e->Current);
  e->ParsePreviousECGItem(enginetest::item(edf, "02.04.2021 12:00:00", previousId), *e->Previous);
  return e;
}

} // namespace

TEST(DocumentOfAPair, PreviousRRIntervalsAreThoseOfThisPairsPreviousEcg) {
  // A previous item numbered 0 is not analysed: the document has no
  // previous ECG and so no RR intervals of one.
  auto e = parsedPair(0, 12);
  e->PrevRRText = "400,800";  // what an earlier pair of the request left
  e->ProcessECGPair();
  ojson d = ojson::parse(e->CreateDiagn());
  EXPECT_FALSE(d.contains("dynamicDecision"));
  EXPECT_FALSE(d.contains("rrIntervals_previous"));

  // A previous ECG whose analysis fails has no RR intervals either; the
  // intervals of an older ECG are not reported as its own.
  e = parsedPair(1, 3);
  LeadOrder[2] = 0;  // the previous ECG's lead order as parsed, with no lead in a used place
  e->PrevRRText = "400,800";
  e->ProcessECGPair();
  ASSERT_EQ(PrevState, 0);
  d = ojson::parse(e->CreateDiagn());
  EXPECT_TRUE(d.contains("dynamicDecision"));
  EXPECT_FALSE(d.contains("rrIntervals_previous"));
}

TEST(JsonLayout, StringsAreEscapedAsTheDocumentWritesThem) {
  TJsonObject o;
  o.AddString("a\"b", std::string("q\" b\\ \b\t\n\f\r \x01\x1f / Ритм°"));
  o.AddObject("empty", nullptr);
  o.AddInteger("n", -3);
  EXPECT_EQ(o.ToJSON(),
            "{ \"a\\\"b\" : \"q\\\" b\\\\ \\b\\t\\n\\f\\r \\u0001\\u001f / Ритм°\", \"empty\" : {}, \"n\" : -3 }");
  EXPECT_EQ(ojson::parse(o.ToJSON())["a\"b"], std::string("q\" b\\ \b\t\n\f\r \x01\x1f / Ритм°"));
}
