// Aberrant beats: a beat taken for a ventricular premature beat (class 4, or
// a premature class 10) is a supraventricular beat with an aberrant QRS
// (class 5) when a premature P wave deforms the T before it in enough leads,
// or when several leads show a P wave with a plausible PQ in front of it. In
// mode 0 aberrant beats that match the group's first ventricular beat become
// class 4 again.
#include <cmath>

#include "engine/rhythm/CycleComparison.h"
#include "engine/rhythm/EctopicSupport.h"
#include "engine/state/BeatState.h"

namespace q12e {

namespace {

// The T of the cycle before c is deformed in enough leads of the group.
bool DeformedPrecedingT(int g, int c, float minSum) {
  const int p = c - 1;
  int count = 0;
  float dev = 0;
  for (int j = 1; j <= LeadsPerGroup; ++j) {
    const int L = GroupLead(g, j);
    if (QrsDriftMark[L][p] != 0) continue;
    const auto& w = WaveParams[L][p];
    const auto& tc = tpr.Tc[L];
    const float up = w[TcTPlus] - tc[TcTPlus], down = tc[TcTMinus] - w[TcTMinus], span = tc[TcTMinus] + tc[TcTPlus];
    const float both = up + down;
    const bool deformed =
        up > 2 || (up > 0.5f && both > 1.2f && both > span / 2) || (up > 0.7f && down < 0.4f && up > 0.8f * span) ||
        (up > 0.7f && both > 2 * span) ||
        (up > 0.7f && ((w[TcOsT] > 2 * tc[TcOsT] && w[TcOsT] > 90) || CycleSecondPPoint1[L][p] >= 1)) || down < -2 ||
        (down < -1.1f && both < -span / 2);
    if (deformed) {
      ++count;
      dev += std::fabs(both);
    }
  }
  return (count > 1 && dev > 2.3f) || ((LeadsPerGroup < 5 || minSum < RowFactors[1]) && count > 0 && dev > 1.8f);
}

bool EligibleForP(int L) { return L < 8 || L == 12 || LeadsPerGroup < 6; }

// A P wave with a plausible PQ in front of the cycle, in several leads of
// the group.
bool ConductedP(int g, int c) {
  if (GroupPoint1[g][c - 1] > 0 && GroupPoint1[g][c] > 0 &&
      GroupPoint1[g][c] - GroupPoint1[g][c - 1] >= 1.05f * GlobalMeanRR)
    return false;
  const std::int32_t end = GroupPoint20[g][c - 1] >= 1 ? GroupPoint20[g][c - 1] : GroupPoint18[g][c - 1];
  if (CycleRefPoint[g][c] - end <= 19) return false;
  float best = 0, bestPQ = 0;
  for (int j = 1; j <= LeadsPerGroup; ++j) {
    const int L = GroupLead(g, j);
    if (!EligibleForP(L)) continue;
    const std::int32_t onset = QrsOnset[L][c];
    if (CycleMark[g][c - 1] != 3 && end > 0 && onset > 0 && onset < end + 25) continue;
    const auto& w = WaveParams[L][c];
    if (!(w[TcP] > 0.4f && w[TcPQ] > 0.08f)) continue;
    if (w[TcPDur] > 0.12f && !(w[TcOsP] > 0)) continue;
    float score = 0;
    for (int k = 1; k <= LeadsPerGroup; ++k) {
      const int L2 = GroupLead(g, k);
      if (!EligibleForP(L2) || (L2 == L && LeadsPerGroup != 1)) continue;
      const auto& w2 = WaveParams[L2][c];
      if (!(w2[TcP] > 0.4f && w2[TcPQ] > 0.08f) || (w2[TcPDur] > 0.1f && !(w2[TcOsP] > 0))) continue;
      if (std::fabs(w2[TcPQ] - w[TcPQ]) <= 0.04f) score += w[TcP] * w2[TcP];
    }
    if (score > best) {
      best = score;
      bestPQ = w[TcPQ];
    }
  }
  return best > 0.4f + 0.2f * RowLimits[1] && bestPQ < 0.28f;
}

} // namespace

void DetectAberrantBeats(int mode) {
  AberrantLevel = 0;
  AberrantRecheck = 0;
  for (int g = 1; g <= GroupCount; ++g) {
    if (Cikl[g] <= 1) continue;
    for (int c = 2; c <= Cikl[g]; ++c) {
      const int cls = CycleMark[g][c];
      if (!(cls == 4 || (cls == 10 && Rr(g, c) < 0.85f * Rr(g, c + 1)))) continue;
      float minSum = 10000;
      for (int r = 2; r <= Cikl[g]; ++r) {
        if (CycleMark[g][r] != 5) continue;
        I16 sum, big, small;
        CompareWithCycle(g, c, r, sum, big, small);
        if (big <= RowLimits[4] && sum < minSum) minSum = sum;
      }
      if (X6[g][c] > 0 && X6[g][c] - CycleTEnd[g][c - 1] < 26 && Rr(g, c) < 0.9f * GlobalMeanRR &&
          CycleMark[g][c - 1] <= 1 && DeformedPrecedingT(g, c, minSum)) {
        CycleMark[g][c] = 5;
        AberrantLevel = 2;
        tpr.Tp0[Tp0Aran] = 3;
        continue;
      }
      if (Rr(g, c) >= QtNormLimit + 20 && ConductedP(g, c)) {
        CycleMark[g][c] = 5;
        AberrantLevel = 2;
      }
    }
    if (mode != 0 || AberrantLevel == 0) continue;
    int first = 0;
    for (int c = 1; c <= Cikl[g] - 1 && first == 0; ++c)
      if (CycleMark[g][c] == 4 && Rr(g, c) > 80) first = c;
    if (first == 0) continue;
    SetReferenceT(g, first);
    for (int c = 2; c <= Cikl[g]; ++c) {
      if (CycleMark[g][c] != 5) continue;
      I16 sum, big, small;
      CompareWithReference(g, c, first, sum, big, small);
      if (big < RowLimits[4] || sum < RowFactors[1]) {
        CycleMark[g][c] = 4;
        AberrantRecheck = 1;
      }
    }
  }
}

} // namespace q12e
