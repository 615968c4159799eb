// The P-wave timing of the pacemaker-migration analysis: the reference P
// duration of the record (PDurationRef), the P reference position of every
// cycle (PPosition), the P-P intervals (PPInterval), the typical one
// (PPMean) and the shortest repeated one (PPMin).
#include <cstdlib>

#include "core/Glob.h"
#include "engine/rhythm/EctopicSupport.h"
#include "engine/rhythm/RhythmAnalysis.h"
#include "engine/state/BeatState.h"

namespace q12e {

namespace {

// In groups of fewer than six leads these leads do take part.
bool ChestLead(int L) { return L >= 8 && L <= 11 && LeadsPerGroup >= 6; }

// Walks through the leads, comparing each with the current choice only, so lead order can matter.
// If no lead is eligible, a weighted mean over weaker P waves takes over, and without those the
// result stays 0.
void ReferencePDuration() {
  PDurationRef = 0;
  int chosen = 0;
  float amplitude = 0;
  for (int g = 1; g <= GroupCount; ++g)
    for (int j = 1; j <= LeadsPerGroup; ++j) {
      const int L = GroupLead(g, j);
      if (ChestLead(L)) continue;
      const auto& tc = tpr.Tc[L];
      const bool eligible = SimilarCycleCount[L] > 0.3f * CharCycleCount[g] &&
                            (Ap1[L] >= 0.8f || Ap2[L] >= 0.8f || tc[TcPPlus] >= 0.8f || tc[TcPMinus] >= 0.8f);
      if (!eligible) continue;
      // A new lead may not have more baseline swing than the current one. Against amplitude 1.3, a
      // lead of 1.1 with a longer P wins, because 1.1 > 1.3 / 1.3; without a longer P it would
      // need more than 1.69.
      if (chosen == 0 || (BaselineSwing[L] <= BaselineSwing[chosen] &&
                          ((tc[TcPDur] > PDurationRef && tc[TcP] > amplitude / 1.3f) || tc[TcP] > amplitude * 1.3f))) {
        chosen = L;
        PDurationRef = tc[TcPDur];
        amplitude = tc[TcP];
      }
    }
  if (chosen != 0) return;
  double s = 0, w = 0;
  for (int g = 1; g <= GroupCount; ++g)
    for (int j = 1; j <= LeadsPerGroup; ++j) {
      const int L = GroupLead(g, j);
      if (ChestLead(L)) continue;
      const auto& tc = tpr.Tc[L];
      // The amplitude limit is halved here, but more similar cycles and a duration between 0.05
      // and 0.17 s are required in return.
      if (SimilarCycleCount[L] > 0.3f * CharCycleCount[g] && SimilarCycleCount[L] >= 2 * RecordUnits &&
          (Ap1[L] >= 0.4f || Ap2[L] >= 0.4f) && tc[TcPDur] > 0.05f && tc[TcPDur] < 0.17f) {
        const double weight = SimilarCycleCount[L] * static_cast<double>(tc[TcP]);
        s += weight;
        w += weight * tc[TcPDur];
      }
    }
  if (s > 0) PDurationRef = static_cast<float>(w / s);
}

} // namespace

void AnalyseMigration() {
  ReferencePDuration();
  for (int g = 1; g <= GroupCount; ++g)
    for (int c = 1; c <= Cikl[g]; ++c) {
      // Dpq is in seconds and positions are in samples: X6 500 with Dpq 0.16 gives 500 - 40 + 10 =
      // 470. A cycle with neither source keeps the PPosition it had.
      if (wes[g][c] > 6 * RowFactors[2] && X6[g][c] > 0) PPosition[g][c] = X6[g][c] - round(250 * Dpq[g][c]) + 10;
      else if (GroupPoint1[g][c] > 0) PPosition[g][c] = GroupPoint1[g][c] + 10;
    }
  for (int g = 1; g <= GroupCount; ++g)
    for (int c = 1; c <= Cikl[g] - 1; ++c)
      if (PPosition[g][c] > 0 && PPosition[g][c + 1] > 0) PPInterval[g][c] = PPosition[g][c + 1] - PPosition[g][c];

  // The typical interval: the least summed distance to all the others.
  long long bestSum = 0;
  PPMean = 0;
  for (int g = 1; g <= GroupCount; ++g)
    for (int c = 1; c <= Cikl[g]; ++c) {
      const long x = PPInterval[g][c];
      if (x <= 0) continue;
      long long t = 0;
      for (int h = 1; h <= GroupCount; ++h)
        for (int k = 1; k <= Cikl[h]; ++k)
          if (PPInterval[h][k] > 0) t += std::labs(PPInterval[h][k] - x);
      // Intervals 200, 210 and 400 have sums 210, 200 and 390, so 210 is chosen and the outlier
      // hardly matters. The first of equal sums wins.
      if (PPMean == 0 || t < bestSum) {
        PPMean = x;
        bestSum = t;
      }
    }

  // The shortest interval that another ordinary interval repeats.
  PPMin = PPMean;
  for (int g = 1; g <= GroupCount; ++g)
    for (int c = 1; c <= Cikl[g]; ++c) {
      const long x = PPInterval[g][c];
      if (CycleMark[g][c] != 0 || x <= 0 || x >= PPMin) continue;
      // Starts above the limit of 50 samples (0.2 s), so the first partner within it is accepted
      // and later ones must be closer.
      long closest = 1000;
      for (int h = 1; h <= GroupCount; ++h)
        for (int k = 1; k <= Cikl[h]; ++k) {
          if ((h == g && k == c) || CycleMark[h][k] != 0 || PPInterval[h][k] <= 0) continue;
          const long d = std::labs(PPInterval[h][k] - x);
          if (d < 50 && d < closest) {
            // The pair is averaged: 180 and 190 give 185. If no interval finds a partner, PPMin
            // remains PPMean.
            PPMin = round((PPInterval[h][k] + x) / 2.0);
            closest = d;
          }
        }
    }
}

} // namespace q12e
