// Whether the cycles stage 1 found in a lead group are heart beats, or
// peaks picked out of noise.
#pragma once

namespace q12e {

// How far the complexes of lead l stand out of its signal over the cycles
// of group g: the median over the cycles of the steepest change (over
// 16 ms) in the stretch from 40 ms before to 120 ms after the cycle's
// reference position (X6), divided by the median change of the whole lead
// (at least 1 unit). 0 with fewer than three stretches inside the record.
double StandOutOfLead(int group, int lead);

// The limit: the complexes of heart beats stand out well beyond it in some
// lead of their group (the recorded ECGs of the shared data by 120 and
// more in their best lead, made-up ECGs of 1 mV complexes in white noise of
// +-0.3 mV by 14 and more), peaks of noise of every kind and level that
// passes the R-vertex search in no lead (by 4.5 at most: they are no
// steeper than the rest of it).
inline constexpr double kStandOut = 8;

// How closely the signal of lead l repeats itself one cycle later over the
// cycles of group g: the signal less its mean over one cycle (the median
// interval of the reference positions, X6) around each sample, and the
// largest correlation of it with itself shifted by 0.8 to 1.2 cycles (1
// for a signal that repeats exactly, near 0 for noise). 0 with fewer than
// six cycles.
double RecurrenceOfLead(int group, int lead);

// Wide complexes that follow each other closely (a ventricular tachycardia)
// fill most of their cycle, so that they stand out little of their own
// signal (3 to 8 in made-up ones of 176 to 250 per minute); their signal
// repeats, cycle after cycle (0.91 and more), as noise does not (0.6 at
// most, white and band-limited noise of 0.5 to 100 Hz). Such a lead counts
// when its complexes stand out at least kRecurringStandOut (steeper than a
// sine, which stands out 1.4 and repeats exactly) and recur at least
// kRecurrence.
inline constexpr double kRecurringStandOut = 2;
inline constexpr double kRecurrence = 0.8;

// The cycles of group g are heart beats: in some lead of the group their
// complexes stand out of the signal, or stand out some and recur. A group
// of fewer than three judged cycles, and a calibration recording, are not
// judged (true).
bool ComplexesAreBeats(int group);

} // namespace q12e
