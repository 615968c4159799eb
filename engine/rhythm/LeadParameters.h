// The lead rows of the measurement record from the per-cycle measurements of
// the wave delineation.
#pragma once

namespace q12e {

// SetLeadParameters: per lead (group by group, LeadOrder order) the P and
// ST-T columns and the durations of Tc from the lead's representative record
// (WaveParams[lead][0]), the QRS amplitudes (columns 4..10, 18, 26) from the
// most central of the lead's typical cycles of its QRS kind, Tc[lead][TcVyST] and
// [45], and the form codes Tp[lead][2..6, 8, 9, 11..15] from the distribution
// of the cycles' form codes. A rejected lead (LeadCycleReject[lead][0]) takes
// all 30 columns from its representative record; one without R and S there
// that is not I, III or aVL refuses the ECG ("Трудно разобраться с отв." and
// its label on conclusion channel 0, ErrorFlag := 1) unless the record is a
// calibration recording or AnalysisMode is 4.
void SetLeadParameters();

} // namespace q12e
