// The P-wave evidence vote for atrial fibrillation.
#pragma once

namespace q12e {

// VoteFibrillation: every usable normal cycle is judged lead by lead against
// the lead's usual P wave (LeadMigClass), scored for fibrillation-like
// activity or a proper P at the usual PQ, and votes; the totals
// (FibrillationScore, NormalPScore, FibrillationVotes, NormalPVotes,
// WaveCycleCount; 0 when the vote does not run) and the record's indicators
// decide atrial fibrillation (RhythmFlags[9]) or, with flutter waves, the
// kind of flutter (3, 12, 13, 14); flags 4, 10 and 11 may be cleared.
void VoteFibrillation();

} // namespace q12e
