// Unit EcgAnalysis: the set-up of one loaded ECG for the analysis stages.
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

} // namespace q12e
