// Small helpers of the P-wave and PQ analysis: the credible P amplitude of a
// lead cycle, the chest-lead rule and the pairs of extremes.
#pragma once

#include <optional>

#include "engine/state/BeatState.h"
#include "engine/state/LayoutState.h"
#include "engine/state/Stage1State.h"
#include "engine/state/Stage2State.h"
#include "engine/state/Stage3State.h"

namespace q12e {

// The P amplitude of lead L in cycle c above a twentieth of the lead's noise
// level, lowered by 0.3 mm (P-search code 2) or 0.7 mm (code 3); none unless
// the cycle's PQ exceeds 0.05 s and its P 0.2 mm and that noise share.
inline std::optional<float> CredibleP(int L, int c) {
  const auto& p = WaveParams[L][c];
  const float noise = static_cast<float>(BaselineSwing[L]) / 20;
  if (!(p[TcPQ] > 0.05f && p[TcP] > 0.2f && p[TcP] > noise)) return std::nullopt;
  float e = p[TcP] - noise;
  const int code = WaveCodes[L][c][9];
  if (code == 2) e -= 0.3f;
  if (code == 3) e -= 0.7f;
  return e;
}

// In groups of six or more leads V2..V5 count only where the interval before
// the cycle leaves room for a P wave after the previous T (RR - QT - 240 ms
// longer than the lead's PQ).
inline bool ChestLeadCounts(int g, int L, int c) {
  if (LeadsPerGroup < 6 || L < 8 || L > 11) return true;
  return c > 1 && CycleRR(g, c) - QtNormLimit - 60 > 250 * WaveParams[L][c][TcPQ];
}

// The largest and second largest of a series of values.
struct MaxPair {
  float& max;
  float& max2;
  void Add(float x) {
    if (x > max) {
      max2 = max;
      max = x;
    } else if (x > max2) {
      max2 = x;
    }
  }
};

// The smallest and second smallest (0 = not yet set).
struct MinPair {
  float& min;
  float& min2;
  void Add(float x) {
    if (min == 0 || x < min) {
      min2 = min;
      min = x;
    } else if (min2 == 0 || x < min2) {
      min2 = x;
    }
  }
};

} // namespace q12e
