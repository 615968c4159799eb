// The three preparation passes that the sample loader runs for every row
// (lead group) g = 1..GroupCount of the lead order, once the raw samples of a
// record stand in InSignal (and, at 500 per second, in PrepBuf500):
//   PrepareLead(g)   builds AnSignal from InSignal (smoothing, spike and
//                    pacemaker-stimulus handling, ripple check), copies it into
//                    PrepBufFiltered and runs the R-vertex search in its
//                    preparation mode; it may set ErrorFlag;
//   FilterLead(g)    mains-interference correction of the complexes and the
//                    tremor measure and smoothing at 250 per second;
//   FilterLead500(g) the same correction on the 500-Hz record (PrepBuf500 ->
//                    PrepBufFiltered).
//
// SEAM: the passes themselves are built with the signal preparation and QRS
// detection; until then they leave the state as they find it, so a loaded
// record reaches the stages with AnSignal unprepared (all zero). The sample
// loader calls them in their final order already.
#pragma once

namespace q12e {

void PrepareLead(int row);
void FilterLead(int row);
void FilterLead500(int row);

} // namespace q12e
