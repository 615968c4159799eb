// Analysis state, group "signal": the sample buffers of the loaded record
// (12 leads x 70,000 samples each, static) and the one-lead work buffer.
// The sample loader fills the input buffers, its preparation passes the
// analysis signal; the stages read AnSignal. The reduced point signal of
// stage 2 (SparseSignal) and the averaged complexes of stage 3 are
// declared with their stages.
//
// A record uses the sample positions 1..max(TotalSamples, WorkCountMargin)
// of these tables (and of SparseSignal); the loader and the stages write
// nothing behind them, so the record clear clears only those positions of
// the record before (engine/state/StateBase.h, Lifetimes).
#pragma once

#include "engine/state/StateBase.h"

namespace q12e {

// Analysis input at 250 per second.
extern SampleBuffer InSignal;

// Prepared analysis signal, 250 per second, 0.01 mV; the stages read it.
// Samples behind the analysed length are free (the averaged complexes are
// measured there).
extern SampleBuffer AnSignal;

// The record at 500 per second (500-Hz input, or 1000-Hz input halved).
extern SampleBuffer PrepBuf500;

// Copy of a 1000-Hz record.
extern SampleBuffer PrepBuf1000;

// Filtered signal handed back to the study record (250-Hz samples for 250-Hz
// records, 500-Hz samples after the 500-Hz passes).
extern SampleBuffer PrepBufFiltered;

// The one-lead work buffer (every user fills it before reading).
extern LeadBuffer LeadWorkBuf;

} // namespace q12e
