// The end of T and the QT of the group cycles, and the nearest point of the
// reduced signal.
#pragma once
#include <cstdint>

namespace q12e {

// NearestValidPoint(lead, position): the first position among position,
// position - 1, position + 1, position - 2, position + 2, ... (each clamped to
// 1 .. SampleCount - 1) whose SparseSignal value is not -32000; the position
// itself (clamped) when no position of that range holds a value.
std::int32_t NearestValidPoint(int lead, std::int32_t position);

// FindCycleTEnd(group, cycle): the end of T of the group cycle, from the T
// waves of the group's leads in SparseSignal within the window the QT norms
// (QtcNorm, QtNormLow, QtNormHigh) set. Each lead gives the end of its T
// wave (by amplitude, by the tangent at its steepest fall, with a review of
// the peak choice), the ends are weighted by the steepness of their T waves
// and combined: CycleTEnd[g][c] and CycleQT[g][c] = CycleTEnd - X6. A
// premature next beat (CycleMark 4 or RhythmCode 7) inside the expected QT
// ends this cycle's T at the sample where the next beat returns closest to
// the level at X6, and moves X6[g][c+1] there. A cycle whose search reaches
// past the record gets CycleMark 3 (unless marked 4 or more) and no T end.
// When no lead gives an end, CycleTEnd is the fallback
// X6 + 1.2 x QtcNorm x 250 (within the next beat) on a point of the group's
// last lead, and CycleQT stays 0.
void FindCycleTEnd(int group, int cycle);

} // namespace q12e
