// The leads whose P wave stays regular over the record: evidence against
// atrial fibrillation and flutter.
#pragma once

namespace q12e {

// CountRegularPLeads: Amerc := the number of leads in which most usable
// cycles show a P wave of the lead's usual size at its usual PQ and few a
// missing, changed or misplaced one; AmercPSum := the sum of their P
// amplitudes (Tc column 3).
void CountRegularPLeads();

} // namespace q12e
