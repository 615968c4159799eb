// The record's heart rate from the classified beats, and the rhythm findings
// that rest on its RR intervals.
#pragma once

namespace q12e {

// At a heart rate below 65: per group the pauses with a P wave in them
// (ClassifyPause, counting mode); a group with enough of them sets
// RhythmFlags[8] (AV block with P waves without QRS), [6] (complete AV
// block) or [10] (progressive PQ) by MigState and IrregularRR, and adds its
// count to BlockedBeatCount.
void ScanSlowRhythm();

// With the rhythm code 7 (sinoatrial block): pauses after a normal cycle
// whose T wave carries a blocked premature P wave give the rhythm code 15
// and RhythmFlags[15], unless a pause is too long for a blocked beat.
void CheckBlockedAtrialBeats();

// HeartRate, MinHeartRate, MaxHeartRate, GlobalMeanRR, RRShortest, RRLongest,
// RRLongestNormal from the RR intervals between normal beats (and ectopic
// ones in rhythms without regular atrial activity), then the rhythm code 1
// (arrhythmia) or 0 from their spread and 3 (flutter suspected) for atrial
// waves halfway along the intervals of a fast rhythm.
void MeasureHeartRate();

} // namespace q12e
