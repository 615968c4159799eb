// Cycle screening, lead ranking and lead re-location of one lead group,
// after the QRS complexes have been delineated again.
#pragma once

namespace q12e {

// Step A, in the delineation pass (after the template selection): cycles
// whose complexes are far too wide or too large for a lead's template are
// rejected (CycleMark 3) unless they follow a long pair of intervals; in
// groups of fewer than 6 leads a rejected cycle (not the first) that sits
// too close to its neighbours is removed, and the isoline runs and the
// templates of the group are found again.
void ScreenDelineatedCycles(int group);

// Steps B to F, the final screening (stops with false when the ECG cannot
// be analysed: fewer normal cycles than 2 x RecordUnits, ErrorFlag set, no
// conclusion text):
//  B the lead marks of rejected and held-out cycles: cleared to 0 in groups
//    of several leads; in a single lead a held-out cycle on a baseline jump
//    is rejected (CycleMark 3, lead mark 5);
//  C the count of normal cycles;
//  D the leads' mean R heights and S depths over the normal cycles
//    (TemplateRHeight, TemplateSDepth) and LeadRank, largest first;
//  E leads whose R vertex lies outside the QRS of the two strongest leads
//    located again (LocateCycleWaves) inside that QRS;
//  F AssessGroupRhythm, then in a single lead a rhythm code on a large
//    baseline swing taken back (lead mark 5).
bool ScreenFinalCycles(int group);

} // namespace q12e
