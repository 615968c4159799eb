// The dynamic conclusion: the order of the pass, the paced-ECG rate check,
// the dynamic rules of ud10, the parameter line and the closing lines.
#include "engine/rules/DynamicConclusion.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/ConclLogger.h"
#include "engine/rules/RuleConditions.h"
#include "engine/rules/RuleFormulas.h"
#include "engine/rules/RuleList.h"
#include "engine/rules/RuleTables.h"
#include "engine/state/LayoutState.h"
#include "engine/state/RecordState.h"
#include "engine/state/SeriesState.h"

namespace q12e {

namespace {

void AddLN(std::string_view s) { ConclLogger::AddLN(ONEECG, s); }
void Add(std::string_view s) { ConclLogger::Add(ONEECG, s); }

// The paced-ECG branch: a rate change of more than 9 per minute to a fast
// (or slow) rate is reported as a possible pacing fault with urgency 7.
// Returns false when only the closing marker is written.
bool pacedRateChange() {
  const double current = tpr.Tc[0][TcChSS], previous = tpr2.Tc[0][TcChSS];
  const double d = current - previous;
  int entry = 0, code = 0, phrase = 0;
  if (d > 9 && (current >= 90 || tpr.Tc[0][TcEpChSS] >= 90)) entry = 1, code = 28, phrase = 10;
  else if (d < -9 && current <= 50) entry = 2, code = 29, phrase = 12;
  else return false;
  DynamicLevel = 6;
  rez_din.T_92[entry] = 6;
  AddLN(Fraz[phrase]);
  AddLN("   " + Fraz[11] + " " + ConclLogger::FloatToStrW(d, 3, 0));
  CitoLevel = 7;
  rez_din.r_din = 6;
  Sl.W7[code] = 5;
  zu.zakl[1] = code;
  return true;
}

// The compared ECG's conditions (group 15 of us1..us3, the ud9 conditions)
// over the leads of both ECGs, then the ud10 rules.
void evaluateComparedConditions() {
  EvaluateConditionGroups(15, 15);
  for (long n = 1; n <= ku[9]; ++n) {
    U9 = &MD9[n];
    if (U9->Gr9 <= 0 || U9->F9 == FormThisLead) continue;
    EvaluateOverLeads(Sl.V9[U9->Nom9], 9, U9->F9, U9->D9, U9->R9);
    if (RuleLeadCount > 0)
      for (long k = 1; k <= RuleLeadCount; ++k) Y9[U9->Nom9][k] = RuleLeads[k];
  }
  for (long n = 1; n <= ku[10]; ++n) {
    U10 = &MD10[n];
    CheckDynamicRule();
  }
}

// The current ECG's lead set, whether both sets are the same, the sites
// comparable in both and the comparable sites of current wall findings.
void compareLeadSets() {
  for (long l = 1; l <= 13; ++l) CurrentLeads[l] = 0;
  for (long j = 1; j <= LeadCount; ++j) {
    const int lead = LeadOrder[j];
    if (lead == 6 && oo.ecg_type == 6) CurrentLeads[13] = 1;
    else if (lead >= 1 && lead <= MaxLeads) CurrentLeads[lead] = 1;
  }
  bool same = LeadCount == PrevLeadTotal;
  for (long l = 1; l <= 13 && same; ++l) same = CurrentLeads[l] == PrevLeadPresent[l];
  AllLeadsSame = same ? 1 : 0;
  for (long s = 1; s <= 7; ++s) {
    bool comparable = AllLeadsSame == 1;
    for (long i = 1; i <= 3 && !comparable; ++i) {
      const int lead = SiteLeads[s][i];
      comparable = lead > 0 && CurrentLeads[lead] == 1 && PrevLeadPresent[lead] == 1;
    }
    SiteComparable[s] = comparable ? 1 : 0;
  }
  plat::zeroFill(CurrentSiteFindings);
  for (long i = 1; i <= 15; ++i) {
    const int code = WallCodes[i];
    if (Sl.W7[code] <= 0) continue;
    for (long s = 1; s <= 7; ++s)
      if (SiteComparable[s] == 1 && Ml[code][s] > 0) CurrentSiteFindings[s] = 1;
  }
}

// A change of one parameter: "+" and the number for a rise, the number with
// its sign for a fall.
std::string signedChange(double d, int widthUp, int widthDown, int decimals) {
  if (d > 0) return "+" + ConclLogger::FloatToStrW(d, widthUp, decimals);
  return ConclLogger::FloatToStrW(d, widthDown, decimals);
}

bool changed(double d) { return std::isfinite(d) && d != 0; }

} // namespace

int ComparisonReference(int kind, long number) {
  if (kind == 7) return Sl.W7[number] > 1 ? 1 : 0;
  if ((kind >= 1 && kind <= 6) || kind == 9 || kind == 10) return StoredResult(kind, number);
  return 0;
}

bool ReferenceMatches(int value, int expectation) {
  return (expectation == 0 && value == 1) || (expectation == 1 && value == 0);
}

void ClearDynResult() { plat::zeroFill(rez_din); }

int DynamicRecommendation() {
  if (ComparisonMade == 0) return 0;
  return CitoLevel == 7 ? 7 : static_cast<int>(rez_din.r_din);
}

void CheckDynamicRule() {
  const Usl10& r = *U10;
  const int logic = r.log10;
  bool result = logic == 0 || logic == 2;
  const bool current = r.Old_new10 != 0;
  for (long i = 1; i <= 5; ++i) {
    const int code = r.Za10[i];
    if (code <= 0) continue;
    const int level = current ? static_cast<int>(Sl.W7[code]) : static_cast<int>(Din2.W72[code]);
    bool hit = false;
    switch (logic) {
      case 0: hit = level > 1; break;
      case 1: hit = level > 3; break;
      case 2: hit = level > 3; break;
      case 3: hit = level > 1; break;
      default: break;
    }
    if (!hit) continue;
    const bool value = logic == 1 || logic == 3;
    if (r.loglok10 == 0) {
      result = value;
      continue;
    }
    for (long j = 1; j <= 7; ++j) {
      const int site = r.lok10[j];
      if (site <= 0) continue;
      const int state = current ? static_cast<int>(Ml[code][site]) : static_cast<int>(Din2.Ml2[code][site]);
      if (state > 0) result = value;
    }
  }
  Sl.V10[r.Nom10] = result ? 1 : 0;
}

void WriteParameterChanges() {
  AddLN("8");
  AddLN("3");
  Add("            " + Fraz[9] + std::to_string(PrevEcgNumber) + "  от ");
  if (CurEcgDate - PrevEcgDate <= 1.0) AddLN(plat::formatDateTime("dd/mm/yy hh:nn", PrevEcgDate));
  else AddLN(plat::dateToStr(PrevEcgDate));
  ConclLogger::Unbold(ONEECG);
  const auto& c = tpr.Tc;
  const auto& p = tpr2.Tc;
  const bool pqBoth = c[0][TcPQ] > 0 && p[0][TcPQ] > 0;
  const auto item = [](std::string_view label, double d, int up, int down, int decimals) {
    if (changed(d)) Add(std::string(label) + signedChange(d, up, down, decimals));
  };
  if (pqBoth) item("PQ ", c[0][TcPQ] - p[0][TcPQ], 4, 5, 2);
  if (pqBoth && c[0][TcPDur] > 0 && p[0][TcPDur] > 0) item("   P ", c[0][TcPDur] - p[0][TcPDur], 4, 5, 2);
  item("   QRS ", c[0][TcQRS] - p[0][TcQRS], 4, 5, 2);
  item("   QT ", c[0][TcQT] - p[0][TcQT], 4, 5, 2);
  item("   QTc ", c[0][TcQTc] - p[0][TcQTc], 0, 0, 3);
  item("   " + Fraz[11] + " ", c[0][TcChSS] - p[0][TcChSS], 2, 3, 0);
  const double axis = c[0][TcElO] - p[0][TcElO];
  if (std::isfinite(axis) && std::fabs(axis) > 2) item(Fraz[21], axis, 2, 3, 0);
  AddLN("");
  ConclLogger::Bold(ONEECG);
}

void BuildDynamicConclusion() {
  CitoLevel = 0;
  PhraseNoDash = 0;
  ClearDynResult();
  DynamicLevel = 0;
  DynamicMinor = 0;
  if (Paced(tpr) || Paced(tpr2)) {
    if (!pacedRateChange()) {
      AddLN("7");
      ComparisonMade = 1;
      return;
    }
  } else {
    Cleardin();
    evaluateComparedConditions();
    compareLeadSets();
    RunRuleList();
    EvaluateRefinements(1);
    WriteParameterChanges();
    WriteCodeChangeLines();
    CompareSitesAndRepolarisation();
  }
  if (rez_din.r_din == 0) AddLN(Fraz[17]);
  if (CitoLevel == 7) {
    AddLN("2");
    AddLN(Fraz[8]);
  }
  rez_din.r_din = std::max(DynamicLevel.v, DynamicMinor.v);
  AddLN("7");
  ComparisonMade = 1;
}

} // namespace q12e
