// SEAM: the rhythm half of stage 4 (cycle comparison, ectopic beats and
// episodes, fibrillation and conduction, similar cycles and pacemaker
// migration) is built with the rhythm analysis, which replaces this unit
// whole. Until then the steps leave the tables as the measurement steps left
// them, except for what the record's values rely on: the record's PQ and P
// duration and the heart-rate cells that the fibrillation analysis writes at
// its end (below).
#include "engine/rhythm/RhythmAnalysis.h"

#include "engine/state/LayoutState.h"
#include "engine/state/RecordState.h"
#include "engine/state/Stage1State.h"
#include "engine/state/Stage4State.h"

namespace q12e {

std::int16_t IsFormUnchanged(int, int) { return 0; }

void CompareWithReference(int, int, int, I16& changeSum, I16& changeBig, I16& changeSmall) {
  changeSum = 0;
  changeBig = 0;
  changeSmall = 0;
}

void ClassifyVentricularBeats() {}
void DetectAberrantBeats(int) {}
void AnalyseVentricularEpisodes() {}
void UnifyEctopicForms() {}
void AnalyseVentricularExtrasystoles() {}
void AnalyseSupraventricularEpisode() {}
void AnalyseAberrantExtrasystoles() {}
void AnalyseSupraventricularExtrasystoles() {}

void AnalyseFibrillation() {
  auto& tc0 = tpr.Tc[0];
  // The record's PQ and P duration from the reference PQ.
  if (tc0[25] == 0) tc0[25] = static_cast<float>(q12e::round((dpq0 - 0.001) * 100) / 100.0);
  // The mean duration of the narrow P waves (their sum, NarrowPDurSum, is
  // no duration).
  if (NarrowPDur > 0) tc0[24] = NarrowPDur;
  if (tc0[24] > tc0[25] && tc0[25] > 0) tc0[24] = tc0[25];
  if (tc0[25] > 0 && tc0[25] <= 0.11f) tc0[25] += 0.002f;
  // The rhythm code from the findings of the measurement steps, and the rates.
  for (int k = 0; k <= 14; ++k)
    if (RhythmFlags[k] != 0) tpr.Tp0[6] = k;
  if (RhythmFlags[6] != 0 && tpr.Tp0[6] < 9) tpr.Tp0[6] = 6;
  if (RhythmFlags[15] != 0 && (tpr.Tp0[6] < 6 || tpr.Tp0[6] == 7)) tpr.Tp0[6] = 15;
  const int code = tpr.Tp0[6];
  if (AnalysisMode < 3 && (code == 6 || code == 9 || code == 12 || code == 13)) {
    tc0[25] = 0;
    tc0[24] = 0;
  }
  tc0[31] = InitialHeartRate;
  tc0[32] = MinHeartRate;
  tc0[33] = MaxHeartRate;
  TcHrConclusion() = HeartRate;
  TcHrConclusionMin() = MinHeartRate;
  TcHrConclusionMax() = MaxHeartRate;
}

void ChooseSimilarCycles() {}
void AnalyseMigration() {}
void ClassifyMigrationCycles() {}

} // namespace q12e
