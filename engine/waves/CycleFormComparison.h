// Comparison of a lead cycle's wave sizes with the lead's reference values,
// and the hold-out of cycles whose form changed.
#pragma once

namespace q12e {

// The change classes of one lead cycle against the lead's reference record
// (cycle 0 of WaveParams): 0 unchanged, 1 changed, 2 clearly changed, 3
// strongly changed.
struct FormChange {
  int sum = 0;  // QRS amplitude R + S; -3 = no comparison possible (then the others stay 0)
  int rs = 0;   // the larger of the R and the S amplitude changes
  int t = 0;    // T amplitude (T+ - T-)
  int qrs = 0;  // QRS widening, against the reference and against GroupQrsWidthScaled
};

// CompareCycleForm(lead, cycle, change): raises the classes of `change`
// (which the caller starts at 0) by the amplitude ratios and differences of
// the cycle's R + S, R, S and T and its QRS duration; SumClass -3 when the
// reference or the cycle has no R + S above 0.
void CompareCycleForm(int lead, int cycle, FormChange& change);

// MarkFormChangedCycles: for every cycle of lead group 1 with CycleMark 0,
// compares its form in every delineated lead (RVertex set, LeadCycleMark at
// most 3, LeadCycleReject 0) and holds the cycle out (CycleMark 4, MarkedAny
// 1) when enough leads changed, with lower counts for a premature cycle.
// A cycle not held out in which some lead changed strongly gets
// LeadCycleMark 3 in the leads with a clear change, and CycleMark 4 (3 while
// no cycle has been held out) when the intervals around it add up to less
// than 1.2 mean intervals.
void MarkFormChangedCycles();

} // namespace q12e
