#include "engine/waves/PWaveFlags.h"

#include <cstdlib>

#include "engine/state/LayoutState.h"
#include "engine/state/SignalState.h"
#include "engine/state/Stage1State.h"
#include "engine/state/Stage3State.h"
#include "engine/waves/DelineationSupport.h"

namespace q12e {

namespace {

struct Votes {
  int present = 0, strong = 0, other = 0;
};

// The vote of lead l in cycle c of group g.
void LeadVote(int l, int c, Votes& v) {
  const auto& wp = WavePoints[l][c];
  const std::int32_t p1 = wp[1], p3 = wp[3], p4 = wp[4], p5 = wp[5], p6 = wp[6];
  const std::int32_t t = WavePoints[l][c - 1][20];
  if (LeadCycleReject[l][c] != 0 || t <= 0 || p1 <= 0) return;
  const auto& A = AnSignal[l];
  const I16 amp = p5 < 1 ? A[p1] - A[p6] : A[p1] - A[p5];
  const I16 len = p5 < 1 ? p6 - p1 : p5 - p1;
  const float pHeight = WaveParams[l][c][TcP];
  const float density = len < 1 ? 0.0f : 10 * pHeight / static_cast<float>(len);
  const int absAmp = std::abs(static_cast<int>(amp));
  // Leads after a flat T and leads without a P of some size do not vote.
  if (WaveParams[l][c - 1][TcTPlus] <= 1.4 && WaveParams[l][c - 1][TcTMinus] <= 1.4) return;
  if (pHeight < 0.5 && absAmp < 5) return;
  // A previous T that ends more than 10 samples before the P onset: only a
  // P of some size within 20 samples of it is looked at.
  if (t < p1 - 10 && !(t >= p1 - 20 && absAmp > 4)) {
    ++v.other;
    return;
  }
  if (len > 40 && p4 - p1 > 20 && p3 - p1 > 20) {
    ++v.other;
  } else if (density > 0.2) {
    ++v.present;
    if ((absAmp >= 4 && p5 >= 1) || (absAmp >= 7 && p5 < 1)) ++v.strong;
  } else {
    ++v.other;
  }
}

} // namespace

void SetPWaveFlags() {
  for (int g = 1; g <= GroupCount; ++g)
    for (int c = 2; c <= Cikl[g]; ++c) {
      if (CycleMark[g][c] != 0 || CycleRefPoint[g][c] <= 0) continue;
      Votes v;
      for (int k = 1; k <= LeadsPerGroup; ++k) LeadVote(GroupLead(g, k), c, v);
      if (v.present > RowLimits[6] || (v.present > RowLimits[2] && v.other <= 0.5 * v.present)) {
        GroupPFlag1[g][c] = 1;
        if (v.strong > 0.5 * v.present) GroupPFlag2[g][c] = 1;
      }
    }
}

} // namespace q12e
