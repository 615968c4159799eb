// The comparison of cycles that the ectopic-beat analysis uses throughout:
// the T amplitude of a lead cycle measured on the analysis signal, the
// lead-by-lead comparison of a cycle with a reference (another cycle or the
// leads' averaged measurements) and the form test against the leads'
// representative cycles. CompareWithReference and IsFormUnchanged are
// declared with the other rhythm steps in RhythmAnalysis.h.
#pragma once

#include "engine/rhythm/RhythmAnalysis.h"

namespace q12e {

// MeasureTAmplitude(group, lead, cycle 0..300): TAmplitude := the signed T
// amplitude of the lead cycle (signal units) above the line from the start
// of the complex to the end of the T window (the QT after the complex, at
// most up to the next cycle's complex): the larger phase, or the swing of a
// true two-phase T; 1 when the window is flat; 0 when nothing was measured
// (no usable complex, no QRS end, an empty window).
void MeasureTAmplitude(int group, int lead, int cycle);

// TReference[lead] := the T amplitude of `cycle` for every lead of the group:
// the reference T of the comparisons against that cycle.
void SetReferenceT(int group, int cycle);

// CompareWithReference against the reference cycle r with TReference set
// from r's own T for the time of the comparison (the table keeps the values
// it had before). For comparisons with cycles whose T nobody has measured.
void CompareWithCycle(int group, int cycle, int reference, I16& changeSum, I16& changeBig, I16& changeSmall);

// The form of `cycle` matches the reference cycle: at most RowLimits[4] leads
// with a marked change and a change sum below RowFactors[1]. `refreshT`
// compares through CompareWithCycle, else with the TReference in place.
bool FormMatches(int group, int cycle, int reference, bool refreshT = false);

// The first two characteristic beats of a run or of a pattern class
// (RunFirst, RunSecond): ClearReferencePair starts again;
// AddReferenceBeat takes the first (TReference := its T) and then the
// second (TReference := the mean of both where the second's T is measured);
// MatchesReferencePair is a form match against the first or, failing that,
// the second.
void ClearReferencePair();
void AddReferenceBeat(int group, int cycle);
bool MatchesReferencePair(int group, int cycle);

} // namespace q12e
