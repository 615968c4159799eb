// Rhythm assessment of one lead group.
#pragma once

namespace q12e {

// For group g after its cycles were delineated: IrregularRR := 1 for
// consecutive normal intervals that differ markedly; the record's dominant
// interval GlobalMeanRR re-estimated (by tolerance around the midpoint of
// the intervals, by similarity, and a short dominant interval replaced by a
// well-supported one above 1.6 times it); the rhythm code of each cycle in
// RhythmCode (of cycle k+1 for interval k: 1 deviating, 5 premature, 6
// pause, 7 early beat in a short pair, 8 long interval); pairs of cycles too
// close to be beats rejected (CycleMark 3); the longest and the shortest
// normal interval of the record so far (LongestNormalRR, ShortestNormalRR);
// MeanRR[g] over the regular intervals. PatientAge is raised to 1.
void AssessGroupRhythm(int group);

// For group g: only the longest and the shortest normal interval of its
// cycles, folded into LongestNormalRR and ShortestNormalRR as the rhythm
// assessment does (no codes, no dominant interval, no marks). Stage 1 takes
// them again over the final cycles once missed beats were inserted.
void MeasureNormalIntervalLimits(int group);

} // namespace q12e
