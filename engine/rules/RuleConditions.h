// Evaluation of the elementary conditions of the rule tables over the
// measurement record: feature conditions (us1), parameter conditions (us2),
// two-parameter conditions (us3), lead-pair conditions (us4) and dynamic
// conditions (ud9), and the application of a condition over a list of leads
// by its lead form.
//
// A condition of group 15 or above reads the measurement record of the
// compared ECG (tpr2); the others, and every lead-pair condition, that of the
// ECG being coded (tpr). Lead 0 is row 0 of Tc (the whole record); leads 1..12
// are I, II, III, aVR, aVL, aVF, V1..V6. A lead above 12, a parameter outside
// 1..46 or a feature outside 1..49 is a range error that fails the analysis.
// No comparison with a NaN holds.
#pragma once
#include "engine/rules/RuleTables.h"

namespace q12e {

// result := value compared with threshold + correction (the sum rounded to
// single precision) by the comparison code: 1 <, 2 <=, 3 >, 4 and 5 >=. A
// code outside 1..5 leaves result as it was. The parameter number is not
// used.
void CompareWithThreshold(plat::U8& result, int code, int parameter, float correction, float threshold, float value);

// The conditions of one record for one lead (0..12).
void EvaluateFeatureCondition(plat::U8& result, const Usl1& rec, int lead);
void EvaluateParameterCondition(plat::U8& result, const Usl2& rec, int lead);
void EvaluateTwoParameterCondition(plat::U8& result, const Usl3& rec, int lead);
void EvaluateDynamicCondition(plat::U8& result, const Usl9& rec, int lead);
// The lead-pair condition: its two leads come from the record.
void CompareRuleParams(plat::U8& result, const Usl4& rec);

// The lead is in LeadOrder[1..LeadCount]; in the dynamic pass (din 1) it must
// also be present in the compared ECG (PrevLeadPresent).
bool IsLeadAvailable(int lead);

// The current record of the kind (the cursor U1, U2, U3, U5 or U9; kind 1, 2,
// 3, 5 or 9) over the leads of `list` by its lead form: 0, 1 row 0; 2 the
// first listed lead; 3 to 5 every listed lead (missing leads are tolerated
// while twice the passing leads are at least the missing ones; result 0 or
// 1); 6 and above at least R listed leads (at least 0.35 R, and 0.49 R when
// 12 leads are analysed; result the number of leads). RuleLeads and
// RuleLeadCount receive the first three leads in which the record held, also
// when the result is 0.
void EvaluateOverLeads(plat::U8& result, int kind, int form, plat::Arr<plat::PI32, 1, 12> list, int R);

// Every loaded record of us1, us2 and us3 whose group lies in lo..hi (lead
// form other than "this lead") over its leads: its result flag, and the
// leads in which it held into its lead list (Y1, Y2, Y3). The coding pass
// takes groups 1..14, the comparison group 15 (the compared ECG's values).
void EvaluateConditionGroups(int lo, int hi);

} // namespace q12e
