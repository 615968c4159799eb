// The delineation of one lead in one group cycle during one round of the
// stage-3 cycle loop.
#pragma once

namespace q12e {

// DelineateLeadCycle(group, cycle, lead, pass, round): places the isoline of
// the lead cycle in DelinContext between a left point near the end of the
// previous cycle (the previous T end, moved to the group's or the lead's end
// points of the previous cycle and onto a flat stretch) and a right point
// just before the cycle reference point DelinContext.RefPoint; rejects the
// lead cycle (LeadCycleReject := 1) when the isoline cannot be placed, is
// steeper than 18 (left) or 14 (right) degrees times ApproxFactor[lead], or
// the polyline approximation of either side fails; runs the four
// delineation workers with that isoline and rejects the lead cycle when they
// leave the parameters 4, 7 and 10 all 0 (with BaselineSwing >= 5 it clears
// wave form code 2). A lead without a usable complex (no R vertex, or
// QrsDriftMark 4 or more) gets LeadCycleReject 2. In every case the context
// is copied into WavePoints, WaveParams (parameters 1..14 / 10, 15..21 as
// they are, 22..30 / 250), WaveCodes and the per lead cycle copies of the
// wave-end, P-search and second-P results. The stage-1 isoline model of the
// lead cycle may move the right point to the QRS onset in pass 1, round 1;
// a QrsOnset of 0 becomes the right point.
void DelineateLeadCycle(int group, int cycle, int lead, int pass, int round);

} // namespace q12e
