#include "engine/waves/CycleLoop.h"

#include <cstdlib>

#include "engine/state/BeatState.h"
#include "engine/state/LayoutState.h"
#include "engine/state/Stage1State.h"
#include "engine/state/Stage2State.h"
#include "engine/state/Stage3State.h"
#include "engine/waves/DelineationSupport.h"
#include "engine/waves/LeadCycleDelineation.h"
#include "engine/waves/PointLeadSelection.h"

namespace q12e {

namespace {

// The context's search bound of wave point k (1, 5, 13, 15, 18, 20).
std::int32_t& BoundOf(int k) {
  auto& ctx = DelinContext;
  switch (k) {
    case 1: return ctx.Bound1;
    case 5: return ctx.Bound5;
    case 13: return ctx.Bound13;
    case 15: return ctx.Bound15;
    case 18: return ctx.Bound18;
    case 20: return ctx.Bound20;
    default: plat::throwRangeError(k, 1, 20);
  }
}

constexpr int kBoundPoints[] = {1, 5, 13, 15, 18, 20};

class GroupCycle {
public:
  GroupCycle(int g, int c, int pass) : g_(g), c_(c), pass_(pass) {}

  void Run() {
    if (CycleMark[g_][c_] == 3) return;
    if ((c_ > 1 && CycleTEnd[g_][c_ - 1] == 0) || (pass_ == 1 && X6[g_][c_] == 0)) return Drop();
    auto& ctx = DelinContext;
    ctx.RefPoint = pass_ == 1 ? X6[g_][c_] : CycleRefPoint[g_][c_];
    // Bound5 keeps the last value of the previous cycle for the first round.
    ctx.Bound1 = ctx.Bound15 = ctx.Bound18 = ctx.Bound20 = 0;
    ctx.Bound13 = ctx.RefPoint + 40;
    if (pass_ == 2 && CycleMark[g_][c_] == 0) LearntBounds();
    for (int round = 1;; ++round) {
      for (int k = 1; k <= LeadsPerGroup; ++k) DelineateLeadCycle(g_, c_, LeadRank[g_][k], pass_, round);
      ctx.PrevRefPoint = ctx.RefPoint;
      ReferenceConsensus();
      RejectEarlyPoints();
      for (const int k : kBoundPoints) {
        const std::int32_t lead = SelectPointLead(g_, c_, k);
        BoundOf(k) = lead > 0 ? WP(static_cast<int>(lead), k) : 0;
      }
      if (pass_ == 2 || round == 3) break;
      if (round == 2 && std::abs(ctx.RefPoint - ctx.PrevRefPoint) <= 1) break;
    }
    if (LeadsPerGroup == 1) {
      const int lead = LeadRank[g_][1];
      ctx.Bound1 = WP(lead, 1);
      ctx.Bound13 = WP(lead, 13);
    }
    CycleRefPoint[g_][c_] = ctx.RefPoint;
    GroupPoint1[g_][c_] = ctx.Bound1;
    GroupPoint5[g_][c_] = ctx.Bound5;
    GroupPoint13[g_][c_] = ctx.Bound13;
    GroupPoint15[g_][c_] = ctx.Bound15;
    GroupPoint18[g_][c_] = ctx.Bound18;
    GroupPoint20[g_][c_] = ctx.Bound20;
  }

private:
  std::int32_t WP(int lead, int k) const { return WavePoints[lead][c_][k]; }

  void Drop() {
    if (CycleMark[g_][c_] < 4) CycleMark[g_][c_] = 3;
    for (int k = 1; k <= LeadsPerGroup; ++k) LeadCycleReject[LeadRank[g_][k]][c_] = 2;
  }

  // Pass 2: the bounds from what pass 1 learnt.
  void LearntBounds() {
    auto& ctx = DelinContext;
    const std::int32_t previousTEnd = CycleTEnd[g_][c_ - 1];
    if (c_ > 1 && GroupPFlag1[g_][c_] != 0 && previousTEnd > 0) ctx.Bound1 = previousTEnd;
    if (RefOffset1 != 0) {
      ctx.Bound1 = ctx.RefPoint - RefOffset1;
      if (ctx.Bound1 < 5) ctx.Bound1 = 5;
      if (previousTEnd >= ctx.Bound1) ctx.Bound1 = previousTEnd;
    }
    const struct {
      int k;
      const I16& offset;
    } learnt[] = {{13, RefOffset13}, {15, RefOffset15}, {18, RefOffset18}, {20, RefOffset20}};
    for (const auto& [k, offset] : learnt) {
      std::int32_t& bound = BoundOf(k);
      if (offset != 0) bound = ctx.RefPoint - offset;
      if (bound > SampleCount - 3) bound = SampleCount - 3;
    }
  }

  // The reference point follows the leads' consensus QRS onset (wave point 6)
  // when it lies more than 4 samples after the previous T end; with more
  // than 4 leads per group it then moves back to the second-earliest onset of
  // the leading leads when that lies at most 5 samples before it.
  void ReferenceConsensus() {
    auto& ctx = DelinContext;
    const std::int32_t previousTEnd = CycleTEnd[g_][c_ - 1];
    const std::int32_t l6 = SelectPointLead(g_, c_, 6);
    if (l6 <= 0 || !(previousTEnd + 4 < WP(static_cast<int>(l6), 6))) return;
    ctx.RefPoint = WP(static_cast<int>(l6), 6);
    GroupPoint6[g_][c_] = ctx.RefPoint;
    if (LeadsPerGroup <= 4) return;
    std::int32_t first = SampleCount, second = SampleCount;
    const int leading = RowLimits[6] + RowLimits[2];
    for (int k = 1; k <= leading; ++k) {
      const int l = LeadRank[g_][k];
      const std::int32_t p = WP(l, 6);
      if (QrsDriftMark[l][c_] >= 4 || !(p > ctx.RefPoint - 12) || ctx.QrsFlag[l] != 0) continue;
      if (p < first) {
        second = first;
        first = p;
      } else if (p < second) {
        second = p;
      }
    }
    if (second < SampleCount && previousTEnd + 4 < second && ctx.RefPoint - second <= 5) ctx.RefPoint = second;
  }

  // A lead whose Q or R apex lies more than 10 samples before the reference
  // point is rejected in the cycle.
  void RejectEarlyPoints() {
    const std::int32_t limit = DelinContext.RefPoint - 10;
    for (int k = 1; k <= LeadsPerGroup; ++k) {
      const int l = GroupLead(g_, k);
      if (LeadCycleReject[l][c_] != 0) continue;
      const std::int32_t q = WP(l, 7), r = WP(l, 9);
      if (q > 0 && q < limit) LeadCycleReject[l][c_] = 1;
      if (r > 0 && r < limit) LeadCycleReject[l][c_] = 1;
    }
  }

  const int g_, c_, pass_;
};

} // namespace

void DelineateCycles(int pass) {
  for (int g = 1; g <= GroupCount; ++g)
    for (int c = 1; c <= Cikl[g]; ++c) GroupCycle(g, c, pass).Run();
}

} // namespace q12e
