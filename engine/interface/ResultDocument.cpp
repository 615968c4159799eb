// The result document (result.json): everything the analysis of the current
// ECG produced, as one JSON object in the fixed layout of JsonWriter.h.
#include <cmath>
#include <cstdlib>

#include "core/Glob.h"
#include "core/Us_glob.h"
#include "engine/interface/CGMProcessor.h"
#include "engine/rules/DynamicConclusion.h"
#include "platform/Cp1251.h"
#include "platform/Text.h"

namespace q12e {

namespace {

double tc(int r, int c) { return Measured(tpr.Tc[r][c]); }

// A member object { "units", "value"[, "text"] } of "mainParameters".
TJsonObjectRef parameter(std::string_view units, const std::string& value, const std::string* text = nullptr) {
  auto o = TJsonObject::Create();
  o->AddString("units", units);
  o->AddString("value", plat::cutChars(value, 15));
  if (text != nullptr) o->AddString("text", *text);
  return o;
}

// "1.50;0;-0.20;...": the twelve lead values, 0 written as "0".
std::string leadList(int column, float scale) {
  std::string s;
  for (int lead = 1; lead <= 12; ++lead) {
    const float v = static_cast<float>(Measured(tpr.Tc[lead][column])) * scale;
    s += v != 0 ? Fix(v, 5, 2) + ";" : "0;";
  }
  return s;
}

// The cells of the measurement record of a calibration recording that lie
// outside the nominal windows of the test signal: "Tc_2_1:below,Tc_0_28:above".
std::string calibrationOutsideText() {
  std::string text;
  for (int row = 0; row <= 12; ++row)
    for (int column = 1; column <= n_pa; ++column) {
      const int mark = CalibrationOutside[row][column];
      if (mark == 0) continue;
      if (!text.empty()) text += ",";
      text += "Tc_" + std::to_string(row) + "_" + std::to_string(column) + (mark == 1 ? ":below" : ":above");
    }
  return text;
}

// The intervals between the beats of a row in milliseconds, the first from
// the record's start. A refused record keeps the cycle tables where its
// analysis stopped, with cycles that have no reference position (0) or lie
// out of order: of it only the beats after the last one listed are listed,
// so that it reports no impossible (negative) interval.
std::string rrText(int row) {
  const int n = std::min<int>(Cikl[row], MaxCycles);
  const bool refused = ErrorFlag != 0;
  std::string text;
  long last = 0;
  for (int k = 1; k <= n; ++k) {
    const long at = X6[row][k];
    if (refused && at <= last) continue;
    const double ms = static_cast<double>(at - (refused ? last : k == 1 ? 0 : X6[row][k - 1])) * 1000.0 / AnalysisRate;
    if (!text.empty()) text += ",";
    text += Int(round(ms));
    last = at;
  }
  return text;
}

} // namespace

std::string TCGMProcessor::RRIntervalsText() const { return rrText(1); }

std::string TCGMProcessor::RRIntervals2Text() const { return rrText(2); }

std::string TCGMProcessor::ShortCommentText() const { return Current->Comment(); }

TJsonObjectRef TCGMProcessor::MainParametersJSON() {
  const bool calibration = CalibrationMode != 0;
  std::string heartRate, axisValue, axisText, sokolow, pq, p, qrs, qt, qtd, qtc, qtcF, sp;

  // Heart rate: a varying rhythm as lowest-mean-highest.
  if (tpr.Tp0[Tp0Ritm] > 0) {
    const double lo = tc(0, TcMiChSS), mean = tc(0, TcChSS), hi = tc(0, TcMaChSS);
    heartRate = Fix(lo, 3, 0);
    if (mean != lo) heartRate += "-" + Fix(mean, 3, 0);
    if (hi != mean) heartRate += "-" + Fix(hi, 3, 0);
  } else {
    heartRate = Fix(tc(0, TcChSS), 3, 0);
  }

  // Electrical axis and Sokolow index (not for calibration recordings).
  if (!calibration) {
    if (LeadsPerGroup > 3) {
      const int axisClass = tpr.Tp0[Tp0Eos];
      if (axisClass < 8) axisValue = Fix(tc(0, TcElO), 4, 0);
      if (axisClass > 0) axisText = plat::cutChars(plat::trimDelphi(Elos[axisClass]), 30);
    }
    sokolow = Fix(tc(0, TcSokol), 4, 1);
  }

  // Intervals as measured (a calibration recording too).
  if (tc(0, TcPQ) > 0) pq = Fix(tc(0, TcPQ), 4, 2);
  qrs = Fix(tc(0, TcQRS), 4, 2);
  const double q = tc(0, TcQT);
  qt = Fix(q, 4, 2);
  if (q == 0) {
    qtd = qtc = qtcF = sp = Fix(0, 4, 2);
  } else {
    const double rate = tc(0, TcChSS);
    if (rate > 0) qtd = Fix(tc(1, TcQTc), 4, 2);
    if (!calibration) {
      const char* sign = q > QtcNorm ? "+" : q < QtcNorm ? "-" : " ";
      sp = sign + Fix(std::fabs(tc(0, TcQTc)), 2, 0);
    }
    if (rate > 0 && Sl.V6[98] == 0) {
      qtc = Fix(tc(0, TcQTc), 4, 2);
      const int h = round(rate);
      qtcF = h == 0 || (h >= 60 && h <= 100) ? "0.00" : Fix((1 - 60 / rate) * 0.154 + q, 4, 2);
    }
  }
  if (!calibration && tc(0, TcPDur) > 0) p = Fix(tc(0, TcPDur), 4, 2);

  // A stepped test signal is recognised (and reported beside the measured values).
  CalibrationTest = StepSamples ? RecogniseCalibrationTest() : 0;

  auto o = TJsonObject::Create();
  const std::string empty;
  o->AddObject("heartRate", parameter("уд/мин", heartRate, &empty));
  o->AddObject("electricAxis", parameter("°", axisValue, &axisText));
  o->AddObject("indSoc", parameter("", sokolow));
  o->AddObject("pq", parameter("сек", pq));
  o->AddObject("p", parameter("сек", p));
  o->AddObject("qrs", parameter("сек", qrs));
  o->AddObject("qt", parameter("сек", qt));
  o->AddObject("qtd", parameter("сек", qtd));
  o->AddObject("qtc", parameter("сек", qtc));
  o->AddObject("qtc(F)", parameter("сек", qtcF));
  o->AddObject("sp", parameter("", sp));
  return o;
}

TJsonObjectRef TCGMProcessor::ParametersTableJSON() const {
  auto o = TJsonObject::Create();
  o->AddString("pPlus", leadList(TcPPlus, 1));
  o->AddString("pMinus", leadList(TcPMinus, 1));
  o->AddString("Q", leadList(TcQ, 1));
  o->AddString("durationQ", leadList(TcQDur, 1000));
  o->AddString("rHeigth", leadList(TcR1, 1));
  o->AddString("r2Heigth", leadList(TcR2, 1));
  o->AddString("s", leadList(TcS, 1));
  o->AddString("st", leadList(TcST, 1));
  o->AddString("tPlus", leadList(TcTPlus, 1));
  o->AddString("tMinus", leadList(TcTMinus, 1));
  for (int k : {10, 15, 2, 4, 5, 6}) o->AddInteger("Tp0_" + std::to_string(k), tpr.Tp0[k]);
  for (int c : {16, 24, 25, 28, 29, 31, 32, 33, 37, 38, 39, 46}) o->AddReal("Tc_0_" + std::to_string(c), tc(0, c));
  o->AddReal("Tc_1_46", tc(1, 46));
  return o;
}

std::string TCGMProcessor::CreateDiagn() {
  const TPacientInfo& cur = *Current;
  const bool withPrevious = Previous->PacientNum() > 0;
  TJsonObject doc;

  auto anamnesis = TJsonObject::Create();
  anamnesis->AddString("gender", cur.Sex() == TSex::sFemale ? "0" : "1");
  anamnesis->AddString("age", Int(PatientAge));
  anamnesis->AddString("constitution", Int(cur.Constitution()));
  anamnesis->AddString("systolic", Int(cur.ADS()));
  anamnesis->AddString("diastolic", Int(cur.ADD()));
  auto diagnoses = TJsonObject::Create();
  diagnoses->AddString("code1", Int(cur.DiagnosCode1()));
  diagnoses->AddString("text1", Int(cur.DiagnosCode1()));
  diagnoses->AddString("code2", Int(cur.DiagnosCode2()));
  diagnoses->AddString("text2", Int(cur.DiagnosCode2()));
  anamnesis->AddObject("diagnoses", diagnoses);
  anamnesis->AddString("clientType", Int(ClientType));
  doc.AddObject("anamnesis", anamnesis);

  doc.AddObject("mainParameters", MainParametersJSON());
  doc.AddObject("parametersTable", ParametersTableJSON());
  doc.AddObject("decision", DecisionJSON());
  const int dynamicCode = DynamicRecommendation();
  if (withPrevious) {
    doc.AddObject("dynamicDecision", DynamicDecisionJSON(0));
    doc.AddObject("dynamicDecisionwithBaseECG", DynamicDecisionJSON(1));
    doc.AddObject("dynamicDecisionwitSeriesECG", SeriesDecisionJSON());
    // A pair whose previous or current ECG was refused was not compared:
    // its recommendation is the refusal, not "no change".
    auto dynamicRec = TJsonObject::Create();
    dynamicRec->AddString("code", Int(dynamicCode));
    dynamicRec->AddString("text", ComparisonMade != 0 ? C_Zak_din[dynamicCode] : C_Cito0[0]);
    doc.AddObject("dynamicRec", dynamicRec);
  }
  // With a previous ECG the overall recommendation is the dynamic code read
  // against the overall table; a dynamic code of 0 (no urgent change, or no
  // comparison) would read there as the refusal, so the ECG's own urgency
  // stands then (itself 0, the refusal, when the current ECG was refused).
  auto commonRec = TJsonObject::Create();
  const int common = withPrevious && dynamicCode > 0 ? dynamicCode : static_cast<int>(zu.cito);
  commonRec->AddString("code", Int(common));
  commonRec->AddString("text", C_Cito0[common]);
  doc.AddObject("commonRec", commonRec);

  std::string codes = Int(zu.zakl[1]);
  for (int i = 2; i <= 10; ++i)
    if (zu.zakl[i] > 0) codes += "," + Int(zu.zakl[i]);
  doc.AddString("abnormalityCodes", codes);

  std::string ek;
  for (const std::string& item : EKCodesText()) ek += (ek.empty() ? "" : ",") + item;
  if (!ek.empty()) doc.AddString("EKCodes", ek);
  doc.AddString("rohmineCodes", RohmineCodesText());
  doc.AddString("rrIntervals", RRIntervalsText());
  if (!PrevRRText.empty()) doc.AddString("rrIntervals_previous", PrevRRText);
  RRText2 = RRIntervals2Text();
  if (!RRText2.empty()) doc.AddString("rrIntervals2", RRText2);
  const std::string comment = ShortCommentText();
  if (!comment.empty()) doc.AddString("shortComment", comment);
  if (CalibrationTest > 0) doc.AddString("calibrationTest", Int(CalibrationTest));
  if (CalibrationMode != 0) {
    const std::string outside = calibrationOutsideText();
    if (!outside.empty()) doc.AddString("calibrationOutside", outside);
  }
  return doc.ToJSON();
}

} // namespace q12e
