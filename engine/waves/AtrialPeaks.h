// The peaked-wave detector of the atrial analysis.
#pragma once

namespace q12e {

// FindAtrialPeaks(group, lead, polarity): collects from LeadWorkBuf the
// narrow peaks (upward for polarity +1, downward for -1) that stand out from
// the lead's baseline noise (BaselineSwing) by less than 40 signal units,
// finds their dominant spacing, width and heights, and accepts the lead when
// enough peaks of that shape recur at that spacing between the complexes:
// AtrialWaveAmpSum += the typical height, AtrialWaveAmp[lead] := it (downward
// peaks only), and AtrialWaveAmpMax with AtrialWaveRate = 15000 / typical
// spacing when it is the largest so far.
void FindAtrialPeaks(int group, int lead, int polarity);

} // namespace q12e
