// Formulas (kind 5), counting rules (kind 6) and refinements (kind 8) of the
// rule tables: rules over the results of other rules.
#pragma once
#include "engine/rules/RuleTables.h"

namespace q12e {

// The current formula (cursor U5) for one lead (0..12): its references joined
// by its logic Logf5 (2 and 4 OR, 5 the first reference alone, any other AND),
// a reference with Ne5 above 0 negated. A reference of lead form 1 is
// evaluated in the lead; a nested formula of form 1 or 10 is evaluated for the
// lead (form 10 over the leads opposite it); every other reference reads the
// stored result. start 0 evaluates every reference, start k > 0 reference k
// alone. An OR formula that holds records its first holding reference in
// Nomm5. In the dynamic pass a formula of lead form 0 collects the leads of
// the references that held into Y5. Nesting deeper than 16 formulas writes
// NestingTooDeep into conclusion channel 0 and ends that evaluation with the
// result so far.
void EvaluateRuleFormula(plat::U8& result, int lead, int start);

// The current counting rule (cursor U6): 1 as soon as Gr6 of its references
// of kinds 1 to 7 hold; references of other kinds are skipped.
void EvaluateConditionCount(plat::U8& result);

// Variant 1 or 2 of the current refinement (cursor U8): 1 when each of its
// references with Ne8 0 holds and each with Ne8 1 does not (other Ne8 values
// and kind 0 are ignored).
void EvaluateCombinations(int variant, plat::U8& result);

// Both variants (those with a text) of every loaded refinement of the pass
// (din8 0 the coding pass, 1 the comparison) that is printed (ud8 above 0)
// into Sl.V8.
void EvaluateRefinements(int pass);

} // namespace q12e
