// Approximation of one side of a lead cycle by a polyline: the lead-cycle
// quality check of the wave delineation, and the polyline tables that the
// wave-boundary workers read.
#pragma once
#include <cstdint>

namespace q12e {

// +1 for x > 0, 0 for x = 0, -1 for x < 0 and for a NaN.
std::int16_t SignOf(float x);

// CheckLeadQuality(lead, cycle, direction): walks SparseSignal of the lead
// from the R vertex of the cycle towards later samples (direction +1) or
// earlier samples (any other direction) up to the window edge IsoRightEnd or
// IsoLeft of DelinContext, and records the polyline that follows it:
// ApproxCount vertices ApproxVertex (the first on the R upstroke, direction
// +1, or at the S bottom, direction -1), their flat and extreme points, the
// angle (degrees, relative to DelinContext.IsoAngle), length and start angle
// of each segment and the height of each vertex above the isoline of
// DelinContext. The start points come from the cycle's point tables, or from
// CycleWavePoints while RemeasureMode is set. The lead cycle is rejected
// (LeadCycleReject := 1, the walk stops) when its start point is not a point
// of SparseSignal or its last segment collapses onto its own start; a signal
// that needs more than 50 vertices ends with 50, not rejected. The angle
// tolerances of the walk are left in AngleLow, AngleMid and AngleHigh.
void CheckLeadQuality(int lead, int cycle, int direction);

} // namespace q12e
