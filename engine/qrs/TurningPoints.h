// The tremor measure of a stretch of one lead of AnSignal.
#pragma once
#include <cstdint>

namespace q12e {

// FindTurningPoints(First, Last, Lead, Wide): walks AnSignal[Lead][First..Last]
// as an alternating chain of minima and maxima (at most 60 pairs), takes the
// rise and fall of every pair, leaves out the single largest swing, discounts
// slow swings (lasting 20 samples or more: dropped, 16 or more: halved; with
// Wide 40 and 31) and drops pairs whose swings are both at most 1. MeanSwing
// := the rounded mean of the remaining rises and falls; 0 when the stretch
// is shorter than 30 samples, gives fewer than 3 pairs or fewer than 2
// surviving pairs, or fewer than about one surviving pair per 25 samples.
// Samples of -32000 are gaps: skipped at the start, ending a climb that has
// found a higher sample, never ending a descent. When the call gets as far
// as ranking the swings, ScratchSwing holds the largest swing of the stretch.
void FindTurningPoints(std::int32_t First, std::int32_t Last, int Lead, bool Wide);

} // namespace q12e
