// The explanation of a conclusion code: the rule records that made it hold,
// printed into conclusion channel 0 in words of the phrase tables (parameter
// name, comparison, threshold with its unit, the leads). A record of kinds 1
// to 6 (other than lead form 1) is printed only while it holds and at most
// once per pass: printing clears its result. The leads named are marked for
// the code being written (U7) in CodeLeads of the ECG of the pair.
#pragma once
#include "engine/rules/RuleTables.h"

namespace q12e {

// Record `number` of the kind becomes current and is printed: 1 feature, 2
// parameter, 3 two-parameter, 4 lead-pair condition, 5 formula, 6 counting
// rule, 9 dynamic condition; other kinds print nothing.
void PrintRule(int kind, long number);

// The printers of the current record of their kind.
void PrintFeatureCondition();
void PrintParameterCondition();
void PrintTwoParameterCondition();
void PrintLeadPairCondition();
void PrintDynamicCondition();
void PrintDynamicRule();
// kind 5: the current formula with the references it rests on; kind 6: the
// current counting rule with its first Gr6 references that hold.
void PrintRuleFormula(int kind);

// Parts of a line.
void PrintParameterName(int parameter);
void PrintComparison(int parameter, int code);
void PrintThreshold(int parameter, float value);
// The leads of a condition by its lead form: " в отв " and the leads found
// (RuleLeads) for the forms 6 to 10, the form's name and the printed leads
// `printed` for 2 to 5 and 9. `tip` is not used.
void PrintLeadSelection(int kind, int tip, int form, const plat::Arr<plat::PI32, 1, 12>& printed, int R);

} // namespace q12e
