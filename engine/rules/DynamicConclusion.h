// The dynamic conclusion: the comparison of the current ECG of a pair with
// the previous one, written into conclusion channel 0 after the conclusion
// of the current ECG.
#pragma once

namespace q12e {

// Compares the coded current ECG (Din1, tpr) with the previous ECG of the
// pair (Din2, tpr2, PrevLeadPresent); the coding pass calls it for the
// current ECG of a pair (PrevState 2) after the conclusion text. It may set
// CitoLevel, UrgentFound and RerecordAdvised (never Urgency) and writes its
// own lines into channel 0.
void BuildDynamicConclusion();

} // namespace q12e
