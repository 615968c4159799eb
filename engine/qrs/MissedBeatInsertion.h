// Missed-beat insertion of one lead group.
#pragma once

namespace q12e {

// For group g after the rhythm assessment: in every pause coded 6 that is
// long enough to hide a beat (more than 1.5 x GlobalMeanRR from the previous
// QRS end to the next reference position), every lead is searched for a
// missed complex (FindMissedComplex); when enough leads agree on one
// (candidate R vertices less than 50 samples apart: two other leads, or one
// in groups of fewer than 7 leads) a cycle is inserted there, its complexes
// taken from the candidates (a narrower second search for the other
// leads), delineated like every cycle and held out (CycleMark 4); the
// interval of the pause is split. The group never holds more than 300
// cycles (an insertion into a full group drops its last cycle). Returns the
// number of beats inserted.
int InsertMissedBeats(int group);

} // namespace q12e
