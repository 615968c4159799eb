// The dominant QRS form of each lead group after a pass of stage 3.
#pragma once

namespace q12e {

// SelectDominantForms(): for every group, the lead that shows one QRS form
// class most consistently (7 a Q wave after the reference point, 9 an R apex
// after it, 6 neither) over its usable cycles, its reference cycle of the
// form (SelectFormCycle) and its mean form level: DominantLead,
// DominantForm, DominantCycle, LeadFormLevel; LeadCycleReject[lead][0] := 1
// for a lead without usable cycles, else 0. Three similar cycles are enough
// on the first attempt; a second, relaxed attempt accepts two, or one in a
// paced ECG or when CycleKindCode is set. Then GroupSpan13, the cycles that
// match the dominant form (CycleFormMatch) and DominantPointOffset. A group
// without a dominant form gets the text " Мало нормальных комплексов, ЭКГ не
// подлежит анализу " on channel 0 and, unless the record is a calibration
// recording, ErrorFlag := 1 and false is returned at once; a calibration
// recording goes on (that group's matches cleared, DominantPointOffset kept).
bool SelectDominantForms();

} // namespace q12e
