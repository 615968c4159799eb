// The dynamic conclusion: the comparison of the current ECG of a pair with
// the previous one (or with the base ECG of a series item), written into
// conclusion channel 0 after the conclusion of the current ECG and kept in
// the comparison record DynResult (rez_din).
#pragma once

namespace q12e {

// Compares the coded current ECG (Din1, tpr, Sl, Ml) with the compared ECG
// (Din2, tpr2, PrevLeadPresent, PrevLeadTotal): the paced-ECG rate check,
// the dynamic rules (ud0, ud5, ud6, ud9, ud10), the parameter line, the
// code-change lines and the localisation, voltage and repolarisation
// comparison. The coding pass calls it for the current ECG of a pair
// (PrevState 2) after the conclusion text; the series conclusion calls it
// again against the base ECG. Starts from a cleared DynResult and leaves the
// comparison there; sets CitoLevel, UrgentFound and RerecordAdvised (never
// Urgency) and writes its own lines into channel 0.
void BuildDynamicConclusion();

// The comparison's recommendation (0..7, an index into C_Zak_din, 7 =
// urgent): the change level the comparison left (r_din of DynResult),
// raised to 7 when the comparison itself called the change urgent (a
// dynamic-kind code of urgency 7, a paced-ECG rate change: CitoLevel 7);
// 0 when this pair was not compared.
int DynamicRecommendation();

// Every field of DynResult := 0.
void ClearDynResult();

// The dynamic rule of ud10 addressed by the cursor U10 into Sl.V10[Nom10].
void CheckDynamicRule();

// The header line with the compared ECG's number and date and the changed
// parameters (PQ, P, QRS, QT, QTc, heart rate, axis), channel 0.
void WriteParameterChanges();

// The code-change lines of the ud92 entries, the ud91 increase and decrease
// rules and the code adjustments that depend on the comparison.
void WriteCodeChangeLines();

// The localised ischaemia codes, the voltage check, the overlaps, the
// dynamic-kind codes with their slot levels and the ST/T table.
void CompareSitesAndRepolarisation();

// Value of a reference of the comparison tables: kinds 1 to 6, 9 and 10 the
// stored result of the record, kind 7 1 when the code's current level is
// above 1, any other kind 0. A reference matches expectation 0 when its value
// is exactly 1 and expectation 1 when it is exactly 0.
int ComparisonReference(int kind, long number);
bool ReferenceMatches(int value, int expectation);

} // namespace q12e
