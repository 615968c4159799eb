// The measurement of the averaged complexes: each lead's 200-sample mean beat
// is appended behind the analysed record and delineated as cycle 0 of the
// lead by the workers of the wave delineation.
#pragma once

namespace q12e {

// MeasureAveragedComplex(mode), for the leads of LeadOrder[1..LeadCount]:
// AnSignal[lead][WorkCount + 1 .. + 200] := AveragedComplex[lead]; the stretch
// of SparseSignal rebuilt (5-sample means, the located complex in full); the
// complex located (LocateCycleWaves, cycle 0; ComplexPoint(k, lead, 0)), its
// isoline frame set and both sides delineated. A lead whose complex is not
// found, whose polyline or workers reject it, or (mode 0) without Q, R and S
// gets LeadCycleReject[lead][0] := 1 and keeps its rows; a lead rejected on
// entry is skipped.
//   mode 0: Tc[lead][1..30] := the complex's parameters (mm, degrees,
//           seconds), Tp[lead][1..15] := its form codes;
//   mode 1: only the QRS and P workers run; when the rebuilt complex
//           (AvgPWaveCount > 1) has a PQ within 0.03 s of dpq0 and a P that
//           agrees with Ap1/Ap2, it raises the lead's P amplitudes and P
//           sharpness, sets its PQ, may shorten its P duration and classifies
//           the P form again.
// RemeasureMode := 1 (left set); SampleCount is WorkCountMargin while it runs.
void MeasureAveragedComplex(int mode);

} // namespace q12e
