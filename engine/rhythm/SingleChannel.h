// The handling of records with one lead per group (LeadsPerGroup 1).
#pragma once

namespace q12e {

// TremorScore := the rounded mean over the group's cycles of the noise beside
// each complex (QrsNoise) above 20, each limited to 0..80; 0 without cycles.
void ScoreTremor();

// The single lead's tremor value gets TremorScore / 40 (Tc rows lead and 0,
// column 44); without flutter or fibrillation findings a P wave weak against
// the noise pulls a record PQ below the age's limit (or above the rate's)
// back to the limit when most counted cycles say so, clears PQmin and PQmax
// and marks the PQ as reviewed (Tp0[Tp0IzmPQ] := 1), and withdraws QTc in a noisy
// record.
void FinishSingleChannel();

} // namespace q12e
