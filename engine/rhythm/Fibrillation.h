// The last step of the rhythm decision (AnalyseFibrillation, RhythmAnalysis.h).
#pragma once

namespace q12e {

// The rhythm code Tp0[Tp0Ritm] from the findings (the highest set RhythmFlags
// index, with the complete block, blocked atrial beats and the progressive PQ
// of a Wenckebach block put first where they apply), the record's PQ and P
// duration cleared for a complete block, fibrillation and flutter, the atrial
// rate Tc[0][TcChPS], the conduction ratio Tp0[Tp0N_1] and the heart-rate cells
// Tc[0][31..33], Tc[1][31..33].
void SetRhythmCodeAndRates();

} // namespace q12e
