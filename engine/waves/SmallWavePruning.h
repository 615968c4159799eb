// Removal of negligible one-sample waves at the edges of a lead cycle's QRS.
#pragma once

namespace q12e {

// PruneSmallWaves(lead, cycle, side): drops the points of a wave at the QRS
// onset side (side 0: the step QrsOnset -> RStart, the small wave
// PreTop/PreTrough before R) or the end side (any other side: the step
// S2Bottom -> QrsEnd, the wave R2Top/S2Bottom after S) whose amplitude is
// below 3 x BaselineSwing[lead] (4 when that is 0 or 1) and which is one
// sample wide, and moves QrsOnset, RStart, RVertex, SBottom or QrsEnd so that
// the complex keeps a consistent set of points.
void PruneSmallWaves(int lead, int cycle, int side);

} // namespace q12e
