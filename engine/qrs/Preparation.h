// The three preparation passes that the sample loader runs for every row
// (lead group) g = 1..GroupCount of the lead order, once the raw samples of a
// record stand in InSignal (and, at 500 per second, in PrepBuf500):
//   PrepareLead(g)   builds AnSignal from InSignal (a five-sample mean with
//                    isolated one-sample spikes removed, or, with PacemakerMode,
//                    the raw signal with the row's pacemaker stimuli bridged),
//                    smooths leads with fast ripple once more, copies the result
//                    into PrepBufFiltered, runs the R-vertex search in its
//                    preparation mode and completes incomplete complex bounds
//                    from the best-ranked lead; sets ErrorFlag when the row has
//                    no usable lead (or the record is too short to prepare);
//   FilterLead500(g) at 500 per second: the filtered 500-Hz signal into
//                    PrepBufFiltered (PrepBuf500 less its mains interference);
//   FilterLead(g)    at 250 per second: the sharp raw signal back inside every
//                    complex less the mains interference around it, the tremor
//                    measure between beats (TPLength, TPSwing, BaselineSwing)
//                    and the tremor smoothing; with PacemakerMode a running
//                    mains template subtracted from the raw signal instead.
// Units: engine/qrs/LeadPreparation.cpp, MainsFilter.cpp, Filter500.cpp.
#pragma once

namespace q12e {

void PrepareLead(int row);
void FilterLead(int row);
void FilterLead500(int row);

} // namespace q12e
