// The steps of stage 3 that connect its two passes and close it.
#pragma once

namespace q12e {

// After each pass: for every group the offsets of the group points 1, 13,
// 15, 18 and 20 from the reference point on the group's representative
// cycle of each point (SelectRefCycle; a point without one keeps its
// offset; with several groups the last group's values remain):
// RefOffset1 .. RefOffset20; and, with RefOffset1 > 0, the T end before
// cycle 1 for the next pass (CycleTEnd[g][0] := X6[g][1] - RefOffset1, less
// 10 more when that is above 10; CycleRefPoint[g][1] := X6[g][1] when 0).
void LearnOffsets();

// After pass 1: ApproxFactor := 2 for every lead that kept fewer than
// 5 x RecordUnits delineated cycles (LeadCycleReject 0).
void RelaxSparseLeads();

// After the last pass: every group must keep delineated normal cycles
// (CycleRefPoint > 0, CycleMark 0) and, without learnt T offsets, their mean
// distance from the reference point to the T end, negated, becomes
// RefOffset18 (the cycles without a wide-complex mark, else the marked ones);
// the leads II and V2..V6 must keep at least 2 x RecordUnits delineated
// cycles. Otherwise the text on too few normal complexes (of the ECG, or of
// the lead with its name) goes to conclusion channel 0 and, unless the record
// is a calibration recording, ErrorFlag := 1 and false is returned at once.
// A calibration recording goes on; a group without a counted cycle then
// leaves RefOffset18 as it is.
bool FinalChecks();

// PreRefWindow := RefOffset1 + 15 when RefOffset1 > 0, else 65; when the T
// end lies further than 200 - that after the reference point (-RefOffset18),
// 200 + RefOffset18.
void SetPreRefWindow();

} // namespace q12e
