// Unit EcgAnalysis, BridgeSpikes: the pacing spikes of the spike table
// bridged in the prepared signal. The first step of the QRS detection
// (stage 1) of a paced record.
#pragma once

namespace q12e {

// Replaces the samples around every pacing spike of the spike table
// (SpikePos, SpikeWidth; the list ends at the first position that is not
// positive) by a straight line, in the leads of the first lead group only:
// with w the largest of the spike's three widths (at least 0) the samples
// p - 3 .. p + w + 2 lie on the line from sample p - 4 (1 when p - 3 <= 1)
// to sample p + w + 3, which keeps its value; values rounded halves to even.
// The stretch is clamped to the record: nothing is written before sample 1
// or after SampleCount (the line then ends at SampleCount), and a spike that
// lies wholly outside the record changes nothing. Stage 1 runs it first
// when the record is paced and carries a spike table.
void BridgeSpikes();

} // namespace q12e
