// Search for a QRS complex that the R-vertex search missed, in one lead.
#pragma once

namespace q12e {

// FindMissedComplex(mode, lead, k): looks in LeadWorkBuf (the lead's
// samples, copied there by the caller) between SearchStart and SearchEnd
// (= ScanEnd) for complexes of a rise to a top, a fall to a bottom and a
// return, rejects those that look like baseline steps, noise or a wave too
// small or too broad for the lead (SearchLevel = the lead's template swing,
// TemplateQrsWidth), compares them with the complex of cycle k-1, and keeps
// the accepted one with the steepest fall in the candidate tables
// (CandidateSwing, CandidateRVertex, CandidateSBottom, CandidateQrsOnset,
// CandidateQrsEnd, CandidateWidth, CandidateRHeight, CandidateSDepth,
// CandidateRWidth, CandidateSWidth of the lead; the caller clears them
// first, all 0 = nothing found). Mode 2 skips two rejections of small and
// broad waves. SearchStart is left at the last scan position.
void FindMissedComplex(int mode, int lead, int cycle);

// The ten candidate values of the lead := 0.
void ClearCandidate(int lead);

} // namespace q12e
