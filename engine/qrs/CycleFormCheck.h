// Cycle form check against the lead templates.
#pragma once

namespace q12e {

// Decides for cycle c of group g (CycleMark still 0) whether its complexes
// have the form of the lead templates: every lead's departure from its
// template in swing, R height, S depth, QRS width and the widths of the R
// and S waves is graded, deviating leads are counted with the rhythm taken
// into account (an early beat needs less evidence), and the cycle is held
// out (CycleMark 4, MarkedAny := 1: a beat of another origin or aberrant
// conduction), rejected (3), or left. After the isoline slopes have been
// estimated (FormCheckPhase 2) strongly deviating lead complexes are marked
// 3 in QrsDriftMark and a premature severe cycle is marked 4 (3 before any
// cycle was held out). In the four-lead layout a suspect cycle goes through
// CrossCheckFourLeads first.
void CheckCycleForm(int group, int cycle);

} // namespace q12e
