// The choice of similar cycles: per lead group the two cycles whose P waves
// are most alike across the group's leads; from them every lead's averaged
// complex is rebuilt (a baseline-corrected mean of the 200-sample window of
// the averaged complex) and the lead's mean P+ and P- (Ap1_har, Ap2_har).
#include <algorithm>
#include <cmath>

#include "core/Glob.h"
#include "engine/rhythm/EctopicSupport.h"
#include "engine/rhythm/RhythmAnalysis.h"
#include "engine/state/BeatState.h"
#include "engine/state/SignalState.h"

namespace q12e {

namespace {

float Param(int L, int c, int k) { return WaveParams[L][c][k]; }

// V2..V5 of a group of six or more leads count only where the interval
// before the cycle leaves room for its PQ after the previous QT.
bool ChestRule(int g, int L, int s) {
  if (!(L >= 8 && L <= 11 && LeadsPerGroup >= 6)) return true;
  return s > 1 && CycleRR(g, s) - QtNormLimit - 60 > 250 * Dpq[g][s];
}

// The lead's baseline between the two QRS onsets before cycle s is too steep.
bool SteepBaseline(int g, int L, int s) {
  if (!(s > 1 && X6[g][s - 1] > 0 && X6[g][s - 1] < X6[g][s])) return false;
  const double slope = static_cast<double>(AnSignal[L][X6[g][s]] - AnSignal[L][X6[g][s - 1]]) /
                       static_cast<double>(X6[g][s] - X6[g][s - 1]);
  return std::fabs(slope) > 0.35;
}

double PairScore(int g, int o, int u, double& d, double& e) {
  d = 0;
  e = 0;
  for (int j = 1; j <= LeadsPerGroup; ++j) {
    const int L = GroupLead(g, j);
    if (L == 4 || LeadCycleReject[L][o] != 0 || LeadCycleReject[L][u] != 0) continue;
    double dl = std::fabs(Param(L, o, TcPPlus) - Param(L, u, TcPPlus)) +
                std::fabs(Param(L, o, TcPMinus) - Param(L, u, TcPMinus));
    double el =
        std::min(Param(L, o, TcPPlus), Param(L, u, TcPPlus)) + std::min(Param(L, o, TcPMinus), Param(L, u, TcPMinus));
    const double pqO = Param(L, o, TcPQ), pqU = Param(L, u, TcPQ);
    if (pqO > 0 && pqU > 0) {
      const double q = std::fabs(pqO - pqU) + std::fabs(pqO - Dpq[g][o]) + std::fabs(pqU - Dpq[g][u]);
      dl += 10 * q;
      el *= 1 - 2 * std::min(q, 0.45);
    } else {
      el *= 0.1;
      dl *= 2;
    }
    d += dl;
    e += el;
  }
  double q = 0;
  for (int s : {o, u}) {
    for (int j = 1; j <= LeadsPerGroup; ++j) {
      const int L = GroupLead(g, j);
      const double noiseL = BaselineSwing[L] / 20.0;
      if (!ChestRule(g, L, s) || L == 4 || LeadCycleReject[L][s] != 0) continue;
      if (!(Param(L, s, TcP) > noiseL + 0.3 && Param(L, s, TcPQ) > 0.05f && Param(L, s, TcPDur) > 0.04f)) continue;
      if (SteepBaseline(g, L, s)) continue;
      for (int k = 1; k <= LeadsPerGroup; ++k) {
        const int M = GroupLead(g, k);
        const double noiseM = BaselineSwing[M] / 20.0;
        if (!ChestRule(g, M, s) || LeadCycleReject[M][s] != 0) continue;
        if (!(Param(M, s, TcPQ) > 0.05f && Param(M, s, TcP) > 0.3f && Param(M, s, TcP) > noiseM &&
              Param(M, s, TcPDur) > 0.04f))
          continue;
        if (SteepBaseline(g, M, s)) continue;
        const double delta = std::fabs(Param(L, s, TcPQ) - Param(M, s, TcPQ));
        if (delta <= 0.04)
          q += (1 - 10 * delta) * (2 * Param(L, s, TcPPlus) + Param(L, s, TcPMinus) - noiseL) *
               (2 * Param(M, s, TcPPlus) + Param(M, s, TcPMinus) - noiseM);
      }
    }
  }
  q /= LeadsPerGroup;
  return e - d + 0.5 * q;
}

void ChoosePair(int g, int& first, int& second) {
  first = 0;
  second = 0;
  if (CharCycleCount[g] < 3 * RecordUnits) return;
  double best = -1000;
  for (int o = 1; o <= Cikl[g] - 1; ++o) {
    if (!(CharCycle[g][o] > 0 && std::fabs(Dpq[g][o] - dpq0) <= 0.02f)) continue;
    for (int u = o + 1; u <= Cikl[g]; ++u) {
      if (!(CharCycle[g][u] > 0 && std::fabs(Dpq[g][u] - dpq0) <= 0.07f && std::fabs(Dpq[g][u] - Dpq[g][o]) <= 0.07f))
        continue;
      double d, e;
      const double score = PairScore(g, o, u, d, e);
      if (score > best && e > 1.5 * d) {
        first = o;
        second = u;
        best = score;
      }
    }
  }
}

// The averaged complex of lead L from the chosen cycles; its mean P+ and P-.
void Average(int g, int L, int first, int second) {
  AvgPWaveCount[L] = 0;
  long long sum[201] = {};
  double plus = 0, minus = 0;
  int n = 0;
  const int window = PreRefWindow;
  if (first > 0 && second > 0) {
    for (int s : {first, second}) {
      if (LeadCycleReject[L][s] == 0) {
        ++n;
        plus += Param(L, s, TcPPlus);
        minus += Param(L, s, TcPMinus);
      }
      // The segment of the cycle: the window before the group's alignment
      // point (none in a group without a dominant form).
      const int lead = DominantLead[g], point = DominantForm[g];
      if (lead < 1 || lead > MaxLeads || point < 1 || point > 20) continue;
      const long t = WavePoints[lead][s][point] - DominantPointOffset;
      const long v = t - window;
      if (!(v >= 1 && v + 200 <= SampleCount)) continue;
      const double m = window > 0 ? static_cast<double>(AnSignal[L][v] - AnSignal[L][t]) / window : 0.0;
      AvgPWaveCount[L] += 1;
      for (int k = 1; k <= 200; ++k) {
        sum[k] += AnSignal[L][v + k];
        if (k < window) sum[k] -= round((window - k) * m);
      }
    }
  }
  if (n > 0) {
    Ap1_har[L] = static_cast<float>(plus / n);
    Ap2_har[L] = static_cast<float>(minus / n);
  }
  const int count = AvgPWaveCount[L];
  for (int k = 1; k <= 200; ++k) AveragedComplex[L][k] = count > 1 ? round(static_cast<double>(sum[k]) / count) : 0;
  if (count <= 1) LeadCycleReject[L][0] = 1;
}

} // namespace

void ChooseSimilarCycles() {
  for (int g = 1; g <= GroupCount; ++g) {
    int first, second;
    ChoosePair(g, first, second);
    for (int j = 1; j <= LeadsPerGroup; ++j) Average(g, GroupLead(g, j), first, second);
  }
}

} // namespace q12e
