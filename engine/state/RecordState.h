// Analysis state, group "record": the measurement record and the conclusion
// codes of the analysed ECG. The cells are Glob's (core/Glob.h); this header
// names the whole-record values that rows of Tc carry.
#pragma once

#include "engine/state/StateBase.h"

namespace q12e {

// Glob's `tpr`: the measurement record of the ECG just analysed (Tc row 0 the
// whole record, rows 1..12 the leads in standard order; Tp; Tp0).
// Glob's `tpr2`: the measurement record of the compared (previous or base)
// ECG (dumped with the group "series").
// Glob's `zu`: urgency and the first ten printed conclusion codes.

// Whole-record values that rows 1 and 2 of Tc carry (not leads I and II).
inline float& TcHrConclusion() { return tpr.Tc[1][TcChSS]; }     // heart rate of the conclusion
inline float& TcHrConclusionMin() { return tpr.Tc[1][TcMiChSS]; }  // its lowest rate
inline float& TcHrConclusionMax() { return tpr.Tc[1][TcMaChSS]; }  // its highest rate
inline float& TcEpisodeHrMin() { return tpr.Tc[1][TcEpChSS]; }     // lowest episode rate
inline float& TcEpisodeHrMax() { return tpr.Tc[2][TcEpChSS]; }     // highest episode rate
inline float& TcQtNorm() { return tpr.Tc[1][TcQTc]; }           // the record's QT norm (key "qtd")

// True when either diagnosis of the record says the ECG is paced.
inline bool Paced(const Tpar& t) { return t.Tp0[Tp0Diagn] == 21 || t.Tp0[Tp0Diagn2] == 21; }

} // namespace q12e
