// The code-set rules of the coding pass: the engine's own fixed sequence of
// merges, suppressions and level changes over the conclusion codes that the
// rule interpreter selected (infarction and scar codes absorbing their
// partners, reciprocal ST changes, repolarisation codes explained by an
// infarction or by hypertrophy, the quality steps for noisy recordings), and
// the pass flags the phrase writer reads.
#pragma once

namespace q12e {

// Runs the rules R1 to R80 in order (R28 may run the main block R11 to R28
// once more). Reads the levels, localisations and rule results of the pass,
// Tc[0][TcChSS]; writes the levels and localisations, the pass flags
// ReciprocalFlag, MajorFinding, AnteriorMark, InferiorMark, AnteriorPair,
// InferiorPair, NeighbourSites, FewSitesFlag, FocalChangesMode,
// PreinfarctZoneFlag, TWaveSuffixFlag, Urgency (R7), Sl.V5[644] and Sl.V8[8]
// (R27), Tp0[Tp0Eos] (R55) and Tc[0][TcQT], Tc[0][TcQTc], Tc[1][TcQTc] (R80).
void ApplyCodeSetRules();

} // namespace q12e
