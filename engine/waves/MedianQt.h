// The robust QT of the record and the correction of outlying T ends.
#pragma once

namespace q12e {

// FindMedianQt: MedianQT := the QT of the usable cycle (CycleMark below 3,
// CycleQT above 0, over all groups) whose QT differs least, in summed
// absolute difference, from the QT of all the other usable cycles (the
// earlier on a tie; 0 when there is none). When at most a third of those
// cycles lie more than 10 samples from it, every usable cycle's T end is
// pulled towards it: a QT more than 10 above gives CycleTEnd := X6 +
// MedianQT; a QT more than 15 below does the same when that stays 10
// samples before the next beat (the last cycle: before SampleCount - 3), else
// the T end is raised to 5 samples before the next beat. CycleQT stays.
void FindMedianQt();

} // namespace q12e
