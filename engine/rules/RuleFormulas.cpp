/*
 * Evaluates rules that rest on the results of other rules. The caller puts the cursor U5, U6 or U8
 * on a record, and the answer comes back through the result argument. A reference that is not
 * evaluated in the lead is read from Sl, so its record must have been evaluated earlier. A formula
 * that refers to another formula recurses: it saves its place on the formula stack, moves U5 to
 * the nested record, and takes both back afterwards.
 */
#include "engine/rules/RuleFormulas.h"

#include "core/ConclLogger.h"
#include "engine/rules/RuleConditions.h"
#include "engine/rules/RuleTables.h"

namespace q12e {

namespace {

// A nested formula for the lead: form 1 in the lead, form 10 over the leads
// opposite it, any other form its stored result.
int nestedFormula(Usl5& nested, long n, int lead) {
  plat::U8 v = 0;
  if (nested.F5 == FormThisLead) {
    EvaluateRuleFormula(v, lead, 0);
  } else if (nested.F5 == FormOpposite) {
    int opposite[4];
    const int count = OppositeLeads(lead, opposite);
    // The unused slots are zeroed so that no lead of an earlier call stays in the record: lead 1
    // gives 3, 6 and then ten zeros. With no opposite lead at all v stays 0, and the nested
    // formula counts as not holding.
    for (long k = 1; k <= 12; ++k) nested.D5[k] = k <= count ? opposite[k - 1] : 0;
    if (count > 0) {
      // The leads found by the enclosing evaluation over leads stay its own.
      const auto leads = RuleLeads;
      const int leadCount = RuleLeadCount;
      EvaluateOverLeads(v, 5, FormOpposite, nested.D5, nested.R5);
      RuleLeads = leads;
      RuleLeadCount = leadCount;
    }
  } else {
    v = Sl.V5[n];
  }
  return v;
}

// Appends the leads of list `from` that `to` lacks, up to three in all.
void appendLeads(plat::Arr<plat::U8, 1, 3>& to, const plat::Arr<plat::U8, 1, 3>& from) {
  long slot = 1;
  while (slot <= 3 && to[slot] != 0) ++slot;
  for (long k = 1; k <= 3 && slot <= 3; ++k) {
    const int lead = from[k];
    if (lead == 0) break;
    bool present = false;
    for (long j = 1; j < slot; ++j) present = present || to[j] == lead;
    if (!present) to[slot++] = lead;
  }
}

} // namespace

void EvaluateRuleFormula(plat::U8& result, int lead, int start) {
  const bool orLogic = U5->Logf5 == 2 || U5->Logf5 == 4;
  // This is also the result of a formula without references: 1 for AND, 0 for OR.
  result = orLogic ? 0 : 1;
  long i = 1;
  if (start > 0) {
    if (U5->Tabl5[1] < 1) return;
    i = start;
  }
  while (i <= 5) {
    if (start == 0 && U5->Tabl5[i] < 1) return;
    const int kind = U5->Tabl5[i];
    const long n = U5->Uss5[i];
    int partial = 0;
    switch (kind) {
      case 1: {
        U1 = &MU1[n];
        plat::U8 v = Sl.V1[n];
        if (U1->F1 == FormThisLead) EvaluateFeatureCondition(v, *U1, lead);
        partial = v;
        break;
      }
      case 2: {
        U2 = &MU2[n];
        plat::U8 v = Sl.V2[n];
        if (U2->F2 == FormThisLead) EvaluateParameterCondition(v, *U2, lead);
        partial = v;
        break;
      }
      case 3: {
        U3 = &MU3[n];
        plat::U8 v = Sl.V3[n];
        if (U3->F3 == FormThisLead) EvaluateTwoParameterCondition(v, *U3, lead);
        partial = v;
        break;
      }
      case 9: {
        U9 = &MD9[n];
        plat::U8 v = Sl.V9[n];
        if (U9->F9 == FormThisLead) EvaluateDynamicCondition(v, *U9, lead);
        partial = v;
        break;
      }
      case 4:
      case 6:
      case 10: partial = StoredResult(kind, n) != 0 ? 1 : 0; break;
      case 7: partial = Sl.W7[n] >= 2 ? 1 : 0; break;
      case 5: {
        if (FormulaDepth > MaxFormulaDepth) {
          ConclLogger::AddLN(ONEECG, NestingTooDeep);
          return;
        }
        PushFormula(static_cast<int>(i), U5->Nom5);
        Usl5& nested = FormulaRecord(n);
        U5 = &nested;
        partial = nestedFormula(nested, n, lead);
        int position = 0, record = 0;
        PopFormula(position, record);
        // The stack holds Nom5 and the parent is looked up by it, so Nom5 must equal the record's
        // own index. U5 has to be back before Ne5 and Logf5 are read below.
        U5 = &FormulaRecord(record);
        i = position;
        break;
      }
      default: partial = 0; break;  // kinds 8 and above 10 are outside the formulas' data model
    }
    const bool negated = U5->Ne5[i] > 0;
    if (negated) partial = partial != 0 ? 0 : 1;
    // A negated reference holds by not being found, so it has no leads to give. Kinds 4, 6, 7 and
    // 10 are left out because RecordLeads has no list for them.
    if (din == 1 && U5->F5 == FormRow && !negated && partial != 0 &&
        (kind == 1 || kind == 2 || kind == 3 || kind == 5 || kind == 9))
      appendLeads(Y5[U5->Nom5], RecordLeads(kind, n));
    if (U5->Logf5 == 5) {
      result = partial;
      return;
    }
    if (orLogic) {
      if (partial != 0) {
        result = 1;
        // PrintRuleFormula later prints just this reference of an OR formula.
        Nomm5[U5->Nom5] = static_cast<int>(i);
        return;
      }
    } else if (partial == 0) {
      result = 0;
      return;
    }
    // Here the start value equals the single reference's own outcome: 1 for an AND whose reference
    // held, 0 for an OR whose reference failed.
    if (start > 0) return;
    ++i;
  }
}

void EvaluateConditionCount(plat::U8& result) {
  result = 0;
  int count = 0;
  for (long j = 1; j <= 16; ++j) {
    const int kind = U6->Tabl6[j];
    if (kind < 1 || kind > 7) continue;
    if (ReferenceFlag(kind, U6->Uss6[j])) ++count;
    if (count >= U6->Gr6) {
      result = 1;
      return;
    }
  }
}

void EvaluateCombinations(int variant, plat::U8& result) {
  result = 1;
  for (long b = 1; b <= 3; ++b) {
    const int kind = U8->Tabl8[variant][b];
    if (kind == 0) continue;
    // A kind outside these counts as not set, so kind 8 with Ne8 0 makes the variant fail.
    const bool set =
        (kind >= 1 && kind <= 7) || kind == 9 || kind == 10 ? ReferenceFlag(kind, U8->Uss8[variant][b]) : false;
    const int ne = U8->Ne8[variant][b];
    if ((set && ne == 1) || (!set && ne == 0)) {
      result = 0;
      return;
    }
  }
}

void EvaluateRefinements(int pass) {
  for (long n = 1; n <= ku[8]; ++n) {
    U8 = &MU8[n];
    if (U8->din8 != pass || U8->ud8 <= 0) continue;
    // A variant that is passed over keeps its earlier value in Sl.V8.
    for (int v = 1; v <= 2; ++v)
      if (TextAboveBlank(U8->Text8[v])) EvaluateCombinations(v, Sl.V8[U8->Nom8][v]);
  }
}

} // namespace q12e
