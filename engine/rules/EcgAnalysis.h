// Unit EcgAnalysis: the set-up of one loaded ECG for the analysis stages,
// the analysis driver of one ECG and the coding rules that follow it.
#pragma once

namespace q12e {

// Fixes the processing order of the leads from AnalysisMode and
// LeadsPerGroup: LeadOrder, GroupCount, LeadCount, LeadCountCopy and the
// lead names LeadLabels; in the layout of three groups of four also
// LeadsPerGroup := 4.
//   mode 0, 6 leads per group: two groups I, II, III, V1, V2, V3 /
//           aVR, aVL, aVF, V4, V5, V6; 12 leads;
//   mode 0 otherwise, mode 1: one group in the order 1..12;
//   mode 2: three groups I, II, V1, V2 / III, aVR, V3, V4 / aVL, aVF, V5, V6;
//   any other mode (5): one group in the order the lead order already holds
//           (the codes of the recorded channels).
// Never fails; the sample loader rejects a lead order with a lead outside
// 1..12 afterwards.
void SetLeadOrder();

// Prepares the per-record settings once the samples are loaded and the lead
// order is set: clears ErrorFlag, the trace switches and Upsampled250;
// replaces a day count above 90 and a constitution outside 0..2 of the
// patient card by 0; caps SampleCount at 15,000 and sets WorkCount,
// WorkCountMargin and RecordUnits; sets the lead-count limits RowLimits,
// RowFactors (by LeadsPerGroup 1..12) and FibrillationLimits (by LeadCount
// 1..12; 13, 17, 23 with 8 leads per group), which keep their values for
// other counts; InfarctionHistory; PacingOffsets := 0 for a paced ECG.
// Never fails.
void ResetAnalysisState();

// The analysis driver of one loaded ECG, called by the pair driver after the
// sample loader:
//  1. Bold on conclusion channel 0 (an empty line, then the line "1");
//  2. a calibration recording (CalibrationMode) is analysed with kd1 and kd2
//     of the patient card cleared;
//  3. the measurement record gets its start values (Tc and Tp all 0; Tp0
//     entries 1..6, 8, 10, 15, 16 := 0, 7, 9, 11..14, 17..34 := 1) and zu is
//     cleared (cito and the ten codes 0);
//  4. stages 1 to 4 (DetectQRS, FormCycles, DelineateWaves, MeasureECG) run
//     in this order, stopping at the first that sets ErrorFlag;
//  5. on failure channel 0 receives the lines "2" and Fraz[1] ("Отказ"),
//     zu.cito := 0, channel 0 is finished; ErrorFlag stays set.
// A record that the sample loader already rejected (ErrorFlag set on entry:
// a lead outside 1..12 in the lead order, or a preparation pass that failed)
// runs no stage and gets the refusal of step 5 directly: its lead order and
// signal are not fit for the stages.
// Exceptions of the stages (range errors) pass to the caller.
void RunAnalysis();

// The coding rules of the analysed ECG: the rule interpreter over the
// reference tables, the conclusion codes zu, the conclusion text ish.Q and
// channel 0, the code state Din1, and for the current ECG of a pair the
// dynamic conclusion against the previous ECG (DynClass1, DynClass2,
// PrevState, tpr2, PrevLeadTotal, PrevEcgType, PrevLeadPresent, Din2) with
// its code CitoLevel. Called by the pair driver only when RunAnalysis left
// ErrorFlag clear; reads ErrorFlag afterwards.
void ApplyCodingRules();

} // namespace q12e
