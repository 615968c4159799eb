// The search for regular atrial (flutter) waves between the QRS complexes.
#pragma once

namespace q12e {

// AnalyseAtrialWaves(group): for each lead of the group that suits the atrial
// analysis (with 6 or more leads: I, II, III, aVL, aVF, V1, V2 and V6; else
// every lead) copies the lead into LeadWorkBuf with every QRS complex
// blanked (-32000; a lead without the cycle is blanked over the complex of
// the first lead of GroupLeadOrder that has it; the blanking ends early on
// a flat S or terminal wave), then runs the regular-wave detector
// (FindAtrialWaves) and the peaked-wave detector upward and downward
// (FindAtrialPeaks). The detectors leave their verdict in AtrialWaveAmp,
// AtrialWaveAmpSum, AtrialWaveAmpMax and AtrialWaveRate. QtNormLimitCopy :=
// QtNormLimit. A missing QrsOnset is filled from RStart and a missing
// PreTrough from SBottom on the way.
void AnalyseAtrialWaves(int group);

} // namespace q12e
