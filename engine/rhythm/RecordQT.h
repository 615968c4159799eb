// The QT of the whole record from the QT of the single cycles of all leads.
#pragma once

namespace q12e {

// MeasureRecordQT: per lead with a T wave above 0.9 mm (Tc columns 13, 14) the
// mean QT of its usable cycles weighted by the steepness of their T ends
// (TSlope), from the group QRS onset, over the cycles consistent with that
// mean; the leads are combined after a vote on where their QT lies against
// the region of a second T phase (TSearchOffset1..2), so that leads measured
// to another phase of T drop out. QTWork := the QT in seconds (0 when no lead
// counts) and Tc[0][TcQT] := the same (kept when no lead counts).
void MeasureRecordQT();

} // namespace q12e
