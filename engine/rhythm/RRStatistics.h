// The RR statistics of the rhythm analysis: the irregularity of the RR
// sequence, the sinoatrial Wenckebach pattern, the revision of premature
// marks that an irregular rhythm explains, the record's reference intervals,
// and the re-basing of a fast rhythm of two P-wave families.
#pragma once

namespace q12e {

// Tp0[Tp0Aritm] := 2 and RhythmFlags[1] := 1 where stage 1 labelled irregular
// intervals, Tp0[Tp0Aritm] := 3 when stage 1 found the sequence irregular;
// RhythmFlags[11] counts the sinoatrial Wenckebach patterns (intervals
// shortening towards a pause), whose shortest beat loses its premature mark.
void GradeIrregularity();

// The statistics and revision loop: ek_, Class1Count, ci0, Ar_ (0 or 1 at
// the end), IrregularRR, RRShortest, RRLongest, NormalPairCount, GroupRR,
// NormalRR and HeartRate; supraventricular premature marks (class 1) that
// the irregularity of the rhythm explains become class 0, and the
// statistics run again; Tp0[Tp0Aritm] := 3 for a clearly irregular sequence.
void ReviseRRStatistics();

// In a rhythm above 90 per minute whose long intervals carry one P-wave
// family and the others another: NormalRR and HeartRate from the long
// intervals, and the short beats become supraventricular premature beats.
void RebaseTachycardia();

} // namespace q12e
