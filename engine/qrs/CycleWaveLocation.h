// Cycle wave location: the landmark points of the QRS complex of one lead in
// one cardio-cycle, found in the one-lead work buffer LeadWorkBuf.
#pragma once

namespace q12e {

// LocateCycleWaves(first, last, bound, lead, cycle) works on the samples the
// caller copied into LeadWorkBuf, inside the window first..last, and takes the
// lead's isoline of the cycle (IsolineLen, IsolinePos, IsolineSlope
// [lead][cycle]) as its reference level. It leaves the nine points in
// CycleWavePoints, in the order QrsOnset, RStart, PreTop, PreTrough, RVertex,
// SBottom, R2Top, S2Bottom, QrsEnd (0 = not found; all 0 when the window
// holds no downslope), and the isoline base level in IsolineBase (0 when the
// isoline is not usable). After a call that found a complex RVertex > 0,
// SBottom > RVertex, and QrsOnset and QrsEnd are not 0.
//   first, last: the window; the scan examines first+1 .. last-5 and the
//                rules read first-3 .. last+3, so that stretch must lie in
//                1..70,000 (a position outside raises plat::RangeError);
//   bound:       a reference onset (0 = none): at and after it the onset
//                searches take smaller steps;
//   lead, cycle: the isoline row, lead 1..12, cycle 0..300.
// Three phases follow the slope scan (main downslope = R vertex to S
// bottom): the onset search (R upstroke, notches, Q wave, earlier
// landmarks), the end search (S upstroke, further R' peaks) and the final
// corrections of the onset.
void LocateCycleWaves(long first, long last, long bound, int lead, int cycle);

} // namespace q12e
