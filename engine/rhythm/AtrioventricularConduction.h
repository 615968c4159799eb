// The steps of the rhythm decision after the fibrillation vote: the record's
// PQ and P duration, P waves hidden late in the interval, the long pauses
// (sinoatrial and atrioventricular block), the pauses of a slow rhythm, and
// the atrial interval with the conduction of the P waves.
#pragma once

namespace q12e {

// Tc[0][TcPQ] (PQ) from dpq0 when still 0, Tc[0][TcPDur] (P duration) from the
// narrow-P durations, at most the PQ.
void SetRecordPQ();

// Without a regular P rhythm: the mean distance of late P candidates before
// the QRS gives AtrialInterval, dpq0 and Tc[0][TcPQ]. Returns true when the PQ
// was rejected (dpq0 0): RhythmFlags[0..11] are then cleared and the rhythm
// decision goes straight to the rhythm code.
bool FindHiddenPWaves();

// The long pauses labelled by stage 1 (ClassifyPause; Tp0[Tp0VyskN] for a
// migrating rhythm, RhythmFlags[5] for a long PQ), then RhythmFlags[1] for
// supraventricular premature beats.
void ExamineLongPauses();

// Below 50 per minute: the pauses with a P wave decide a complete block
// (RhythmFlags[6]) or a second-degree block (8, 10).
void CountSlowRhythmPauses();

// The atrial interval (AtrialInterval) and, with a varying PQ and a constant
// P rhythm, the pauses of a transient block (RhythmFlags[5]) and a suspected
// migration (RhythmFlags[2]).
void CheckAtrialConduction();

} // namespace q12e
