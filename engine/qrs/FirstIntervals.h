// First beat intervals, first-cycle check and amplitude screening of one
// lead group, right after the R-vertex search of stage 1.
#pragma once

namespace q12e {

// For group g: the reference position of every cycle (in a group of
// several leads the onset on which the strongest leads agree best; in a
// single lead the onset, R vertex or S bottom by the lead's complex form),
// the first intervals RR[g][0..Cikl] (margins of 20 samples at both ends)
// and MeanRR[g] = InitialMeanRR[g]; cycles cut off at the record edges
// marked 3; template selection and the check of the first cycle, which
// drops a leading cycle that is only the tail of a complex; then the
// amplitude screening that marks amplitude outliers and disturbed lead
// complexes 4 in QrsDriftMark and rejects (CycleMark 3) the cycles with too
// many of them. When the main lead's template swing is below 18 the ECG
// is refused (ErrorFlag and the conclusion text) and the call ends.
void FirstBeatIntervals(int group);

} // namespace q12e
