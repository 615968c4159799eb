// The rhythm steps of stage 4 that the measurement driver (MeasureECG) calls
// between its own steps: the cycle comparison, the ectopic-beat and episode
// analysis, the fibrillation and conduction analysis, and the choice of
// similar cycles with the pacemaker-migration measures. None of them takes
// part in the measurement of the intervals; all work on the analysis state.
#pragma once
#include <cstdint>

#include "engine/state/StateBase.h"

namespace q12e {

// 1 when the QRS form of the group cycle is that of the leads' representative
// cycles in enough leads of the group, else 0.
std::int16_t IsFormUnchanged(int group, int cycle);

// Compares the group cycle lead by lead with a reference (another cycle of
// the group, or the leads' rows of Tc for reference 0): the summed change,
// the leads with a marked change and the leads with at most one step of
// change (all three set to 0 on entry).
void CompareWithReference(int group, int cycle, int reference, I16& changeSum, I16& changeBig, I16& changeSmall);

// The ectopic-beat and episode steps, in the order the driver calls them.
void ClassifyVentricularBeats();
void DetectAberrantBeats(int flag);
void AnalyseVentricularEpisodes();
void UnifyEctopicForms();
void AnalyseVentricularExtrasystoles();
void AnalyseSupraventricularEpisode();
void AnalyseAberrantExtrasystoles();
void AnalyseSupraventricularExtrasystoles();

// The rhythm decision: fibrillation, flutter, conduction blocks; the rhythm
// code Tp0[Tp0Ritm], the record's PQ and P duration (Tc[0][TcPDur], [25]) and the
// heart-rate cells Tc[0][31..33], Tc[1][31..33].
void AnalyseFibrillation();

// Per group the two most similar cycles, the averaged complexes rebuilt from
// them (AvgPWaveCount per lead); the P positions and P-P intervals of the
// cycles; the migration classes of the cycles and the PQ change state.
void ChooseSimilarCycles();
void AnalyseMigration();
void ClassifyMigrationCycles();

} // namespace q12e
