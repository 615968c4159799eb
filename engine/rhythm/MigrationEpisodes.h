// The record-level findings of the pacemaker-migration analysis.
#pragma once

namespace q12e {

// AnalyseMigrationEpisodes: cancels the migration class of cycles right
// after a singled-out cycle (Tp0[Tp0VyskN]), decides whether the record shows a
// wandering pacemaker (RhythmFlags[4]), marks runs without a visible P wave
// (EpisodeKind[2], Tp0[Tp0N_1]), and per lead group finds the longest run of
// migrating cycles: its kind (EpisodeKind 1 grown positive P, 2 flat or
// missing P, 3 grown negative P), its rates (Tc[0..2][TcEpChSS]) and class 2 for
// its cycles. Nothing after the cancelling runs when a stable tall P vetoes
// it, no cycle migrates or more than half of the leads keep a stable P.
void AnalyseMigrationEpisodes();

} // namespace q12e
