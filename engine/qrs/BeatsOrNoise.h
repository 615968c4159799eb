// Whether the cycles stage 1 found in a lead group are heart beats, or
// peaks picked out of noise.
#pragma once

namespace q12e {

// How far the complexes of lead l stand out of its signal over the cycles
// of group g: the median over the cycles of the steepest change (over
// 16 ms) in the stretch from 40 ms before to 120 ms after the cycle's
// reference position (X6), divided by the median change of the whole lead
// (at least 1 unit). 0 with fewer than three stretches inside the record.
double StandOutOfLead(int group, int lead);

// The limit: the complexes of heart beats stand out well beyond it in some
// lead of their group (the recorded ECGs of the shared data by 120 and
// more in their best lead, made-up ECGs of 1 mV complexes in white noise of
// +-0.3 mV by 14 and more), peaks of noise of every kind and level that
// passes the R-vertex search in no lead (by 4.5 at most: they are no
// steeper than the rest of it).
inline constexpr double kStandOut = 8;

// The cycles of group g are heart beats: their complexes stand out of the
// signal in some lead of the group. A group of fewer than three judged
// cycles, and a calibration recording, are not judged (true).
bool ComplexesAreBeats(int group);

} // namespace q12e
