// The search for a P wave riding on the ST segment or the T wave of one lead
// cycle (a P wave of the next beat hidden in this cycle's repolarisation).
#pragma once

namespace q12e {

// SearchSecondPWave(group, lead, cycle): the wave-end worker has placed the T
// points of the lead cycle in hand (DelinContext.Points 13 to 20 with their
// Heights, WaveSign = the T polarity) and CheckLeadQuality has built the
// rightward polyline. In this order the search looks for: the smaller of two
// T apexes within 10 samples; a narrow hump on the T apex; the walk down the
// T limb to the start of the T region, which places Points 14 and 15 (and may
// relabel the T phases: Points 14, 16, 17, their Heights and WaveSign); a
// notch on that limb; at a rate above 110 a wave half a beat interval after
// the cycle's own P; a narrow hump on AnSignal between the T apex and the T
// end; a wave that rises where the T wave has ended. Each finding overwrites
// the one before: SecondPPoint1 (apex or mark), SecondPPoint2 (onset, not
// every finding sets it), SecondPSize (signed height) of DelinContext. The
// worker calls it once per lead cycle, only with Points[16] > 0.
void SearchSecondPWave(int group, int lead, int cycle);

} // namespace q12e
