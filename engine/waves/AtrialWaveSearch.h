// The regular-wave detector of the atrial analysis: the lead's QRS-blanked
// work buffer cut into waves, their rating, and the half-RR check.
#pragma once
#include <cstdint>

#include "engine/state/Stage2State.h"

namespace q12e {

// FindDominantValue(field, kind, tol0, tolmax, lo, hi, n): among waves 1..n
// of AtrialWaves that are eligible (Length below hi and above lo, or above
// lo - 5 beside a gap; the field's value above 0; and by kind: 1 no gap on
// either side, 2 and 6 no gap soon after the top, 3 and 5 no gap just
// before or after it, 4 the value itself within lo..hi, 7 and 8 a measured
// slope, 9 nothing more), the first wave whose value most other eligible
// waves share within a tolerance, trying tol0, tol0 + 1, .. tolmax until one
// gives a choice. Returns its index, 0 when no tolerance gives one.
int FindDominantValue(std::int32_t TAtrialWave::*field, int kind, int tol0, int tolmax, int lo, int hi, int n);

// The R vertex of cycle c in the lead, or, when the lead lacks the cycle, in
// the first lead of the group's amplitude order (GroupLeadOrder) that has
// it; 0 when none has it.
long AtrialCycleVertex(int group, int lead, int cycle);

// FindAtrialWaves(group, lead, rate): cuts LeadWorkBuf (the lead with its QRS
// complexes blanked) into waves, bottom to top to bottom, measures them into
// AtrialWaves and rates them: when the waves are regular enough in interval,
// shape and size, in runs and between the complexes, the lead's typical wave
// height is recorded (AtrialWaveAmp[lead], AtrialWaveAmpSum, and
// AtrialWaveAmpMax with AtrialWaveRate = 15000 / typical interval when it is
// the largest so far). When they are not, a wave pair right after each QRS
// repeating half a mean RR interval later (fast rates only) is recorded the
// same way with the half interval. `rate` is the buffer's samples per second.
void FindAtrialWaves(int group, int lead, int rate);

} // namespace q12e
