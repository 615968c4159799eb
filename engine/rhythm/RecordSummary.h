// The whole-record values of the measurement record from its lead rows.
#pragma once

namespace q12e {

// SummariseRecord: the patient's age (Tc[0][TcVozr]); per lead T+- (column 42),
// the amplitude of fibrillation or flutter waves (43) and the tremor level
// (44) with the lead's noise level BaselineSwing raised from the stretches
// before its complexes; the record's QRS duration (Tc[0][TcQRS]) from the
// widest and the typical QRS of the leads with a clear complex; the code of
// changing QRS amplitudes (Tp0[Tp0Alt]); the electrical axis (Tc[0][TcElO], class
// Tp0[Tp0Eos]), the transition zone (Tp0[Tp0PerZo]), low voltage (Tp0[Tp0Snizh]) and the
// electrical position (Tp0[Tp0Epoz]) for twelve leads; the record's QT cut to
// RR - PQ and QTc by Bazett (Tc[0][TcQT], [46]); the heart rates of rows 0 and 1
// (columns 31..33); the patient's days, blood-pressure class, sex,
// diagnoses, medication and constitution codes; the Sokolow index
// (Tc[0][TcSokol]).
void SummariseRecord();

// The record's QT (QTWork, Tc[0][TcQT]) cut to the reference RR interval less
// the record's PQ (and dropped when the cut QT over the root of that RR is
// below 0.36), QTc := Tc[0][TcQT] / root of the stage-1 reference RR (Bazett),
// QTNormOut := the QT norm. SummariseRecord ends with it; the driver runs it
// again after the record's QT is measured once more.
void LimitRecordQT();

} // namespace q12e
