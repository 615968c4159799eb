// The supraventricular episode of each lead group: the longest run of
// supraventricular premature beats (classes 1 and 5) of three beats or more,
// its rates (Tc[0..2][TcEpChSS]), its kind (EpisodeKind 3, 4 or 5) and the labels
// of its beats (2 episode beat, 5 aberrant).
#include <cstdlib>

#include "core/Glob.h"
#include "engine/rhythm/EctopicSupport.h"
#include "engine/rhythm/RhythmAnalysis.h"

namespace q12e {

namespace {

bool Supraventricular(int cls) { return cls == 1 || cls == 5; }

// The usable leads whose P search found a P wave carry more than half the P
// amplitude of the others.
bool CarriesP(int g, int c) {
  float withCode = 0, other = 0;
  for (int j = 1; j <= LeadsPerGroup; ++j) {
    const int L = GroupLead(g, j);
    if (LeadCycleReject[L][c] != 0) continue;
    const int code = WaveCodes[L][c][9];
    (code == 1 || code == 2 || code == 3 || code == 5 ? withCode : other) += WaveParams[L][c][TcP];
  }
  return withCode > other / 2;
}

void AnalyseGroup(int g) {
  int run = 0, start = 0, best = 0, bestStart = 0;
  auto close = [&] {
    if (run > best) {
      best = run;
      bestStart = start;
    }
    run = 0;
  };
  for (int c = 1; c <= Cikl[g]; ++c) {
    const int cls = CycleMark[g][c];
    if (Supraventricular(cls)) {
      if (run == 0) start = c;
      ++run;
    } else if (cls == 0) {
      close();
    }
  }
  close();
  if (best <= 2) return;
  const int s = bestStart, e = bestStart + best - 1;

  // Rates of the run from its usable intervals; the sum is held wide (a run
  // of up to 300 intervals).
  long long sum = 0;
  long count = 0, smallest = 1000, largest = 0;
  for (int c = s; c <= e - 1; ++c) {
    if (CycleMark[g][c] == 3 || CycleMark[g][c + 1] == 3) continue;
    const long rr = Rr(g, c + 1);
    if (rr <= 0) continue;
    sum += rr;
    ++count;
    if (rr < smallest) smallest = rr;
    if (rr > largest) largest = rr;
  }
  if (count <= 1) return;
  const long mean = round(static_cast<double>(sum) / count);
  tpr.Tc[0][TcEpChSS] = static_cast<float>(round(15000.0 / mean));
  TcEpisodeHrMin() = static_cast<float>(round(15000.0 / largest));
  TcEpisodeHrMax() = static_cast<float>(round(15000.0 / smallest));

  int aberrant = 0, withP = 0, deviating = 0;
  for (int c = s; c <= e; ++c) {
    aberrant += CycleMark[g][c] == 5;
    withP += CarriesP(g, c);
  }
  // Intervals that leave the factor 0.6 of the run's own mean interval.
  for (int c = s; c <= e - 1; ++c) {
    if (CycleMark[g][c] == 3 || CycleMark[g][c + 1] == 3) continue;
    const double rr = static_cast<double>(Rr(g, c + 1));
    if (rr <= 0) continue;
    if (mean < 0.6 * rr || rr < 0.6 * mean) ++deviating;
  }
  if (deviating < best / 2.0 || withP < best / 2.0) EpisodeKind[aberrant == 0 ? 3 : 5] = 1;
  else EpisodeKind[4] = 1;

  for (int c = s; c <= e; ++c) {
    const int cls = CycleMark[g][c];
    if (cls == 1 || (cls == 5 && EpisodeKind[5] != 0)) {
      CycleMark[g][c] = 2;
    } else if (IsVentricularPremature(cls)) {
      CompareWithReference(g, c, 0, ChangeSum[g][c], ChangeBig[g][c], ChangeSmall[g][c]);
      const int sumC = ChangeSum[g][c], big = ChangeBig[g][c], small = ChangeSmall[g][c];
      const bool narrow =
          CycleQRSSeconds[g][c] < 1.2f * MeanNormalQRS || (Rr(g, c + 1) < 1.2 * mean && Rr(g, c) > 0.8 * mean);
      if (FormUnchanged[g][c] == 1 || (big == 0 && small > 2) || (big < 2 && small > 2 && sumC < 7 && narrow))
        CycleMark[g][c] = 5;
    }
  }
}

} // namespace

void AnalyseSupraventricularEpisode() {
  for (int g = 1; g <= GroupCount; ++g) AnalyseGroup(g);
}

} // namespace q12e
