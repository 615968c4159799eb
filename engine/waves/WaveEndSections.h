// The two later sections of DelineateWaveEnds (WaveEndsDelineation.cpp),
// which run in this order after its T-wave section on the work record of
// the lead cycle in hand (DelinContext) and the T polarity in WaveSign.
#pragma once

namespace q12e {

// The QRS of the cycle settled for the measurements (a too small R dropped,
// R' and S' taken for flutter waves removed, a small terminal R' folded into
// the QRS end, a notched R told from R-S-R') and its measures: Params 4 to
// 10 (Q, R, R', S amplitudes), 22, 23, 26 to 28 and 30 (durations, widths),
// Codes 2, 3, 4, 6 and 14. QrsWaveMeasures.cpp.
void MeasureQrsWaves(int lead, int cycle);

// The ST segment between the J point and the T wave: Params 11 (ST-T), 12
// (ST level), 19 (ST angle), 20 (ST convexity), 9 and 10 adjusted, Points 14
// and 15 placed or cleared, Codes 12 and 14. StSegmentMeasures.cpp.
void MeasureStSegment(int lead, int cycle);

} // namespace q12e
