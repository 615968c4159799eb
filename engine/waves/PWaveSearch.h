// The search for further P waves before the QRS complex of one lead cycle.
#pragma once

namespace q12e {

// SearchPWaves(group, lead, cycle): the P-wave worker has delineated one P
// wave in the lead cycle in hand (DelinContext.Points 1 to 6, Params[3],
// WaveSign) and CheckLeadQuality has built the leftward polyline. Taking that
// P as its first candidate, the search walks on to the left over the polyline
// vertices and collects up to ten humps, keeps the P-like ones, and then:
//  - moves the delineated P onto another hump when that one is clearly
//    larger (Points 1 to 5, WaveSign := 1, Params 1, 2, 3, 24 and 25);
//  - gives the height of a hump that belongs to the previous cycle's T wave
//    to CycleEndValue[lead][cycle - 1];
//  - classifies the stretch in Codes[9]: 1 one distinct extra wave more than
//    60 samples ahead of the P (its apex and height in PSearchPoint and
//    PSearchLevel), 2 several low waves, 3 several clear waves, 4 several
//    clear waves of unequal width or height, 5 regular waves of equal size
//    (or a second wave 42..60 samples ahead of the P); PSearchValue := the
//    mean height of the kept humps with classes 2 and 5.
// Nothing changes on the first cycle when the QRS onset lies before sample
// 100, after a rejected previous lead cycle with a short beat interval, or
// when no vertex lies left of the seed. The worker calls it at most once per
// lead cycle, only with Points[4] > 0.
void SearchPWaves(int group, int lead, int cycle);

} // namespace q12e
