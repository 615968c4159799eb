/*
 * Works out the record's PQ interval and the conduction flags from per-cycle P-wave positions, PQ
 * values and RR intervals. The steps share the globals dpq0, AtrialInterval, PauseCounter and
 * RhythmFlags, so their order matters: FindHiddenPWaves may replace dpq0 and clear flags that the
 * pause steps then read. Positions and RR intervals are in samples, 250 per second, while dpq0 and
 * the Tc columns are in seconds. Single beats pass through ClassifyPause.
 */
#include "engine/rhythm/AtrioventricularConduction.h"

#include <cmath>

#include "core/Glob.h"
#include "engine/rhythm/EctopicSupport.h"
#include "engine/rhythm/PauseClassification.h"

namespace q12e {

namespace {

bool LateLabel(int g, int c) { return RhythmCode[g][c] == 6 || RhythmCode[g][c] == 8; }
float W(int g, int c) { return wes[g][c]; }

void Pause(int g, int c) { ClassifyPause(g, c, false, PauseCounter); }

} // namespace

void SetRecordPQ() {
  auto& tc0 = tpr.Tc[0];
  // The 0.001 makes an exact half round down: 0.165 becomes 0.164, then 16.4, and is stored as
  // 0.16.
  if (tc0[TcPQ] == 0) tc0[TcPQ] = static_cast<float>(round((dpq0 - 0.001) * 100) / 100.0);
  // The mean duration of the narrow P waves (when the wide ones start
  // markedly closer to the preceding T); their sum is no duration.
  if (NarrowPDur > 0) tc0[TcPDur] = NarrowPDur;
  if (tc0[TcPDur] > tc0[TcPQ] && tc0[TcPQ] > 0) tc0[TcPDur] = tc0[TcPQ];
  // This follows the cap on the P duration, so the P is limited by the rounded PQ and not by the
  // raised one; 0.11 ends as 0.112.
  if (tc0[TcPQ] > 0 && tc0[TcPQ] <= 0.11f) tc0[TcPQ] += 0.002f;
}

// False is returned both when no group had enough late P waves and when a PQ was accepted, so
// callers must read dpq0 to tell these apart. A later group that qualifies overwrites the result
// of an earlier one.
bool FindHiddenPWaves() {
  if (!(wespq < 0.4f && Amerc == 0 && RhythmFlags[9] == 0)) return false;
  for (int g = 1; g <= GroupCount; ++g) {
    if (Cikl[g] < 2) continue;
    long long sum = 0;
    long n = 0;
    for (int c = 2; c <= Cikl[g]; ++c) {
      // The cycle's own late P takes precedence; the second P of the preceding cycle serves only
      // when it lies more than 80 samples (0.32 s) before the reference point.
      if (LateP[g][c] > 0) {
        ++n;
        sum += CycleRefPoint[g][c] - LateP[g][c];
      } else if (GroupSecondP[g][c - 1] > 0 && CycleRefPoint[g][c] - GroupSecondP[g][c - 1] > 80) {
        ++n;
        sum += CycleRefPoint[g][c] - GroupSecondP[g][c - 1];
      }
    }
    // The late P waves must be frequent for the record length and occur in more than a fifth of
    // the cycles: with 30 cycles at least 7 are needed.
    if (!(n > 2 * RecordUnits && n > Cikl[g] / 5.0)) continue;
    AtrialInterval = round(static_cast<double>(sum) / n) + 10;
    dpq0 = AtrialInterval / 250.0f;
    const float normal = GlobalMeanRR;
    // Rejects a PQ that would put the P wave within 0.25 s of the preceding beat. With a mean RR
    // of 190 samples (0.76 s) and an interval of 140 (0.56 s), 140 exceeds 95 and the remainder is
    // 0.20 s, so dpq0 becomes 0.
    if (dpq0 * 250 > normal / 2 && dpq0 > 0.5f && normal / 250 - dpq0 < 0.25f) dpq0 = 0;
    tpr.Tc[0][TcPQ] = static_cast<float>(round(dpq0 * 100.0) / 100.0);
    if (dpq0 == 0) {
      for (int k = 0; k <= 11; ++k) RhythmFlags[k] = 0;
      return true;
    }
  }
  return false;
}

void ExamineLongPauses() {
  const double fib = FibrillationScore, non = NormalPScore;
  const bool runs = RhythmFlags[12] == 0 && RhythmFlags[13] == 0 &&
                    ((fib <= 0.9 * non && FibrillationVotes <= NormalPVotes) || WaveCycleCount < NormalPVotes / 3.0 ||
                     RhythmFlags[9] == 0);
  if (runs) {
    for (int g = 1; g <= GroupCount; ++g) {
      if (Cikl[g] < 2) continue;
      for (int c = 2; c <= Cikl[g]; ++c) {
        if (!LateLabel(g, c)) continue;
        const double rr = Rr(g, c), ref = MeanRR[g];
        // Patients over 15 need 1.4 times the group's mean RR, others 1.7 times: with a mean of
        // 200 samples, 290 is long for the former but not for the latter, who need more than 340.
        if ((PatientAge > 15 && rr > 1.4 * ref) || rr > 1.7 * ref) {
          Pause(g, c);
          if (CycleMark[g][c] == 0 && !(Dpq[g][c] > dpq0 + 0.2f && W(g, c) > 4 * RowFactors[2]) &&
              MigClass[g][c] > RowLimits[2])
            tpr.Tp0[Tp0VyskN] = rr > 1.7 * ref ? 4 : 2;
        }
        if (PatientAge > 15 && rr > 1.1 * ref && RhythmFlags[4] == 0 && Dpq[g][c] > dpq0 + 0.2f &&
            W(g, c) > 6 * RowFactors[2]) {
          RhythmFlags[5] = 1;
          if (rr > 350) Pause(g, c);
        }
      }
    }
    if (RhythmFlags[6] != 0 || RhythmFlags[10] != 0 || (RhythmFlags[8] != 0 && fib < 1.1 * non)) RhythmFlags[9] = 0;
  }
  // Stands outside the gate above, so it also applies when the pauses were not examined.
  if (SupraventricularLevel != 0) RhythmFlags[1] = 1;
}

void CountSlowRhythmPauses() {
  // Ends as the highest flag index that is set, or 0 when none is.
  int code = 0;
  for (int k = 0; k <= 15; ++k)
    if (RhythmFlags[k] != 0) code = k;
  if (!(HeartRate < 50 && (code < 5 || (Ar_ == 0 && MigState != 0)))) return;
  // Counting starts again, so that pauses from the earlier steps do not enter the threshold below.
  PauseCounter = 0;
  for (int g = 1; g <= GroupCount; ++g)
    for (int c = 2; c <= Cikl[g]; ++c) ClassifyPause(g, c, true, PauseCounter);
  if (!((PauseCounter > 2 * RecordUnits || dpq0 > 0.5f) && dpq0 * 250 < 0.65f * GlobalMeanRR)) return;
  if (IrregularRR == 0) {
    (MigState > 1 ? RhythmFlags[6] : RhythmFlags[8]) = 1;
    return;
  }
  switch (MigState) {
    case 0:
    case 1:
      if (dpq0 != 0) RhythmFlags[8] = 1;
      else RhythmFlags[6] = 2;
      break;
    case 2: RhythmFlags[10] = 1; break;
    case 3: RhythmFlags[6] = 2; break;
    default: break;
  }
}

// AtrialInterval is set in every case, even when one of the later tests ends the function. Those
// tests ask first for a steady P rhythm, then for a varying PQ, before pauses are classified.
void CheckAtrialConduction() {
  const float limit = RowFactors[2];
  long long sum = 0;
  long n = 0;
  for (int g = 1; g <= GroupCount; ++g) {
    if (Cikl[g] < 2) continue;
    for (int c = 2; c <= Cikl[g]; ++c) {
      if (!(W(g, c) > 7 * limit)) continue;
      if (LateP[g][c] > 0 && PPosition[g][c] - LateP[g][c] > 80) {
        ++n;
        sum += PPosition[g][c] - LateP[g][c];
      } else if (GroupSecondP[g][c - 1] > 0 && PPosition[g][c] - GroupSecondP[g][c - 1] > 80) {
        ++n;
        sum += PPosition[g][c] - GroupSecondP[g][c - 1];
      }
    }
  }
  AtrialInterval = n > 0 ? round(static_cast<double>(sum) / n) : static_cast<std::int32_t>(PPMin);

  const double a = AtrialInterval;
  long pairs = 0, fit = 0;
  for (int g = 1; g <= GroupCount; ++g) {
    if (Cikl[g] < 2) continue;
    for (int c = 1; c <= Cikl[g] - 1; ++c) {
      if (!(W(g, c) > 3 * limit && W(g, c + 1) > 3 * limit)) continue;
      ++pairs;
      const double pp = PPInterval[g][c];
      // A PP interval may span one, two or three atrial intervals, each within 10 percent. For 200
      // samples the ranges are 180 to 220, 360 to 440 and 540 to 660, so 300 does not fit.
      if ((pp > 0.9 * a && pp < 1.1 * a) || (pp > 1.8 * a && pp < 2.2 * a) || (pp > 2.7 * a && pp < 3.3 * a)) ++fit;
    }
  }
  // Without usable pairs the comparison is 0 >= 0 and holds, which leaves the decision to
  // MigState.
  if (!(MigState != 0 && fit >= 0.6 * pairs)) return;
  long nearCount = 0, mid = 0, far = 0;
  for (int g = 1; g <= GroupCount; ++g)
    for (int c = 2; c <= Cikl[g]; ++c) {
      if (!(W(g, c) > 3 * limit)) continue;
      const float d = std::fabs(Dpq[g][c] - dpq0);
      if (d <= 0.07f) ++nearCount;
      else if (d <= 0.12f) ++mid;
      else ++far;
    }
  // The PQ counts as varying unless the beats near dpq0 clearly prevail: 6 near against 4 others
  // passes, 7 against 3 does not.
  if (!(nearCount <= 1.5 * (mid + far))) return;
  for (int g = 1; g <= GroupCount; ++g)
    for (int c = 2; c <= Cikl[g]; ++c) {
      if (!LateLabel(g, c) || !(Rr(g, c) > 1.1 * MeanRR[g] || Rr(g, c) > 350)) continue;
      Pause(g, c);
      if (RhythmFlags[4] == 0 && Dpq[g][c] > dpq0 + 0.2f && W(g, c) > 7 * limit) RhythmFlags[5] = 1;
    }
  if (Ar_ == 1) RhythmFlags[2] = 1;
}

} // namespace q12e
