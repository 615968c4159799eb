/*
 * Judges whether polyline vertex k is the P onset and adjusts the delineation context to match. An
 * accepted vertex goes into point 1, and the isoline is then re-anchored at point 6, which may in
 * turn cancel the onset or move point 6. While point 1 is 0, the vertex can only become the
 * fallback candidate. A point 1 that was already set on entry takes the isoline path even if
 * vertex k is refused.
 */
#include "engine/waves/POnsetVertex.h"

#include <cmath>
#include <cstdlib>

#include "engine/state/Stage2State.h"
#include "engine/state/Stage3State.h"
#include "engine/waves/EndOfT.h"
#include "engine/waves/WavePointRoutines.h"

namespace q12e {

namespace {

// Whether vertex k is accepted as the P onset.
bool acceptVertex(int k) {
  const TDelinContext& ctx = DelinContext;
  const auto& P = ctx.Points;
  const auto& V = ApproxVertex;
  const auto ang = [](int j) { return std::labs(ApproxAngle[j]); };
  const long len = ApproxLength[k];
  long tolA = 5;
  const long tolB = 10;
  if (ctx.Bound1 > 0 && V[k] - ctx.Bound1 >= 15 && k < 30 &&
      ((V[k + 1] > 0 && ctx.Bound1 - V[k + 1] <= 10) || ctx.Bound1 - ctx.IsoLeft <= 10))
    tolA = 3;

  if (ApproxCount > k && V[k + 1] > 0) {
    const long next = V[k + 1];
    // Far from point 6 the angle limit is relaxed by 2 and the neighbour tests are dropped:
    // distances of 80 and 100 accept an angle of 7 (5 + 2) if the length exceeds 10.
    if (P[6] - V[k] >= 75 && P[6] - next >= 87) {
      tolA += 2;
      return ang(k) <= tolA && len > tolB;
    }
    if (ang(k) <= tolA && len > tolB &&
        (ang(k + 1) < tolA || P[6] - next > 62 || P[4] - next > 20 || P[3] - next > 20 || P[2] - next > 20))
      return true;
    if (ang(k) <= tolA && (std::labs(ApproxHeight[k]) <= 3 || (len == tolB && P[6] - next > 52)) &&
        std::labs(ApproxAngle[k] - ApproxAngle[k - 1]) > 13 &&
        (ang(k + 1) < 7 || (ang(k + 1) < 15 && (P[6] - next > 52 || P[4] - next > 20) && len >= tolB)))
      return true;
    // A steeper vertex still passes when it is clearly flatter than the one before: after an angle
    // of 16, up to 10 is allowed.
    return ang(k) <= ang(k - 1) / 1.6 && len > 12 && P[6] - V[k] >= 60 && ang(k) <= tolA + 5;
  }
  // With no further vertex to compare, distance from point 6 or the length of the vertex has to
  // support the choice.
  const bool far = P[6] - V[k] > 47 || P[6] - ctx.IsoLeft > 57;
  if (ang(k) <= tolA && (len > tolB || far)) return true;
  if (ang(k) <= tolA + 2 && len > 12 && far) return true;
  return ang(k) <= ang(k - 1) / 1.6 && len > 12 && far;
}

} // namespace

void CheckPOnsetVertex(int k, int lead) {
  TDelinContext& ctx = DelinContext;
  auto& P = ctx.Points;
  if (acceptVertex(k)) P[1] = ApproxVertex[k];

  if (P[1] == 0) {
    // Not the onset: perhaps the best fallback so far.
    const long jump = plat::chk16(std::labs(ApproxAngle[k] - ApproxAngle[k - 1]));
    const bool turns =
        std::labs(ApproxAngle[k - 1]) > std::labs(ApproxAngle[k]) && jump > 10 && P[4] - ApproxVertex[k] >= 10;
    // Vertex k is passed over when the next one turns at least as much: angles 28, 16 and 2 give
    // turns of 12 and 14.
    const bool flatterBeyond = ApproxCount > k && ApproxLength[k] <= 10 &&
                               std::labs(ApproxAngle[k + 1]) < std::labs(ApproxAngle[k]) &&
                               std::labs(ApproxAngle[k + 1] - ApproxAngle[k]) >= jump;
    if (turns && !flatterBeyond && POnsetCandidateTurn < jump) {
      POnsetCandidate = ApproxVertex[k];
      POnsetCandidateTurn = jump;
    }
    return;
  }

  // Re-base the isoline at the QRS onset.
  if (P[6] <= ctx.IsoLeft) return;
  const auto& S = SparseSignal[lead];
  const long y6 = S[P[6]];
  const long span = ctx.IsoRight - ctx.IsoLeft;
  // The old slope is kept and the line is shifted to pass through the signal at point 6; a zero
  // span gives a level line.
  const float slope =
      span != 0 ? static_cast<float>(ctx.IsoRightLevel - ctx.IsoLeftLevel) / static_cast<float>(span) : 0.0f;
  ctx.IsoAngle = -SlopeAngle(slope, 2);
  auto& H = ctx.Heights;
  for (int j = 1; j <= 6; ++j)
    H[j] = P[j] == 0 ? 0
                     : q12e::round(static_cast<double>(S[P[j]]) -
                                   (static_cast<double>(P[j] - P[6]) * slope + static_cast<double>(y6)));
  // The anchor moves only if the onset lies no further from the shifted line than ApproxHeight
  // says; the heights of points 1 to 6 are already rewritten by then.
  if (std::labs(H[1]) > std::labs(ApproxHeight[k])) return;
  ctx.IsoRight = P[6];
  ctx.IsoRightLevel = y6;
  ctx.IsoSlope = slope;

  if (P[2] == 0 && std::labs(H[4]) < H[1] + 2 && std::labs(H[3]) < H[1] + 2) {
    // No P wave stands out above the onset.
    if ((ctx.Bound1 > 0 && ctx.Bound1 - 10 > P[1]) || (std::labs(H[4]) + 2 < H[1] && std::labs(H[3]) + 2 < H[1])) {
      P[1] = 0;
      return;
    }
    if (std::labs(ApproxHeight[k]) < std::labs(H[1]) && std::labs(ctx.RefPoint - P[6]) > 1) {
      const long r = NearestValidPoint(lead, ctx.RefPoint);
      if (r > P[4] && (P[9] > ctx.RefPoint || P[11] > ctx.RefPoint)) {
        P[6] = static_cast<std::int32_t>(r);
        // Point 6 has moved, so its neighbours are cleared or shifted to keep their order around
        // it; point 11 takes the place of a point 9 left behind.
        if (P[5] >= P[6]) P[5] = 0;
        if (P[7] <= P[6]) P[7] = 0;
        if (P[8] < P[6]) P[8] = P[6];
        if (P[9] < P[6]) {
          P[9] = P[11];
          P[10] = 0;
          P[11] = 0;
          ctx.Codes[3] = 0;
        }
      }
    }
    return;
  }
  if (ApproxLength[k - 1] > 44) PBaselineOk = 0;
}

} // namespace q12e
