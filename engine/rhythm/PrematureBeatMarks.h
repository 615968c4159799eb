// The passes of the stage-4 driver that mark or change the class (CycleMark)
// of single group cycles between the ectopic-beat steps. Intervals are
// CycleRR(g, c) before the cycle and CycleRR(g, c + 1) after it.
#pragma once

namespace q12e {

// Pass A: a normal cycle with the early-beat label 5 or 7, or with label 1
// and an interval before below 0.7 of the record's intervals (MeanNormalRR,
// GlobalMeanRR; or below 0.87 followed by one above 1.13), becomes a
// supraventricular premature beat (class 1; SupraventricularLevel := 2).
void MarkEarlyBeats();

// Pass B: a normal cycle of label 1 with a changed P wave (MigClass > 1), an
// interval before below 0.9 of the record's and one after 1.2 times longer
// becomes class 1.
void MarkEarlyBeatsWithChangedP();

// Pass C: a normal cycle between an ectopic cycle and an early one becomes
// class 1; CycleQRSSeconds and MeanNormalQRS (mean over the class-0 cycles);
// in complete AV block (rhythm code 6) class-1 cycles not early against the
// atrial interval become normal; SupraventricularLevel := 2 when any class-1
// cycle stays, else 0.
void MarkEarlyBeatRuns();

// Pass D: FormUnchanged of the class-4 cycles, and, unless the record's QRS
// is narrow at a normal rate, their comparison with the lead rows (ChangeSum,
// ChangeBig, ChangeSmall); when no class-4 cycle is clearly ventricular, each
// is reclassified as aberrant (5), unusable (3), supraventricular premature
// (1) or normal (0) by its form, QRS duration and intervals.
void ReviewWideBeats();

// Pass E: a class-4 cycle whose R or S is much larger than the lead's in more
// than RowLimits[2] leads of its group gives Tp0[Tp0VyrZhE] := 2.
void CheckLargeVentricularBeats();

// Pass F: a class-6 cycle in a run of fewer than 3 cycles of classes 4 to 6
// becomes class 4 (MarkedAny := 2).
void ReviewVentricularRun(int group, int cycle);

} // namespace q12e
