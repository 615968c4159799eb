/*
 * Decides whether elementary conditions hold for the measured values and applies them over lead
 * lists. EvaluateConditionGroups sets a cursor and calls EvaluateOverLeads, which evaluates the
 * record under that cursor lead by lead; the numeric kinds end in CompareWithThreshold. The leads
 * found pass through the shared RuleLeads and RuleLeadCount, which each EvaluateOverLeads call
 * starts afresh, so they must be copied before the next call. Flags go to Sl and leads to Y1, Y2
 * and Y3.
 */
#include "engine/rules/RuleConditions.h"

#include <cmath>

#include "engine/rules/RuleFormulas.h"
#include "engine/rules/RuleTables.h"
#include "engine/state/LayoutState.h"
#include "engine/state/SeriesState.h"

namespace q12e {

namespace {

const Tpar& recordOf(int group) { return group >= 15 ? tpr2 : tpr; }

// The value compared, the threshold and the comparison code of two
// parameters x1, x2 joined by the arithmetic `oper` (1 difference, 2 ratio,
// 3 sum, 4 product); the value in extended precision, rounded to single.
struct Combined {
  float value;
  float threshold;
  int code;
};

Combined combine(int oper, int code, float threshold, long double x1, long double x2) {
  long double v = 0;
  switch (oper) {
    case 1:
      // Code 5 takes the absolute difference, so the order of the two values does not matter.
      // Codes 1 and 2 swap the operands and become 3 and 4: with x1 = 3, x2 = 10, threshold 5 and
      // code 1, the value is 7 and 7 > 5 holds.
      if (code == 5) v = std::fabs(x1 - x2);
      else if (code <= 2) v = x2 - x1, code += 2;  // "x1 less than x2 by": x2 - x1 greater
      else v = x1 - x2;
      break;
    // Compares x1 with x2 / threshold by the sign of their difference, so x2 may be zero but the
    // threshold may not. With x1 = 6, x2 = 10 and threshold 2 the value is 6 - 5 = 1, compared
    // with 0. The threshold is zeroed because it is already used up; a correction is still added
    // later.
    case 2: v = x1 - x2 / threshold, threshold = 0; break;
    case 3: v = x1 + x2; break;
    case 4: v = x1 - x2 * threshold, threshold = 0; break;
    default: v = 0; break;
  }
  return {static_cast<float>(v), threshold, code};
}

void checkLead(int lead) {
  if (lead < 0 || lead > MaxLeads) plat::throwRangeError(lead, 0, MaxLeads);
}

} // namespace

void CompareWithThreshold(plat::U8& result, int code, int /*parameter*/, float correction, float threshold,
                          float value) {
  // Rounding the sum to single puts both sides in the same precision, which matters when a value
  // lies exactly on the bound.
  const float bound = static_cast<float>(static_cast<double>(threshold) + static_cast<double>(correction));
  bool holds = false;
  switch (code) {
    case 1: holds = value < bound; break;
    case 2: holds = value <= bound; break;
    case 3: holds = value > bound; break;
    case 4:
    case 5: holds = value >= bound; break;
    // An unknown code returns before the assignment, so the caller's initial value stands;
    // evaluateFor starts from 0 for this reason.
    default: return;
  }
  result = holds ? 1 : 0;
}

void EvaluateFeatureCondition(plat::U8& result, const Usl1& rec, int lead) {
  const int feature = rec.Priz1;
  if (feature < 1 || feature > 49) plat::throwValueRangeError(feature, 1, 49);
  checkLead(lead);
  const bool negated = rec.Losv1 == 2;
  const bool previous = rec.Gr1 >= 15;
  const Tpar& t = recordOf(rec.Gr1);
  // A negated condition starts as true and is turned false by the first match. With no values
  // listed it therefore holds, while a plain condition does not.
  result = negated ? 1 : 0;
  for (long k = 1; k <= 4; ++k) {
    const int c = rec.Zne1[k];
    // The first value below 1 ends the list, so values after a gap are not looked at.
    if (c < 1) break;
    bool match = false;
    if (feature == 19 || feature == 20) {
      // Both diagnosis features match any of the diagnoses.
      match = t.Tp0[Tp0Diagn] == c || t.Tp0[Tp0Diagn2] == c || (!previous && (DynClass1 == c || DynClass2 == c));
    } else if (feature <= 15) {
      const int candidate = t.Tp[lead == 0 ? 1 : lead][feature];
      // Features up to 15 are kept per lead, and lead 0 reads row 1 in their place. For feature 5
      // a listed 7 also accepts a measured 1.
      match = candidate == c || (feature == 5 && c == 7 && candidate == 1);
    } else {
      // Features from 16 up describe the whole record and do not depend on the lead; feature 16 is
      // Tp0[1].
      match = t.Tp0[feature - 15] == c;
    }
    if (match) {
      result = negated ? 0 : 1;
      break;
    }
  }
}

void EvaluateParameterCondition(plat::U8& result, const Usl2& rec, int lead) {
  const float value = recordOf(rec.Gr2).Tc[lead][rec.Par2];
  CompareWithThreshold(result, rec.Sr2, rec.Par2, rec.Popr2, rec.Pred2, value);
}

void EvaluateTwoParameterCondition(plat::U8& result, const Usl3& rec, int lead) {
  const Tpar& t = recordOf(rec.Gr3);
  const Combined c = combine(rec.Oper3, rec.Sr3, rec.Pred3, t.Tc[lead][rec.Par3[1]], t.Tc[lead][rec.Par3[2]]);
  CompareWithThreshold(result, c.code, rec.Par3[1], rec.Popr3, c.threshold, c.value);
}

void EvaluateDynamicCondition(plat::U8& result, const Usl9& rec, int lead) {
  // A zero Par_pred9 means the same parameter is read in both ECGs. The current value goes in
  // first, so a difference with code 1 tests a fall: 10 before and 4 now give 6, which exceeds a
  // threshold of 5.
  const int previousPar = rec.Par_pred9 == 0 ? static_cast<int>(rec.Par9) : static_cast<int>(rec.Par_pred9);
  const Combined c = combine(rec.Oper9, rec.Sr9, rec.Pred9, tpr.Tc[lead][rec.Par9], tpr2.Tc[lead][previousPar]);
  CompareWithThreshold(result, c.code, rec.Par9, rec.Popr9, c.threshold, c.value);
}

void CompareRuleParams(plat::U8& result, const Usl4& rec) {
  const int lead1 = rec.O4[1], lead2 = rec.O4[2];
  long double x1 = tpr.Tc[lead1][rec.Par4[1]];
  long double x2 = tpr.Tc[lead2][rec.Par4[2]];
  if (rec.Oper4 == 1 && rec.Par4[1] == 5 && rec.Par4[2] == 5) {
    // An R^ that follows a deep Q without a second R counts as none.
    auto qrOnly = [](int lead) { return tpr.Tc[lead][TcQ] > 1 && tpr.Tc[lead][TcR2] < 1; };
    if (qrOnly(lead1)) x1 = 0;
    if (qrOnly(lead2)) x2 = 0;
  }
  Combined c = combine(rec.Oper4, rec.Sr4, rec.Pred4, x1, x2);
  const int n = rec.Nom4;
  long double value = c.value;
  if (n >= 101 && n <= 110) {
    // Needs the flag of feature condition 44 evaluated beforehand. For the ratio and product
    // operations combine has already set the threshold to 0, so 2.0 is then all of it.
    if (Sl.V1[44] != 0) c.threshold = static_cast<float>(c.threshold + 2.0);
  } else if (n == 126 || n == 127) {
    // These record numbers extend the combined value by further leads before comparing: V6 here,
    // V2 to V6 for record 42, and III to V6 for record 128.
    value += tpr.Tc[12][TcRS];
  } else if (n == 42) {
    for (int lead = 8; lead <= 12; ++lead) value += tpr.Tc[lead][TcRS];
  } else if (n == 128) {
    for (int lead = 3; lead <= 12; ++lead) value += tpr.Tc[lead][TcRS];
  }
  CompareWithThreshold(result, c.code, rec.Par4[1], rec.Popr4, c.threshold, static_cast<float>(value));
}

bool IsLeadAvailable(int lead) {
  if (lead < 0 || lead > MaxLeads) plat::throwRangeError(lead, 0, MaxLeads);
  // Lead 0 is not meant to be looked up here; EvaluateOverLeads passes it through without asking.
  for (int i = 1; i <= LeadCount; ++i)
    if (LeadOrder[i] == lead) return din != 1 || PrevLeadPresent[lead] == 1;
  return false;
}

namespace {

// Evaluates the current record of the kind for one lead.
plat::U8 evaluateFor(int kind, int lead) {
  plat::U8 v = 0;
  switch (kind) {
    case 1: EvaluateFeatureCondition(v, *U1, lead); break;
    case 2: EvaluateParameterCondition(v, *U2, lead); break;
    case 3: EvaluateTwoParameterCondition(v, *U3, lead); break;
    case 5: EvaluateRuleFormula(v, lead, 0); break;
    case 9: EvaluateDynamicCondition(v, *U9, lead); break;
    default: plat::throwValueRangeError(kind, 1, 9);
  }
  return v;
}

void noteLead(int lead) {
  // Stops at three because RuleLeads is copied into lists with three places; further leads still
  // count in the caller's total.
  if (RuleLeadCount < 3) {
    RuleLeadCount = RuleLeadCount + 1;
    RuleLeads[RuleLeadCount] = lead;
  }
}

} // namespace

void EvaluateOverLeads(plat::U8& result, int kind, int form, plat::Arr<plat::PI32, 1, 12> list, int R) {
  RuleLeadCount = 0;
  if (form <= FormThisLead) {
    // Row 0 is noted as the lead whatever the result, and markLeads later ignores it.
    result = evaluateFor(kind, 0);
    RuleLeadCount = 1;
    RuleLeads[1] = 0;
    return;
  }
  if (form == FormSingle) {
    const int lead = list[1];
    if (lead != 0 && !IsLeadAvailable(lead)) {
      // An unavailable lead gives 0 even for a negated condition, since the record is not
      // evaluated at all.
      result = 0;
      return;
    }
    result = evaluateFor(kind, lead);
    RuleLeadCount = 1;
    RuleLeads[1] = lead;
    return;
  }
  const bool allMode = form <= 5;
  int found = 0, missing = 0;
  for (long i = 1; i <= 12; ++i) {
    const int lead = list[i];
    if (lead < 1) break;
    if (!IsLeadAvailable(lead)) {
      ++missing;
      continue;
    }
    const int v = evaluateFor(kind, lead);
    if (allMode) {
      if (v == 0) {
        // One available lead that fails decides the result, whatever was found before. Leads
        // already noted stay in RuleLeads.
        found = 0;
        break;
      }
      ++found;
      noteLead(lead);
    } else if (v == 1) {
      ++found;
      noteLead(lead);
    }
  }
  if (allMode) {
    // Two passing leads carry up to four missing ones; with five missing, 4 < 5 and the condition
    // fails. An empty list gives 0.
    if (2 * found < missing) found = 0;
    result = found > 1 ? 1 : found;
    return;
  }
  // Missing leads help to reach R, but the leads found must still be a fair share of it. With R =
  // 5, two found and three missing, 2 passes 0.35 * 5 = 1.75; when 12 leads are analysed it falls
  // short of 0.49 * 5 = 2.45 and the result is 0.
  if (found + missing < R) found = 0;
  if (found < 0.35 * R) found = 0;
  if (LeadCount == 12 && found < 0.49 * R) found = 0;
  result = found;
}

void EvaluateConditionGroups(int lo, int hi) {
  for (int kind = 1; kind <= 3; ++kind) {
    for (long n = 1; n <= ku[kind]; ++n) {
      int group = 0, form = 0;
      // The cursor must be set before EvaluateOverLeads, which gets only the kind and reads the
      // record through the cursor.
      if (kind == 1) U1 = &MU1[n], group = U1->Gr1, form = U1->F1;
      else if (kind == 2) U2 = &MU2[n], group = U2->Gr2, form = U2->F2;
      else U3 = &MU3[n], group = U3->Gr3, form = U3->F3;
      if (group < lo || group > hi || form == FormThisLead) continue;
      plat::Arr<plat::U8, 1, 3>* found = nullptr;
      if (kind == 1) {
        EvaluateOverLeads(Sl.V1[U1->Nom1], 1, form, U1->D1, U1->R1);
        found = &Y1[U1->Nom1];
      } else if (kind == 2) {
        EvaluateOverLeads(Sl.V2[U2->Nom2], 2, form, U2->D2, U2->R2);
        found = &Y2[U2->Nom2];
      } else {
        EvaluateOverLeads(Sl.V3[U3->Nom3], 3, form, U3->D3, U3->R3);
        found = &Y3[U3->Nom3];
      }
      // Copied at once, because the next record's evaluation resets the shared list. The phrase
      // writer later reads these lists to name sites and explain rules.
      for (long k = 1; k <= RuleLeadCount; ++k) (*found)[k] = RuleLeads[k];
    }
  }
}

} // namespace q12e
