// EcgAnalysis.ApplyCodingRules: the coding pass of an analysed ECG.
#include <string>

#include "core/ConclLogger.h"
#include "engine/rules/CodeSetRules.h"
#include "engine/rules/DynamicConclusion.h"
#include "engine/rules/EcgAnalysis.h"
#include "engine/rules/PhraseWriter.h"
#include "engine/rules/RuleConditions.h"
#include "engine/rules/RuleFormulas.h"
#include "engine/rules/RuleList.h"
#include "engine/rules/RuleTables.h"
#include "engine/state/LayoutState.h"
#include "engine/state/RecordState.h"
#include "engine/state/SeriesState.h"
#include "engine/state/Stage1State.h"

namespace q12e {

namespace {

void AddLN(std::string_view s) { ConclLogger::AddLN(ONEECG, s); }

void clearPassFlags() {
  FewSitesFlag = 0;
  UrgentFound = 0;
  QuestionableFound = 0;
  RerecordAdvised = 0;
  PhraseNoDash = 0;
  FocalChangesMode = 0;
  PreinfarctZoneFlag = 0;
  plat::zeroFill(ish.Q);
  Urgency = 1;
  ZakluCount = 0;
  for (long i = 1; i <= 10; ++i) zu.zakl[i] = 0;
  FormulaDepth = 0;
  CodeListLen = 0;
  plat::zeroFill(CodeList);
  plat::zeroFill(ListSiteKind);
  plat::zeroFill(ListSiteRecord);
  if (PrevState == 1 || PrevState == 2) plat::zeroFill(CodeLeads[PrevState]);
}

// The elementary conditions: us1 to us3 over their leads, us4 between two
// leads.
void evaluateConditions() {
  EvaluateConditionGroups(1, 14);
  for (long n = 1; n <= ku[4]; ++n) {
    U4 = &MU4[n];
    CompareRuleParams(Sl.V4[U4->Nom4], *U4);
  }
}

void saveCodeState() {
  for (long c = 1; c <= ru7; ++c) {
    Din1.W72[c] = Sl.W7[c].v;
    for (long k = 1; k <= 7; ++k) Din1.Ml2[c][k] = Ml[c][k].v;
  }
  for (long n = 1; n <= ru8; ++n)
    for (long v = 1; v <= 2; ++v) Din1.V82[n][v] = Sl.V8[n][v].v;
}

// Enters code c of urgency u: the urgency, the list of codes and the
// abbreviation text.
void enterCode(int c, int u, bool questionableSection) {
  const int level = Sl.W7[c];
  if (c == 3 && Sl.W7[13] == 5) u = 4;
  if (questionableSection && c == 19 && level == 3) u = 6;
  if (c == 19 && Sl.V1[9] != 0) u = 4;
  if ((c == 24 || c == 25) && Sl.V5[722] == 0) u = 2;
  if (c == 46 && HeartRate > 40) u = 2;
  if (c == 29 && HeartRate < 40) u = 3;
  if (c == 96 && HeartRate < 40) u = 7;
  if (u < 8 && Urgency < u) Urgency = u;
  ZakluCount = ZakluCount + 1;
  if (ZakluCount <= 10) zu.zakl[ZakluCount] = c;
  std::string q = ish.Q.str();
  if (q > std::string(" ")) q += ",";
  q += MU7[c].Sokr7.str();
  ish.Q.set(q);
}

bool reciprocalLineAfter(int c) {
  return ReciprocalFlag > 0 && (c == 118 || c == 14 || c == 98 || c == 52 || (c == 27 && Sl.V5[644] != 0));
}

// The phrases of the selected codes, in the print order.
void writeSelectedCodes() {
  for (long i = 1; i <= ru7 && Up.Nomp[i] > 0; ++i) {
    const int c = Up.Nomp[i];
    const int level = Sl.W7[c];
    if (level < 2) continue;
    U7 = &MU7[c];
    if (U7->iskl7 == 2) continue;
    if (level <= 3) {
      QuestionableFound = 1;
      continue;
    }
    const int cito = U7->Cito7;
    if (cito == 8) {
      RerecordAdvised = 1;
      continue;
    }
    if (cito > 1) UrgentFound = 1;
    enterCode(c, cito, false);
    WriteRuleTexts();
    if (reciprocalLineAfter(c)) {
      ReciprocalFlag = 0;
      AddLN("1");
      AddLN(Fraz[5]);
    }
  }
}

// The questionable findings under "Исключить".
void writeQuestionableCodes() {
  AddLN("3");
  AddLN(std::string(25, ' ') + Fraz[6]);
  for (long i = 1; i <= ru7 && Up.Nomp[i] > 0; ++i) {
    const int c = Up.Nomp[i];
    const int level = Sl.W7[c];
    if (level != 2 && level != 3) continue;
    U7 = &MU7[c];
    if (U7->iskl7 == 2) continue;
    if (U7->Cito7 > 1) {
      UrgentFound = 1;
      enterCode(c, U7->Cito7, true);
    }
    WriteRuleTexts();
  }
}

// The advice codes (urgency class 8), all but the last code record.
void writeAdvice() {
  for (int c = 1; c <= ru7 && c < ku[7]; ++c) {
    if (Sl.W7[c] < 4) continue;
    U7 = &MU7[c];
    if (U7->Cito7 != 8) continue;
    if ((LeadsPerGroup < 6 || ClientType == 1) && c != 64) return;
    ZakluCount = ZakluCount + 1;
    if (ZakluCount <= 10) zu.zakl[ZakluCount] = c;
    WriteRuleTexts();
  }
}

void closingLines() {
  zu.cito = Urgency.v;
  if (Urgency > 3) {
    AddLN("10");
    AddLN("3");
    ConclLogger::Add(ONEECG, Urgency > 6 ? Fraz[18] : Fraz[20]);
    AddLN("");
  }
}

} // namespace

void ApplyCodingRules() {
  ExplainMode = 1;
  Clearus();
  if (CalibrationMode == 0 && ku[7] <= 0) {
    // No conclusion code was loaded (the reference tables are missing): without
    // codes nothing is found and every ECG would read as a variant of the
    // norm, so the ECG gets the refusal instead. The previous ECG of a pair
    // writes no conclusion lines, as in a coded pass.
    if (PrevState != 1) {
      AddLN("2");
      AddLN(Fraz[1]);
    }
    ish.Q.set("отказ");
    zu.cito = 0;
    ConclLogger::Finish(ONEECG);
    return;
  }
  if (CalibrationMode == 0) {
    clearPassFlags();
    const bool isPaced = Paced(tpr) || (PrevState == 2 && Paced(tpr2));
    if (!isPaced) {
      evaluateConditions();
      RunRuleList();
      EvaluateRefinements(0);
      ApplyCodeSetRules();
      saveCodeState();
    }
    if (PrevState != 1 && !(isPaced && PrevState < 2)) {
      if (!isPaced) {
        writeSelectedCodes();
        if (QuestionableFound == 1) writeQuestionableCodes();
        if (UrgentFound == 0 && QuestionableFound == 0 && RerecordAdvised == 0) {
          AddLN("2");
          ish.Q.set("  " + Fraz[7]);
          AddLN(Fraz[7]);
          AddLN("1");
        }
      }
      CitoLevel = 0;
      if (PrevState == 2) BuildDynamicConclusion();
      if (Urgency > 6 && Sl.V1[72] != 0) Urgency = 6;
      if (Urgency > 6 && CitoLevel != 7) {
        AddLN("2");
        AddLN(Fraz[8]);
      }
      AddLN("3");
      AddLN("9");
      PhraseNoDash = 1;
      writeAdvice();
      closingLines();
    }
  }
  ConclLogger::Finish(ONEECG);
}

} // namespace q12e
