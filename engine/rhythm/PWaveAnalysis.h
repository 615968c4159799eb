// The P-wave analysis of stage 4: the cycles with a characteristic P wave,
// the PQ and P duration of every cycle, the P weights and the record's
// reference PQ, and the per-lead P values of the measurement record.
#pragma once

namespace q12e {

// AnalysePWave: with an irregular rhythm, clears the P parameters of a lead
// whose P marks keep their distance from the window start in cycles of
// clearly different RR; finds per group the characteristic cycles (CharCycle,
// CharCycleCount) by the P energy of the leads that vote for them, refusing
// the ECG (" Мало нормальных комплексов, ЭКГ не подлежит анализу ",
// ErrorFlag := 1) when a group has too few; completes the group's P onset
// (GroupPoint1) and sets Dpq, Dp and their extremes; the P weights wes; the
// T-P test of narrow and wide P waves (NarrowPDur, NarrowPDurSum); the
// reference PQ dpq0 and its weight wespq; then per group the characteristic
// pair of cycles (Ap1_har, Ap2_har, PQ_har, wes_har, HarFlag) and per lead the
// matching cycles (SimilarCycle, SimilarCycleCount) with their averages Ap1,
// Ap2, LeadPQ, LeadPDur, OsPMean, the lead's Tc columns 1, 2, 17, 24, 25, Tp
// column 7, and the P form (ClassifyPWave).
void AnalysePWave();

// ComputePWaveWeights: wes of every cycle with a QRS onset and not of class 3:
// the P amplitudes above the noise of the leads (not aVR) whose PQ lies
// within 0.05 s of the cycle's Dpq, weighted by that distance.
void ComputePWaveWeights();

} // namespace q12e
