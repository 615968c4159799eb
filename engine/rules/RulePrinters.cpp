/*
 * Turns rule records into explanation lines in the ONEECG conclusion channel. PrintRule puts a
 * cursor on a record and calls the printer of its kind; formulas and counting rules reach the same
 * printers through printReference and keep their place on the formula stack. Leads travel from the
 * Y lists through RuleLeads to PrintLeadSelection, while ParentLeads hands a formula's leads down
 * to references evaluated per lead. Printing clears results in Sl, so whatever else needs those
 * results must read them first.
 */
#include "engine/rules/RulePrinters.h"

#include <cmath>
#include <string>

#include "core/ConclLogger.h"
#include "engine/rules/RuleConditions.h"
#include "engine/rules/RuleFormulas.h"
#include "engine/state/LayoutState.h"
#include "engine/state/SeriesState.h"

namespace q12e {

namespace {

void Add(std::string_view s) { ConclLogger::Add(ONEECG, s); }
void AddLN(std::string_view s) { ConclLogger::AddLN(ONEECG, s); }
std::string fixed(double x, int width, int decimals) { return ConclLogger::FloatToStrW(x, width, decimals); }
std::string label(int lead) { return LeadLabels[lead].str(); }

const Tpar& recordOf(int group) { return group >= 15 ? tpr2 : tpr; }

// Marks the lead as named in the explanation of the code being written.
void markLead(int lead) {
  if (lead < 1 || lead > MaxLeads) return;
  // U7 must stand on the code being explained, since its Nom7 picks the row. With any other
  // PrevState nothing is marked.
  if (PrevState == 1 || PrevState == 2) CodeLeads[PrevState][U7->Nom7][lead] = 1;
}

// The text of value v of a feature: accepted (a value the condition lists)
// or observed (a value of the measurement record).
std::string featureValueText(int feature, int v, bool accepted) {
  // The feature number picks the phrase table and v is the index into it; several features share
  // one table. A feature outside 1 to 49 is a range error.
  switch (feature) {
    case 1:
    case 3:
    case 4:
    case 5:
    case 6:
    case 7:
    case 8: return Form[v];
    case 2:
    case 22:
    case 26:
    case 27:
    case 29:
    case 33:
    case 38:
    case 42:
    case 43:
    case 48: return Est[v];
    case 9: return Trep[v];
    case 10:
    case 11: return Ostr[v];
    case 12: return Ugst[v];
    case 13: return Wyst[v];
    case 14: return sind[v];
    case 15: return SimT[v];
    case 16: return Pol[v];
    case 17: return Elos[v];
    case 18: return Ad[v];
    case 19:
    case 20: {
      // The diagnosis names of the installation's table; the engine has none
      // of its own, so the standard diagnosis names stand in.
      const std::string name = tdi.texdia[v].str();
      return name.empty() ? std::string(StdDiagn_1[v]) : name;
    }
    case 21: return Aritm[v];
    case 23: return Epizod[v];
    case 24: return Ar_wir[v];
    case 25: return Epoz[v];
    case 28: return Med[v];
    case 30: return "V" + std::to_string(v);
    case 31: return konst[v];
    case 32:
    case 36:
    case 41: return GrupEk[v];
    case 34:
    case 39:
    case 44: return Ran[v];
    case 35:
    case 40:
    case 45: return Visk[v];
    case 37: return Politop[v];
    case 46: return Prehod[v];
    case 47: return Brad[v];
    case 49:
      // An accepted value is an entry of AVbl, but an observed one is a number: 0 and 1 are worded
      // by Est, and 3 becomes "3:1".
      if (accepted) return AVbl[v];
      return v < 2 ? Est[v] : std::to_string(v) + ":1";
    default: plat::throwValueRangeError(feature, 1, 49);
  }
}

// "1/" and the divisor of a ratio, then a blank.
std::string divisorText(float d) {
  // A fractional divisor keeps one decimal, so 2.5 gives "1/2.5 "; whole ones have none, with
  // width 1 below 10 and width 2 from 10 on.
  if (d != std::trunc(d)) return "1/" + fixed(d, 3, 1) + " ";
  return "1/" + fixed(d, d < 10 ? 1 : 2, 0) + " ";
}

// The factor of a product; `alwaysTwoDecimals` in two-parameter conditions.
std::string factorText(float f, bool alwaysTwoDecimals) {
  if (alwaysTwoDecimals) return fixed(f, 4, 2);
  const double tenfold = 10.0 * f;
  // One decimal is enough when ten times the factor is nearly whole: 1.5 gives 15 and prints as
  // 1.5, while 1.25 gives 12.5 and prints as 1.25. The tolerance absorbs float error, as with 1.1,
  // which gives slightly more than 11.
  return std::fabs(tenfold - std::trunc(tenfold)) >= 0.01 ? fixed(f, 4, 2) : fixed(f, 3, 1);
}

// The once-only test of the printers of kinds 1 to 4: a record that does not
// hold prints only its line end; one that holds is cleared.
bool takeResult(plat::U8& result) {
  if (result == 0) return false;
  result = 0;
  return true;
}

void endLine(int group) {
  if (group == 15) Add(Peh_slov[10]);
  AddLN("");
}

// The lead list of a record of lead form 1 inside a formula: the parent's
// leads in which the record holds.
template <class Eval>
void rebuildFromParent(plat::Arr<plat::U8, 1, 3>& leads, Eval holdsIn) {
  // Each slot keeps its place: parent leads 2, 5 and 7 with no hit in 5 give 2, 0, 7. The cursor
  // must already be on the record, because holdsIn evaluates through it.
  for (long k = 1; k <= 3; ++k) {
    const int lead = ParentLeads[k];
    leads[k] = lead != 0 && holdsIn(lead) ? lead : 0;
  }
}

void badNumber(int kind, long number) {
  AddLN(std::string(Peh_slov[46]) + std::to_string(kind) + "." + std::to_string(number));
}

// Prints reference (kind, number) of a formula or counting rule.
void printReference(int kind, long number) {
  // Sets the cursor for the kind and prints. A record of lead form 1 is judged per lead, so its
  // lead list is worked out anew from the parent's leads before printing.
  switch (kind) {
    case 1: {
      U1 = &MU1[number];
      if (U1->F1 == FormThisLead)
        rebuildFromParent(Y1[number], [](int lead) {
          plat::U8 v = 0;
          EvaluateFeatureCondition(v, *U1, lead);
          return v != 0;
        });
      PrintFeatureCondition();
      break;
    }
    case 2: {
      U2 = &MU2[number];
      if (U2->F2 == FormThisLead)
        rebuildFromParent(Y2[number], [](int lead) {
          plat::U8 v = 0;
          EvaluateParameterCondition(v, *U2, lead);
          return v != 0;
        });
      PrintParameterCondition();
      break;
    }
    case 3: {
      U3 = &MU3[number];
      if (U3->F3 == FormThisLead)
        rebuildFromParent(Y3[number], [](int lead) {
          plat::U8 v = 0;
          EvaluateTwoParameterCondition(v, *U3, lead);
          return v != 0;
        });
      PrintTwoParameterCondition();
      break;
    }
    case 9: {
      U9 = &MD9[number];
      if (U9->F9 == FormThisLead)
        rebuildFromParent(Y9[number], [](int lead) {
          plat::U8 v = 0;
          EvaluateDynamicCondition(v, *U9, lead);
          return v != 0;
        });
      PrintDynamicCondition();
      break;
    }
    case 4:
      U4 = &MU4[number];
      PrintLeadPairCondition();
      break;
    case 5: {
      U5 = &FormulaRecord(number);
      if (U5->F5 == FormThisLead)
        rebuildFromParent(Y5[number], [](int lead) {
          plat::U8 v = 0;
          // Evaluating also sets Nomm5 of an OR formula, so the reference printed next is the one
          // that held in the last matching lead. U5 is back on this record when the call returns.
          EvaluateRuleFormula(v, lead, 0);
          return v != 0;
        });
      PrintRuleFormula(5);
      break;
    }
    case 6:
      U6 = &CountingRecord(number);
      PrintRuleFormula(6);
      break;
    case 10:
      U10 = &MD10[number];
      PrintDynamicRule();
      break;
    default: break;  // kind 7 prints nothing
  }
}

bool validReference(int kind, long number) {
  // The upper limit depends on the pass for formulas and counting rules. Checking first keeps a
  // bad table entry from being used as an index; its number is printed instead.
  if (number < 1 || number > LoadedRecords(kind)) {
    badNumber(kind, number);
    return false;
  }
  return true;
}

// The second parameter of a two-parameter layout with its comparison,
// divisor or factor and difference threshold. `after` follows each name of
// the second parameter.
void printSecondParameter(int oper, int code, float threshold, int p1, int p2, const std::string& afterSecond,
                          bool twoParameterFactor, bool blankBeforeSecond) {
  // A sum puts both parameters before the comparison, as in "A + B > limit". The other operations
  // put the second parameter after it, as in "A > 1/2 B".
  if (oper == 3) {
    Add(" + ");
    PrintParameterName(p2);
    Add(afterSecond);
    PrintComparison(p1, code);
    PrintThreshold(p1, threshold);
    return;
  }
  PrintComparison(p1, code);
  if (oper == 2) Add(divisorText(threshold));
  if (oper == 4) Add(factorText(threshold, twoParameterFactor));
  if (blankBeforeSecond) Add(" ");
  PrintParameterName(p2);
  Add(afterSecond);
  // Only operation 1 ends with a difference, and a threshold of 0 leaves a plain comparison of the
  // two parameters.
  if (oper == 1 && threshold != 0) {
    Add(Peh_slov[11]);
    PrintThreshold(p1, threshold);
  }
}

} // namespace

void PrintParameterName(int a) {
  // Numbers 15 to 21 have their own table, where 15 is entry 1 and 21 entry 7. Numbers 22 to 30
  // use Par again but with a leading phrase, and an unknown number prints asterisks.
  if (a < 1 || a > 46) Add(" *****");
  else if (a <= 14 || a >= 31) Add(" " + Par[a]);
  else if (a <= 21) Add(" " + Pa[a - 14]);
  else Add(Peh_slov[4] + Par[a]);
}

void PrintComparison(int a, int code) {
  // Parameter 12 has one wording of its own for codes 1 and 2 alike.
  if (code < 1 || code > 5) Add(" ***** ");
  else if (a == 12 && code <= 2) Add(Peh_slov[5]);
  else Add(Srav[code]);
}

void PrintThreshold(int a, float x) {
  if (a < 1 || a > 46) return;
  // The order of the tests matters: 39 to 45 are taken here, so the last branch is left with 31 to
  // 36, which print without a unit phrase.
  if (a <= 14 || (a >= 39 && a <= 45)) Add(fixed(x, 4, 1) + Peh_slov[6]);
  else if (a == 15) Add(fixed(x, 3, 0) + Peh_slov[7]);
  else if (a <= 21) Add(fixed(x, 4, 0) + Peh_slov[8]);
  else if (a <= 30 || a == 37 || a == 38 || a == 46) Add(fixed(x, 5, 2) + Peh_slov[9]);
  else Add(fixed(x, 3, 0) + " ");
}

void PrintLeadSelection(int /*kind*/, int /*tip*/, int form, const plat::Arr<plat::PI32, 1, 12>& printed, int /*R*/) {
  // Forms 0 and 1 name no leads of their own, so nothing is printed or marked for them.
  if (form <= FormThisLead) return;
  if (form >= 6 && form != FormTwoOf) {
    Add(Peh_slov[37]);
    // The caller must have filled RuleLeads for this record, or the leads of the record printed
    // before would appear.
    for (long k = 1; k <= 3; ++k) {
      const int lead = RuleLeads[k];
      if (lead == 0) continue;
      Add(label(lead) + " ");
      // Leads of form 8 are printed but not marked, and the same goes for form 5 below.
      if (form != 8) markLead(lead);
    }
    return;
  }
  Add(" " + Fotv[form]);
  Add(Peh_slov[36]);
  for (long k = 1; k <= 12; ++k) {
    const int lead = printed[k];
    if (lead <= 0) continue;
    for (int j = 1; j <= LeadCount; ++j) {
      // A configured lead is named only if it is among the recorded leads of LeadOrder.
      if (LeadOrder[j] != lead) continue;
      Add(label(lead) + " ");
      if (form != 5) markLead(lead);
    }
  }
}

void PrintFeatureCondition() {
  const Usl1& r = *U1;
  // A form 1 record skips the test, because whether it holds was decided per lead and not by its
  // stored result.
  if (r.F1 != FormThisLead && !takeResult(Sl.V1[r.Nom1])) {
    endLine(r.Gr1);
    return;
  }
  const int feature = r.Priz1;
  if (feature < 1 || feature > 49) return;
  if (feature < 8) Add(" " + Priz[feature] + " ");
  else Add(Peh_priz[feature - 7]);
  const auto& leads = Y1[r.Nom1];
  // With Losv1 1, or with no lead found, the values the condition accepts are printed; otherwise
  // the values observed in the leads found.
  if (r.Losv1 == 1 || leads[1] == 0) {
    for (long k = 1; k <= 4; ++k) {
      if (r.Zne1[k] <= 0) continue;
      Add(Losv[r.Losv1]);
      Add(featureValueText(feature, r.Zne1[k], true));
    }
  } else {
    const Tpar& t = recordOf(r.Gr1);
    for (long k = 1; k <= 3; ++k) {
      const int lead = leads[k];
      if (lead == 0) break;
      // Features up to 15 have a value per lead. From 16 on there is one value for the whole
      // record, stored from entry 1, so feature 16 reads Tp0[1].
      const int observed = feature < 16 ? static_cast<int>(t.Tp[lead][feature]) : static_cast<int>(t.Tp0[feature - 15]);
      if (observed == 0) break;
      if (k > 1) Add(", ");
      Add(featureValueText(feature, observed, false));
    }
  }
  // A feature without leads clears the list so that PrintLeadSelection cannot show those of an
  // earlier record.
  if (feature < 16) RuleLeads = leads;
  else RuleLeads.fill(0);
  PrintLeadSelection(1, r.Tip1, r.F1, r.O1, r.R1);
  endLine(r.Gr1);
}

void PrintParameterCondition() {
  const Usl2& r = *U2;
  if (r.F2 != FormThisLead && !takeResult(Sl.V2[r.Nom2])) {
    endLine(r.Gr2);
    return;
  }
  PrintParameterName(r.Par2);
  PrintComparison(r.Par2, r.Sr2);
  PrintThreshold(r.Par2, r.Pred2);
  RuleLeads = Y2[r.Nom2];
  PrintLeadSelection(2, r.Tip2, r.F2, r.O2, r.R2);
  endLine(r.Gr2);
}

void PrintTwoParameterCondition() {
  const Usl3& r = *U3;
  if (r.F3 != FormThisLead && !takeResult(Sl.V3[r.Nom3])) {
    endLine(r.Gr3);
    return;
  }
  PrintParameterName(r.Par3[1]);
  printSecondParameter(r.Oper3, r.Sr3, r.Pred3, r.Par3[1], r.Par3[2], "", true, false);
  RuleLeads = Y3[r.Nom3];
  PrintLeadSelection(3, r.Tip3, r.F3, r.O3, r.R3);
  endLine(r.Gr3);
}

void PrintLeadPairCondition() {
  const Usl4& r = *U4;
  if (!takeResult(Sl.V4[r.Nom4])) {
    AddLN("");
    return;
  }
  // A lead number outside 1 to MaxLeads gives an empty text, which also keeps it from indexing
  // LeadLabels.
  auto leadText = [](int lead) { return lead >= 1 && lead <= MaxLeads ? " (" + label(lead) + ") " : std::string(); };
  PrintParameterName(r.Par4[1]);
  Add(leadText(r.O4[1]));
  printSecondParameter(r.Oper4, r.Sr4, r.Pred4, r.Par4[1], r.Par4[2], leadText(r.O4[2]), false, false);
  AddLN("");
}

void PrintDynamicCondition() {
  const Usl9& r = *U9;
  // Without a second parameter of its own the condition compares Par9 with itself, and the phrases
  // after the two names tell the sides apart. Unlike kinds 1 to 4, this printer does not test or
  // clear the stored result.
  const int second = r.Par_pred9 == 0 ? static_cast<int>(r.Par9) : static_cast<int>(r.Par_pred9);
  PrintParameterName(r.Par9);
  Add(Peh_slov[13]);
  printSecondParameter(r.Oper9, r.Sr9, r.Pred9, r.Par9, second, Peh_slov[12], false, r.Oper9 != 3);
  RuleLeads = Y9[r.Nom9];
  PrintLeadSelection(9, r.Tip9, r.F9, r.O9, r.R9);
  AddLN("");
}

void PrintDynamicRule() {
  const Usl10& r = *U10;
  Add("Усл.10." + ConclLogger::IntToStrW(r.Nom10, 2) + " ");
  if (r.Tip10 == 1) AddLN(" ИСПОЛЬЗУЕТСЯ В ПРОГРАММЕ ! ");
  // A rule whose first code is 0 is empty and gets asterisks in place of its text.
  if (r.Za10[1] == 0) {
    Add(" *********");
    AddLN("");
    return;
  }
  Add(Peh_slov[14] + EKGstr[r.Old_new10] + Peh_slov[15] + NameLogf10[r.log10]);
  if (r.loglok10 != 0) {
    for (long i = 1; i <= 7 && r.lok10[i] != 0; ++i) Add("  " + Lok[r.lok10[i]]);
  } else {
    Add(Peh_slov[16]);
  }
  AddLN("");
  Add("           ");
  for (long i = 1; i <= 10; ++i) {
    const int c = r.Za10[i];
    // The first number that is not a loaded code ends the list, so MU7 is not read beyond its
    // loaded records.
    if (c < 1 || c > ku[7]) break;
    if (MU7[c].Text7.str() != " ") Add(MU7[c].Sokr7.str() + ",  ");
    else AddLN("*******");
  }
  AddLN("");
}

void PrintRuleFormula(int kind) {
  if (kind == 6) {
    if (!takeResult(Sl.V6[U6->Nom6])) return;
    int printed = 0;
    // Stops once Gr6 references are printed. One whose result was cleared by earlier printing is
    // neither printed nor counted.
    for (long j = 1; j <= 16 && printed < U6->Gr6; ++j) {
      const int refKind = U6->Tabl6[j];
      const long number = U6->Uss6[j];
      if (refKind == 0) continue;
      if (!validReference(refKind, number)) continue;
      if (FormulaDepth > MaxFormulaDepth) {
        AddLN(NestingTooDeep);
        continue;
      }
      PushFormula(static_cast<int>(j), U6->Nom6);
      // Codes help a counting rule to hold but are not printed: with Gr6 3 reached by two
      // conditions and one code, two conditions appear.
      if (refKind != 7 && StoredResult(refKind, number) != 0) {
        ++printed;
        printReference(refKind, number);
      }
      int position = 0, record = 0;
      PopFormula(position, record);
      // The nested printer may have moved U6, so the record and the loop position are both taken
      // back from the stack.
      U6 = &CountingRecord(record);
      j = position;
    }
    return;
  }

  Usl5* f = U5;
  // A formula with a text of its own prints that alone. It returns before the stored result is
  // touched, so the text is not limited to one printing.
  if (f->Zam5 >= 1 && f->Zam5 <= rut) {
    AddLN(MUt[f->Zam5]);
    return;
  }
  if (f->F5 != FormThisLead && !takeResult(Sl.V5[f->Nom5])) return;
  RuleLeads = Y5[f->Nom5];
  // A form 1 formula leaves ParentLeads as the enclosing formula set it, so its own references are
  // still checked against those leads.
  if (f->F5 != FormThisLead) ParentLeads = Y5[f->Nom5];
  if (f->Logf5 > 0) PrintLeadSelection(5, f->Tip5, f->F5, f->O5, f->R5);
  for (long j = 1; j <= 5; ++j) {
    const int refKind = U5->Tabl5[j];
    const long number = U5->Uss5[j];
    if (refKind <= 0) continue;
    const int logic = U5->Logf5;
    bool printIt = true;
    // Only what the result rests on is printed: the first reference for logic 1 and 5, the one
    // that held for 2 and 4, and all references for any other logic.
    if (logic == 1 || logic == 5) printIt = j == 1;
    else if (logic == 2 || logic == 4) printIt = j == Nomm5[U5->Nom5];
    if (!printIt) continue;
    if (!validReference(refKind, number)) continue;
    if (FormulaDepth > MaxFormulaDepth) {
      AddLN(NestingTooDeep);
      continue;
    }
    PushFormula(static_cast<int>(j), U5->Nom5);
    if (U5->Ne5[j] == 1) Add(Peh_slov[23]);
    printReference(refKind, number);
    int position = 0, record = 0;
    PopFormula(position, record);
    U5 = &FormulaRecord(record);
    j = position;
    // A nested formula may have put its own leads here, and the next form 1 reference needs those
    // of this formula again.
    if (U5->F5 != FormThisLead) ParentLeads = Y5[U5->Nom5];
    if (logic == 2) break;
  }
}

// Entry for a record named directly and not through a formula. Lead lists are not worked out anew
// here, so a form 1 record prints with what its Y list already holds.
void PrintRule(int kind, long number) {
  switch (kind) {
    case 1:
      U1 = &MU1[number];
      PrintFeatureCondition();
      break;
    case 2:
      U2 = &MU2[number];
      PrintParameterCondition();
      break;
    case 3:
      U3 = &MU3[number];
      PrintTwoParameterCondition();
      break;
    case 4:
      U4 = &MU4[number];
      PrintLeadPairCondition();
      break;
    case 5:
      U5 = &FormulaRecord(number);
      PrintRuleFormula(5);
      break;
    case 6:
      U6 = &CountingRecord(number);
      PrintRuleFormula(6);
      break;
    case 9:
      U9 = &MD9[number];
      PrintDynamicCondition();
      break;
    default: break;
  }
}

} // namespace q12e
