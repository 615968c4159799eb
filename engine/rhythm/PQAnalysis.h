// The PQ analysis of stage 4: the record's reference PQ from the leads with
// the best characteristic pairs, refined per cycle.
#pragma once

namespace q12e {

// An_pq: dpq0 and wespq from the leads of the best wes_har that have the
// longer PQ; per cycle Dpq moved towards dpq0 by those leads' PQ, wes
// recomputed (confirmed by P candidates for a long PQ), Dpq and wes taken
// from a late P candidate (LateP, GapPOnset) where it is much better weighted
// (PQCandidateFlag := 2); the final weight of dpq0, the spread of the PQ
// (PQmin1..Pqma2; Tc[0][TcPQmin], [38] when it exceeds 0.04 s), a weak reference
// sought again over all characteristic cycles or dropped, an implausible one
// dropped, and a missing one taken from the P candidates between the beats
// of group 1. A record of fewer than five leads with a weak reference and
// more than half of its cycles unusable is refused (" Мало нормальных
// комплексов, ЭКГ не подлежит анализу ", ErrorFlag := 1).
void An_pq();

} // namespace q12e
