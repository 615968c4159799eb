// The test of a polyline vertex as the onset of the P wave.
#pragma once

namespace q12e {

// CheckPOnsetVertex(k, lead): for vertex k (2..50) of the leftward polyline
// of the lead cycle in hand, walking away from the QRS: accepts it as the P
// onset (Points[1] := ApproxVertex[k]) when its segment runs flat enough and
// long enough, the tolerances depending on the next vertex, Bound1 and the
// distance from the QRS onset (Points[6]). Otherwise a vertex where the angle
// jumps by more than 10 degrees towards the flat becomes the fallback
// candidate POnsetCandidate/POnsetCandidateTurn when its jump is the largest
// so far. With Points[1] set (by this call or before it) the isoline of
// DelinContext is re-based at the QRS onset (IsoAngle always; IsoRight,
// IsoRightLevel, IsoSlope and Heights 1..6 when the onset lies no higher
// above the new isoline than the vertex), and an onset without a P wave
// standing out is dropped again or moves the QRS onset to the reference
// point; PBaselineOk := 0 when a P wave stands out after a long flat segment.
void CheckPOnsetVertex(int k, int lead);

} // namespace q12e
