// The sample loader of the engine object: moves one ECG of a study record
// into the analysis state at the analysis rate of 250 samples per second
// and runs the preparation passes row by row.
#pragma once
#include <cstdint>

#include "core/PacientInfoEngine.h"
#include "engine/state/AnalysisState.h"

namespace q12e {

// Record rates the loader accepts, per second.
inline constexpr int MinRecordRate = 50;
inline constexpr int MaxRecordRate = 10000;

// TCGMProcessor.LoadECGSamples: loads the previous ECG (usePrevious true) or
// the current ECG of a pair from its study record and prepares it:
//  - clears every record table of the state first (ClearRecordState), so
//    nothing of an ECG loaded before stays in the buffers beyond this
//    record's samples, in leads it lacks, or in the stage tables;
//  - ish := the record's card, oo := its lead layout; previous ECG:
//    PrevEcgNumber, PrevEcgDate; current ECG: CurEcgDate;
//  - takes the samples the record holds (channels 1..LeadsCount, positions
//    1..HeldSamples()) at its rate: 250 into InSignal, 500 into PrepBuf500,
//    1000 into PrepBuf1000 (halved to 500 below); any other rate from
//    MinRecordRate to MaxRecordRate is resampled to 250 into InSignal
//    (ResampleToAnalysisRate), so SampleRate reads 250. For the previous ECG
//    the analysis-rate samples are also copied into AnSignal;
//  - LeadsPerGroup := oo.Strok1; SampleCount := TotalSamples x 0.5 at 500,
//    x 0.25 at 1000, else TotalSamples (rounded halves to even);
//  - SetLeadOrder, ResetAnalysisState, ErrorFlag := 0; a lead of the first
//    GroupCount x LeadsPerGroup entries of LeadOrder outside 1..12 sets
//    ErrorFlag and ends the load;
//  - PacemakerMode on when kd1 or kd2 is 21 (else it keeps its value);
//  - native 250 per second: stepSamples := true when lead 1 repeats a sample
//    more than 190 and fewer than 400 times among its first 500 samples;
//  - 500 per second: Upsampled250 when the even samples 2..28 of lead 1 are
//    the rounded means of their neighbours, which also switches
//    CalibrationMode and stepSamples off;
//  - 1000 per second: each lead of the rows halved to 500 (pairs averaged;
//    with a pacemaker a steep pair keeps its samples), SampleRate := 500;
//  - per row g: at 500 per second the row's leads reduced to 250 into
//    InSignal (odd samples of an upsampled record; pairs averaged, or with a
//    pacemaker chosen on the mains-filtered signal); PrepareLead(g), ending
//    the load when it sets ErrorFlag; FilterLead500(g) at 500 per second;
//    FilterLead(g) unless at 500 per second with a pacemaker;
//  - the record keeps PrepBufFiltered as its filtered signal (both arrays),
//    with mainFrequency and SamplesPerLead describing what it now holds.
// An unsupported rate raises std::invalid_argument; a value leaving the
// 16-bit range or a position beyond 70,000 raises plat::RangeError.
// stepSamples is the engine object's StepSamples flag (only ever switched
// on here, and off for an upsampled record).
void LoadECGSamples(TPacientInfo& rec, bool usePrevious, bool& stepSamples);

// TCGMProcessor.MainsFilter500: mains-interference removal at 500 per
// second from PrepBuf500[lead] into PrepBufFiltered[lead] over
// TotalSamples500 samples, using LeadWorkBuf for the moving average.
void MainsFilter500(int lead);

// Resamples channels 1..channels of `in` (n samples each at `rate` per
// second) to the analysis rate into `out` with a windowed-sinc low-pass
// (cutoff 0.9 x the lower Nyquist frequency, 16 zero crossings each side,
// Blackman window, weights normalised near the ends). Returns the samples
// per lead written: the n x 250 / rate (whole) samples that fit in the
// record's duration, at most 70,000.
// For an EDF of a rate other than 250, 500 and 1000 the import may keep the
// samples as recorded (mainFrequency := the rate): the loader calls this.
std::int32_t ResampleToAnalysisRate(const TPacientInfo::Signal& in, int channels, std::int32_t n, int rate,
                                    SampleBuffer& out);

} // namespace q12e
