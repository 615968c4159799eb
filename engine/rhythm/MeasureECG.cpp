// The stage-4 driver: the measurement steps and the rhythm steps in their
// fixed order, with the decisions that lie between them (the lead check, the
// counts of the ectopic classes, the episode and escape-beat codes).
#include "engine/rhythm/MeasureECG.h"

#include "core/ConclLogger.h"
#include "core/Glob.h"
#include "engine/rhythm/AveragedComplexMeasurement.h"
#include "engine/rhythm/BaselineWaveCorrection.h"
#include "engine/rhythm/CalibrationWindows.h"
#include "engine/rhythm/HeartRate.h"
#include "engine/rhythm/LeadParameters.h"
#include "engine/rhythm/PQAnalysis.h"
#include "engine/rhythm/PWaveAnalysis.h"
#include "engine/rhythm/PWaveConsensus.h"
#include "engine/rhythm/PrematureBeatMarks.h"
#include "engine/rhythm/RecordQT.h"
#include "engine/rhythm/RecordRounding.h"
#include "engine/rhythm/RecordSummary.h"
#include "engine/rhythm/RhythmAnalysis.h"
#include "engine/rhythm/SingleChannel.h"
#include "engine/state/LayoutState.h"
#include "engine/state/RecordState.h"
#include "engine/state/Stage1State.h"
#include "engine/state/Stage2State.h"
#include "engine/state/Stage3State.h"
#include "engine/state/Stage4State.h"

namespace q12e {

namespace {

auto& Tp0() { return tpr.Tp0; }

// For these rhythm codes AnalyseEctopicBeats runs CheckLargeVentricularBeats instead of
// classifying the marked beats.
bool NoRegularAtria(int code) { return code == 6 || code == 9 || code == 12 || code == 13; }

template <class F>
void ForEachCycle(F f) {
  for (int g = 1; g <= GroupCount; ++g)
    for (int c = 1; c <= Cikl[g]; ++c) f(g, c);
}

void SetStNorms() {
  for (int l = 1; l <= MaxLeads; ++l) {
    tpr.Tc[l][TcNorEl] = ElevationNorm[l];
    tpr.Tc[l][TcNorDe] = -DepressionNorm[l];
  }
}

// Clears the per-cycle arrays up to MaxCycles, not just Cikl, so that a longer record analysed
// before leaves nothing behind.
void ResetStage() {
  plat::zeroFill(PreComplexLength);
  plat::zeroFill(PreComplexSwing);
  for (int g = 1; g <= GroupCount; ++g)
    for (int c = 1; c <= MaxCycles; ++c) {
      LateP[g][c] = 0;
      LatePWeight[g][c] = 0;
      GapPOnset[g][c] = 0;
      GapPWeight[g][c] = 0;
    }
  WeakPQFlag = 0;
  SeriesFlag2 = 0;
  BlockedBeatCount = 0;
  SupraventricularLevel = 0;
  AberrantLevel = 0;
  AberrantRecheck = 0;
  RhythmFlags.fill(0);
  EpisodeKind.fill(0);
}

// False when too many leads have an unclear complex.
bool CheckLeads() {
  int unclear = 0;
  for (int i = 1; i <= LeadCount; ++i) {
    const int l = LeadOrder[i];
    // The counter rises just for leads with code 7, because the left side of the test is evaluated
    // first. The first two are tolerated; the third is logged and refuses the ECG. In AnalysisMode
    // 4 the loop goes on, so the third and later ones are logged and the result is still true.
    if (tpr.Tp[l][TpKompl] != 7 || ++unclear <= 2) continue;
    ConclLogger::Add(ONEECG, Fraz[4] + LeadLabels[l].str());
    if (AnalysisMode != 4) {
      ErrorFlag = 1;
      return false;
    }
  }
  return true;
}

void DefaultPAmplitudes() {
  for (int i = 1; i <= LeadCount; ++i) {
    const int l = LeadOrder[i];
    // Zero is read as not measured, so an amplitude already found is kept.
    if (Ap1[l] == 0) Ap1[l] = tpr.Tc[l][TcPPlus];
    if (Ap2[l] == 0) Ap2[l] = tpr.Tc[l][TcPMinus];
  }
}

// The ectopic classes present before each ectopic step.
void AnalyseEctopicBeats() {
  // MarkedAny is a shared flag that is rebuilt from CycleMark before the steps that depend on it,
  // since the steps in between may change the marks. It is tested again after
  // ClassifyVentricularBeats for the same reason.
  MarkedAny = 0;
  ForEachCycle([](int g, int c) {
    const int cls = CycleMark[g][c];
    if (cls == 1) SupraventricularLevel = 1;
    else if (cls == 4) MarkedAny = 1;
    else if (cls == 5) AberrantLevel = 1;
  });
  if (MarkedAny != 0) {
    if (NoRegularAtria(Tp0()[Tp0Ritm])) {
      CheckLargeVentricularBeats();
    } else {
      ClassifyVentricularBeats();
      if (MarkedAny != 0) DetectAberrantBeats(0);
    }
  }

  MarkedAny = 0;
  ForEachCycle([](int g, int c) {
    if (CycleMark[g][c] == 4) MarkedAny = 1;
  });
  // The scan above raises AberrantLevel to 1 at most, so a higher value must come from one of the
  // called steps.
  if (MarkedAny != 0 && AberrantLevel > 1) DetectAberrantBeats(0);
  AnalyseVentricularEpisodes();
  UnifyEctopicForms();

  MarkedAny = 0;
  ForEachCycle([](int g, int c) {
    const int cls = CycleMark[g][c];
    if (cls == 4 || cls == 10) MarkedAny = 2;
    else if (cls == 6) ReviewVentricularRun(g, c);
  });
  if (MarkedAny != 0) AnalyseVentricularExtrasystoles();
  if (AberrantRecheck != 0 && Tp0()[Tp0Zhp_t] < 3) DetectAberrantBeats(1);

  // Final tally after the reclassification. For classes 7 to 9 the last cycle visited decides
  // Tp0Prekh: marks 9 and then 7 leave 2.
  MarkedAny = 0;
  AberrantLevel = 0;
  bool episode = false;
  ForEachCycle([&](int g, int c) {
    switch (CycleMark[g][c]) {
      case 4:
      case 10: MarkedAny = 2; break;
      case 5: AberrantLevel = 2; break;
      case 6: episode = true; break;
      case 7: Tp0()[Tp0Prekh] = 2; break;
      case 8: Tp0()[Tp0Prekh] = 3; break;
      case 9: Tp0()[Tp0Prekh] = 4; break;
      default: break;
    }
  });
  // Kinds 5 and 6 need a beat of class 6; clearing them stops SetEpisodeCode from choosing a kind
  // whose beats have since been reclassified.
  if (!episode) {
    EpisodeKind[5] = 0;
    EpisodeKind[6] = 0;
  }
  // Back to 1 before the second extrasystole analysis, so that entries from the first call do not
  // survive.
  for (int k = 21; k <= 25; ++k) Tp0()[k] = 1;
  if (Tp0()[Tp0Prekh] < 2 && CycleKindCode > 1 && RhythmFlags[6] == 0 && RhythmFlags[11] == 0 && RhythmFlags[12] == 0 &&
      RhythmFlags[13] == 0)
    Tp0()[Tp0Prekh] = CycleKindCode.v;
  AnalyseSupraventricularEpisode();
  if (MarkedAny != 0) AnalyseVentricularExtrasystoles();
  if (AberrantLevel != 0) AnalyseAberrantExtrasystoles();
}

// The episode code, and no arrhythmia code beside supraventricular
// extrasystoles or an episode.
void SetEpisodeCode() {
  // The highest kind present wins: with kinds 2 and 5 set, the code becomes 5.
  for (int k = 1; k <= 6; ++k)
    if (EpisodeKind[k] != 0) Tp0()[Tp0Epizo] = k;
  if ((Tp0()[Tp0NadE] > 1 || Tp0()[Tp0Epizo] > 3) && Tp0()[Tp0Ritm] < 4) Tp0()[Tp0Ritm] = 0;
  if (SupraventricularLevel != 0) AnalyseSupraventricularExtrasystoles();
}

// Escape beats in a rhythm without block are extrasystoles.
void EscapeBeatsWithoutBlock() {
  const int code = Tp0()[Tp0Ritm];
  const bool block = code == 5 || code == 6 || code == 7 || code == 8 || code == 10 || code == 11;
  if (block || MarkedAny != 0 || SupraventricularLevel != 0 || AberrantLevel != 0) return;
  // Code 2 moves from the escape entry to the extrasystole entry unless that already holds 2 or
  // more. The escape entries are then reset to 1, so the move must come first.
  if (Tp0()[Tp0VyskZh] == 2 && Tp0()[Tp0ZhelE] < 2) Tp0()[Tp0ZhelE] = 2;
  if (Tp0()[Tp0VyskA] == 2 && Tp0()[Tp0Aber] < 2) Tp0()[Tp0Aber] = 2;
  Tp0()[Tp0VyskZh] = 1;
  Tp0()[Tp0VyskA] = 1;
  Tp0()[Tp0VyskE] = 1;
  Tp0()[Tp0VyskN] = 1;
}

} // namespace

// Runs the stage in a fixed order in which later steps read what earlier ones left in the shared
// state. ErrorFlag is tested after the steps that can refuse the record, and an early return
// leaves the rest of tpr unfilled.
void MeasureECG() {
  SetStNorms();
  ResetStage();
  if (CalibrationMode == 0) {
    MeasureAveragedComplex(0);
  } else {
    for (int l = 1; l <= MaxLeads; ++l)
      for (int k = 1; k <= 30; ++k) tpr.Tc[l][k] = WaveParams[l][0][k];
  }
  // Must precede SetLeadParameters, which rewrites TpKompl; the check judges the code as it stood
  // before.
  if (!CheckLeads()) return;
  if (LeadsPerGroup == 1) ScoreTremor();
  ConsensusPWaves();
  MarkEarlyBeats();
  SetLeadParameters();
  if (ErrorFlag != 0) return;
  MeasureRecordQT();
  // Converts seconds to samples at 250 per second: a QT of 0.4 gives 100. Without a measured QT
  // the previous limit stays.
  if (QTWork > 0) QtNormLimit = q12e::round(QTWork * 250.0);
  AnalysePWave();
  if (ErrorFlag != 0) return;
  An_pq();
  ChooseSimilarCycles();
  // Measured a second time, now that ChooseSimilarCycles has run.
  MeasureAveragedComplex(1);
  AnalyseMigration();
  FindHalfIntervalPWaves();
  DefaultPAmplitudes();
  ClassifyMigrationCycles();
  MarkEarlyBeatsWithChangedP();
  // Uses the HeartRate known so far; MeasureHeartRate comes later because it depends on the final
  // beat classes.
  if (HeartRate < 65) ScanSlowRhythm();
  AnalyseFibrillation();
  MarkEarlyBeatRuns();
  if (MarkedAny != 0) ReviewWideBeats();
  AnalyseEctopicBeats();
  SetEpisodeCode();
  if (Tp0()[Tp0Ritm] == 7) CheckBlockedAtrialBeats();
  EscapeBeatsWithoutBlock();
  MeasureHeartRate();
  // Placed after MeasureHeartRate, which can still change the rhythm code between 0, 1 and 3.
  if (Tp0()[Tp0Ritm] < 2 && dpq0 > 0 && wespq <= 1.2f) WeakPQFlag = 1;
  SummariseRecord();
  MeasureRecordQT();
  LimitRecordQT();  // the QT measured again keeps within RR - PQ, and QTc follows it
  RoundRecordValues();
  if (LeadsPerGroup == 1) FinishSingleChannel();
  CorrectForBaselineWaves();
  ClassifyHeartRate();
  if (CalibrationMode == 1) ApplyCalibrationWindows();
}

} // namespace q12e
