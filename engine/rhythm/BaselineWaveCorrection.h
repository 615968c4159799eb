// The correction of the lead rows for fibrillation or flutter waves and
// tremor on the baseline.
#pragma once

namespace q12e {

// CorrectForBaselineWaves: per lead a noise margin from its wave amplitude
// (Tc column 43, with fibrillation or flutter findings), its atrial waves and
// half its tremor level (column 44); with a margin above 0.1 mm the ST level
// moves towards 0 and Q and T- towards the mean of the lead's normal cycles
// by at most the margin, a T+ at least as tall as R shrinks by it (not below
// R / 2), and the T-form code Tp[lead][TpT] is derived again; with a smaller
// margin only a two-phase T with a small T- loses the flutter height. The
// QRS code Tp[lead][TpRS] drops a notch or change of direction that the margin
// explains.
void CorrectForBaselineWaves();

} // namespace q12e
