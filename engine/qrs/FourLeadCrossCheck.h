// Four-lead cross-check of a cycle that looks like an early beat of
// deviating form, in the layout whose lead order holds the leads aVF, V2
// and V5 (6, 8, 11) in the entries 2 to 4.
#pragma once

namespace q12e {

// When lead 11 (or failing that lead 8) shows no proper complex in cycle c
// while lead 6 and the other neighbouring lead do, a combination of two
// leads' samples over the complex that stays flat, or leads 8 and 6 with
// nearly the same R height and S depth, reject the cycle (CycleMark[g][c] :=
// 3) instead of letting it count as a deviating beat. Nothing else is written.
void CrossCheckFourLeads(int group, int cycle);

} // namespace q12e
