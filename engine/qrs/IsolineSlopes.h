// Isoline slope between consecutive complexes.
#pragma once

namespace q12e {

// IsolineSlope[L][c], c = 1..Cikl[g]-1 of every lead L of every group: the
// baseline drift from cycle c to cycle c+1 in signal units per sample, the
// level change over the beat interval RR[g][c] at the R vertices, the S
// bottoms (both only between two normal cycles) or the QRS onsets, taking
// the point that agrees best with the neighbouring pairs and with the
// other two points; -100 where nothing could be measured.
void EstimateIsolineSlopes();

} // namespace q12e
