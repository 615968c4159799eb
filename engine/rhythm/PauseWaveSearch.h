// The search for a small separate wave (a P wave without its QRS) in the
// stretch between the start of a cycle's window and its own P wave.
#pragma once

namespace q12e {

// FindPauseWave(group, cycle, lead): on AnSignal of the lead from
// CycleTEnd[group][cycle - 1] + 5 while the position stays 140 samples before
// the cycle's P onset (GroupPoint1, else its reference point CycleRefPoint;
// neither: nothing is searched), the first hump or trough of at most 40
// samples and 35 units above its feet whose height above them, less the
// lead's noise level BaselineSwing, exceeds 8 in magnitude:
// CyclePSearchPoint[lead][cycle] := its apex, CyclePSearchLevel[lead][cycle]
// := that signed strength. Nothing is written when no wave is accepted.
void FindPauseWave(int group, int cycle, int lead);

} // namespace q12e
