// The rhythm decision of stage 4: RR statistics, migration episodes,
// flutter from the P form and from the flutter waves, the P-wave vote for
// atrial fibrillation, the record's PQ, hidden P waves, pauses and
// atrioventricular conduction, and at the end the rhythm code Tp0[Tp0Ritm] with
// the atrial rate, the conduction ratio and the heart-rate cells.
#include "engine/rhythm/Fibrillation.h"

#include "core/Glob.h"
#include "engine/rhythm/AtrioventricularConduction.h"
#include "engine/rhythm/EctopicSupport.h"
#include "engine/rhythm/FibrillationVote.h"
#include "engine/rhythm/MigrationEpisodes.h"
#include "engine/rhythm/RRStatistics.h"
#include "engine/rhythm/RegularPLeads.h"
#include "engine/rhythm/RhythmAnalysis.h"

namespace q12e {

namespace {

// RRJumpMark := 1 when a usable cycle follows an interval more than 35
// samples longer than the one before it, or a pause or late interval that
// stage 1 labelled.
void MarkRRJumps() {
  RRJumpMark = 0;
  for (int g = 1; g <= GroupCount; ++g)
    for (int c = 2; c <= Cikl[g]; ++c) {
      if (CycleMark[g][c] == 3 || CycleMark[g][c - 1] == 3) continue;
      if (Rr(g, c) > Rr(g, c - 1) + 35 || RhythmCode[g][c] == 6 || RhythmCode[g][c] == 8) RRJumpMark = 1;
    }
}

bool ChestLeadLeftOut(int l) { return LeadsPerGroup >= 6 && l >= 8 && l <= 11; }

// Leads whose P form code 9 is 5 (flutter-like atrial waves).
void FlutterFromPForm() {
  int n = 0;
  float maxP = 0, sumP = 0;
  for (int k = 1; k <= LeadCount; ++k) {
    const int l = LeadOrder[k];
    if (ChestLeadLeftOut(l) || tpr.Tp[l][TpMerts] != 5) continue;
    ++n;
    maxP = std::max(maxP, tpr.Tc[l][TcPPlus]);
    sumP += tpr.Tc[l][TcP];
  }
  if ((n > 1 || (n == 1 && maxP > 1.1f)) && Amerc < n && sumP > AmercPSum)
    (AtrialWaveRate > 200 ? RhythmFlags[3] : RhythmFlags[14]) = 1;
}

// The flutter waves of the cycle formation.
void FlutterFromWaves() {
  const double fa = AtrialWaveAmpSum, faMax = AtrialWaveAmpMax, rate = AtrialWaveRate;
  if (!(fa > 4 && 10 * AmercPSum < 2 * fa)) return;
  if (rate <= 200) {
    RhythmFlags[14] = 1;
    return;
  }
  const bool irregular = IrregularRR != 0;
  const double sum = PAmplitudeSum, clear = PAmplitudeSumClear;
  const bool confirmed = (fa > FibrillationLimits[3] && faMax > 15) ||
                         (fa > FibrillationLimits[2] && faMax > 15 && (irregular || HeartRate > 110)) ||
                         ((fa > FibrillationLimits[1] || faMax >= 9) && 10 * sum < 4 * fa &&
                          (10 * clear < 1.25 * fa || (10 * clear < 2 * fa && irregular)));
  if (!confirmed) {
    if (sum < 3 || (sum < 5 && LeadCount == 12) || (fa > FibrillationLimits[1] && LeadCount >= 6) ||
        fa > FibrillationLimits[3])
      RhythmFlags[3] = 1;
    return;
  }
  if ((PatientAge > 15 && rate > 360) || faMax <= 9 || (faMax < 15 && rate > 330)) RhythmFlags[9] = 1;
  else if (irregular || Class1Count > 0) RhythmFlags[13] = 1;
  else RhythmFlags[12] = 1;
}

// Flutter from the P amplitude sums against the flutter waves.
void FlutterFromPAmplitudes() {
  const double fa = AtrialWaveAmpSum;
  if (!(10 * PAmplitudeSum < 7 * fa && 10 * PAmplitudeSumClear < 6 * fa)) return;
  if (fa > 6 && RhythmFlags[9] == 0 && (RhythmFlags[6] != 0 || RhythmFlags[7] != 0 || RhythmFlags[8] != 0))
    RhythmFlags[13] = 1;
  else if (HeartRate <= 50 && fa > 4 && Amerc == 0) RhythmFlags[3] = 1;
}

} // namespace

void SetRhythmCodeAndRates() {
  auto& tp0 = tpr.Tp0;
  auto& tc0 = tpr.Tc[0];
  for (int k = 0; k <= 14; ++k)
    if (RhythmFlags[k] != 0) tp0[Tp0Ritm] = k;
  if (RhythmFlags[6] != 0 && tp0[Tp0Ritm] < 9) tp0[Tp0Ritm] = 6;
  if (RhythmFlags[15] != 0 && (tp0[Tp0Ritm] < 6 || tp0[Tp0Ritm] == 7)) tp0[Tp0Ritm] = 15;
  const int code = tp0[Tp0Ritm];
  if (AnalysisMode < 3 && (code == 6 || code == 9 || code == 12 || code == 13)) {
    tc0[TcPQ] = 0;
    tc0[TcPDur] = 0;
  }
  if (tp0[Tp0Ritm] < 6 && MigState == 2 && PQmax1 - PQmin1 > 0.15f && PQmax1 > 0.3f && IrregularRR != 0) {
    tp0[Tp0Ritm] = 10;
    tc0[TcPQmin] = PQmin1;
    tc0[TcPQmax] = PQmax1;
  }
  const int final = tp0[Tp0Ritm];
  if (final == 2 || final == 12 || final == 13 || final == 14) tc0[TcChPS] = AtrialWaveRate;
  else if ((final == 5 || final == 6 || final == 8) && AtrialInterval > 0)
    tc0[TcChPS] = round(15000.0 / AtrialInterval);
  // The conduction ratio; a record without a heart rate has none.
  if (HeartRate > 0 && MaxHeartRate - MinHeartRate <= 0.1f * HeartRate && tc0[TcChPS] > 0) {
    const float ratio = tc0[TcChPS] / static_cast<float>(HeartRate);
    if (ratio > 1.85f && ratio < 2.15f) tp0[Tp0N_1] = 2;
    else if (ratio > 2.7f && ratio < 3.3f) tp0[Tp0N_1] = 3;
  }
  tc0[TcChSS] = InitialHeartRate;
  tc0[TcMiChSS] = MinHeartRate;
  tc0[TcMaChSS] = MaxHeartRate;
  TcHrConclusion() = HeartRate;
  TcHrConclusionMin() = MinHeartRate;
  TcHrConclusionMax() = MaxHeartRate;
}

void AnalyseFibrillation() {
  GradeIrregularity();
  ReviseRRStatistics();
  MarkRRJumps();
  if (dpq0 > 0) AnalyseMigrationEpisodes();
  // The reference P duration of the migration timing is the record's P
  // duration; the narrow P waves and the PQ may still correct it below.
  if (PDurationRef > 0) tpr.Tc[0][TcPDur] = PDurationRef;
  if (HeartRate > 90) RebaseTachycardia();
  CountRegularPLeads();
  FlutterFromPForm();
  FlutterFromWaves();
  VoteFibrillation();
  SetRecordPQ();
  if (!FindHiddenPWaves()) {
    ExamineLongPauses();
    CountSlowRhythmPauses();
    CheckAtrialConduction();
    FlutterFromPAmplitudes();
  }
  SetRhythmCodeAndRates();
}

} // namespace q12e
