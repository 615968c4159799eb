// The rule-list runner: the program of the reference tables (us0 in the
// coding pass, ud0 in the dynamic pass) runs formulas, counting rules and
// conclusion codes in the order the table author chose.
#pragma once

namespace q12e {

// Runs the rule list of the pass (din): a negative entry -k selects table
// kind k for the entries after it (5 at the start), a positive entry n runs
// record n of that kind (5 formula, 6 counting rule, 7 conclusion code; other
// kinds are skipped), the first 0 ends the list (after 1500 entries at the
// latest). In the coding pass of an ECG of legacy type 6 the formulas 145,
// 758, 453 and 89 (which read aVF) are not run. Writes Sl.V5, Y5, Nomm5,
// Sl.V6, Sl.W7, Su, Ml, CurrentKind, FormulaDepth and the cursors.
void RunRuleList();

// Evaluates conclusion code record n of us7 (the cursor U7 on it) from its
// sub-conditions, their suppressions and the code-level suppressions into
// the code's level Sl.W7, sub-condition states Su and localisations Ml.
void EvaluateConclusionCode(long n);

} // namespace q12e
