/*
 * Delineates one cycle of one lead: it places the isoline points on both sides of the QRS, rejects
 * the cycle if the line between them is too steep, and lets the workers find the waves, first on
 * the left side, then on the right. Everything passes through the shared DelinContext, whose
 * RefPoint and Bound1 are read here but not set, so they must be in place before the call.
 * LeadCycleReject is tested between the steps and ends the work early. The cycles of a lead have
 * to come in ascending order, because the left point depends on the results of the previous cycle.
 */
#include "engine/waves/LeadCycleDelineation.h"

#include <cmath>
#include <cstdlib>

#include "engine/state/BeatState.h"
#include "engine/state/LayoutState.h"
#include "engine/state/SignalState.h"
#include "engine/state/Stage1State.h"
#include "engine/state/Stage2State.h"
#include "engine/state/Stage3State.h"
#include "engine/waves/DelineationSupport.h"
#include "engine/waves/DelineationWorkers.h"
#include "engine/waves/EndOfT.h"
#include "engine/waves/PolylineApproximation.h"
#include "engine/waves/WavePointRoutines.h"

namespace q12e {

namespace {

// The context is reused for every lead cycle, so whatever is not cleared here would be stored
// again for the next one. RefPoint, Bound1 and the isoline points are left alone.
void ClearLeadCycleResults(int lead) {
  auto& ctx = DelinContext;
  ctx.QrsFlag[lead] = 0;
  for (int k = 1; k <= 30; ++k) ctx.Params[k] = 0;
  ctx.EndValue = 0;
  ctx.SecondPPoint1 = 0;
  ctx.SecondPSize = 0;
  ctx.SecondPPoint2 = 0;
  ctx.PSearchPoint = 0;
  ctx.PSearchLevel = 0;
  ctx.EndPolarity = 0;
  ctx.PSearchValue = 0;
  for (int k = 1; k <= 15; ++k) ctx.Codes[k] = 0;
  for (int k = 1; k <= 20; ++k) ctx.Points[k] = 0;
  if (PacemakerMode != 0) {
    ctx.PaceFlag = 0;
    for (int i = 1; i <= 2; ++i)
      for (int j = 1; j <= 3; ++j) ctx.PaceInfo[i][j] = 0;
  }
}

// Runs for rejected cycles too; they store the cleared values or what the workers had reached.
void CopyOut(int lead, int cycle) {
  const auto& ctx = DelinContext;
  for (int k = 1; k <= 30; ++k) {
    const float v = ctx.Params[k];
    // Entries 1 to 14 are divided by 10, 15 to 21 kept and 22 to 30 divided by 250: 125 in entry 3
    // is stored as 12.5, 50 in entry 25 as 0.2.
    WaveParams[lead][cycle][k] = k <= 14 ? v / 10 : k <= 21 ? v : v / 250;
  }
  CycleEndValue[lead][cycle] = ctx.EndValue;
  CyclePSearchValue[lead][cycle] = ctx.PSearchValue;
  CycleSecondPPoint1[lead][cycle] = ctx.SecondPPoint1;
  CycleSecondPPoint2[lead][cycle] = ctx.SecondPPoint2;
  CyclePSearchPoint[lead][cycle] = ctx.PSearchPoint;
  CyclePSearchLevel[lead][cycle] = ctx.PSearchLevel;
  CycleEndPolarity[lead][cycle] = ctx.EndPolarity;
  CycleSecondPSize[lead][cycle] = std::abs(static_cast<int>(ctx.SecondPSize));
  // Only the low byte of a code is kept, so 300 would be stored as 44.
  for (int k = 1; k <= 15; ++k) WaveCodes[lead][cycle][k] = static_cast<std::uint8_t>(ctx.Codes[k] & 0xFF);
  for (int k = 1; k <= 20; ++k) WavePoints[lead][cycle][k] = ctx.Points[k];
  if (PacemakerMode != 0) {
    CyclePaceInfo[lead][cycle] = ctx.PaceInfo;
    CyclePaceFlag[lead][cycle] = ctx.PaceFlag;
  }
}

// The isoline angle of a slope in degrees: +atan(slope / 2) (right side) or
// its negation (left side).
float IsolineAngle(float slope) { return SlopeAngle(slope, 2.0L); }

// S and A are references to the lead's rows of SparseSignal and AnSignal. S holds values only at
// its points, so the isoline points are passed through NVP() before their level is read from S.
class LeadCycle {
public:
  LeadCycle(int g, int c, int l, int pass, int round)
      : g_(g), c_(c), l_(l), pass_(pass), round_(round), S(SparseSignal[l]), A(AnSignal[l]) {}

  void Run() {
    ClearLeadCycleResults(l_);
    LeadCycleReject[l_][c_] = 0;
    // 2 marks a cycle that was not tried at all, 1 one that was given up on the way.
    if (QrsPeak[l_][c_] == 0 || QrsDriftMark[l_][c_] >= 4) LeadCycleReject[l_][c_] = 2;
    else Delineate();
    CopyOut(l_, c_);
  }

private:
  std::int32_t NVP(long p) const { return NearestValidPoint(l_, static_cast<std::int32_t>(p)); }
  bool Rejected() const { return LeadCycleReject[l_][c_] != 0; }
  void Reject() { LeadCycleReject[l_][c_] = 1; }

  void Delineate() {
    auto& ctx = DelinContext;
    // The order matters: the right point is settled first, since a missing onset is filled from it
    // and the left point is judged by its level.
    ctx.IsoRight = NVP(ctx.RefPoint - 1);
    if (pass_ == 1 && round_ == 1) UseStage1Isoline();
    if (QrsOnset[l_][c_] == 0) QrsOnset[l_][c_] = ctx.IsoRight;
    PlaceLeftPoint();
    if (c_ > 1 && !ShortSegmentAfterPreviousR()) return;
    if (ctx.IsoLeft >= ctx.IsoRight) {
      ctx.IsoLeft = NVP(ctx.IsoRight - 5);
      // The nearest valid point may be the right point itself; without two separate points there
      // is no isoline.
      if (ctx.IsoLeft >= ctx.IsoRight) return Reject();
    }
    if (!LeftSide()) return;
    RightSide();
  }

  // The point nearer to the stage-1 isoline line of the lead cycle wins; a
  // tie keeps the nearest valid point.
  void UseStage1Isoline() {
    // Compares how far IsoRight and the onset lie from the stage-1 line. With level 10 at 400 and
    // slope 0.1, a value of 22 at 450 is 7 off and a value of 18 at 460 is 2 off, so the onset at
    // 460 is taken.
    auto& ctx = DelinContext;
    const std::int32_t onset = QrsOnset[l_][c_], ip = IsolinePos[l_][c_];
    const float is = IsolineSlope[l_][c_];
    if (onset <= 0 || IsolineLen[l_][c_] <= 0 || !(is > -100) || ip <= 2) return;
    const float d1 = static_cast<float>(ctx.IsoRight - ip) * is + static_cast<float>(S[ip] - S[ctx.IsoRight]);
    const float d2 = static_cast<float>(onset - ip) * is + static_cast<float>(S[ip] - S[onset]);
    if (std::fabs(d1) > std::fabs(d2)) ctx.IsoRight = onset;
  }

  // Starts from the previous T end and moves right to the group's point 20, else to its point 18,
  // else to this lead's own points of the previous cycle. For cycle 1 only the end in
  // CycleTEnd[g][0] exists; if that is 0, NVP() starts from the first sample.
  void PlaceLeftPoint() {
    auto& ctx = DelinContext;
    ctx.IsoLeft = NVP(CycleTEnd[g_][c_ - 1]);
    if (c_ == 1) return;
    const std::int32_t t20 = GroupPoint20[g_][c_ - 1], t18 = GroupPoint18[g_][c_ - 1];
    const auto& w = WavePoints[l_][c_ - 1];
    const std::int32_t w16 = w[16], w17 = w[17], w18 = w[18], w20 = w[20];
    const bool previousDelineated = LeadCycleReject[l_][c_ - 1] == 0;
    if (t20 > ctx.IsoLeft) {
      // A Bound1 of 0 means no bound. A point 20 beyond the bound is not used itself: after a long
      // enough RR the left point goes to 5 before the bound, and point 18 may still move it
      // further right.
      if (ctx.Bound1 == 0 || t20 <= ctx.Bound1) {
        ctx.IsoLeft = NVP(t20);
      } else {
        if (RR[g_][c_ - 1] > GlobalMeanRR - RefOffset1) ctx.IsoLeft = NVP(ctx.Bound1 - 5);
        if (t18 > ctx.IsoLeft) ctx.IsoLeft = NVP(t18);
      }
    } else if (t18 > ctx.IsoLeft) {
      ctx.IsoLeft = NVP(t18);
    } else if (previousDelineated) {
      if (w20 > 0 && w20 >= t18) ctx.IsoLeft = NVP(w20);
      else if (w18 > 0 && w18 >= t18) ctx.IsoLeft = NVP(w18);
    }
    // A previous T that ends on a slope: the left point moves along the flat
    // stretch after it while that brings it nearer to the level at the right
    // point.
    if (w18 > 0 && w20 == w18 && w18 >= ctx.IsoLeft) {
      const std::int32_t x = w17 > 0 ? w17 : (w16 > 0 ? w16 : 0);
      if (x > 0) {
        // The sign tells how the previous T returned: positive means it fell to its end.
        const I16 d = S[x] - S[w18];
        if (std::abs(static_cast<int>(d)) > 5) {
          // Two tries, the second from where the first one led. With d = 20 and levels of 12 at
          // the left point, 8 at the candidate and 5 at the right point, the point moves: it gets
          // nearer, and the fall of 4 continues the T.
          for (const bool first : {true, false}) {
            const std::int32_t y = NVP(first ? w18 + 5 : ctx.IsoLeft + 5);
            if (std::abs(S[ctx.IsoLeft] - S[ctx.IsoRight]) >= std::abs(S[y] - S[ctx.IsoRight])) {
              const int step = S[ctx.IsoLeft] - S[y];
              if ((d > 0 && step > 2) || (d < 0 && step < -2)) ctx.IsoLeft = y;
            }
          }
        }
      }
    }
    // The lead's own end of the previous cycle wins if it lies more than 5 samples earlier.
    if (previousDelineated && w20 > 0 && w20 < ctx.IsoLeft - 5) ctx.IsoLeft = w20;
  }

  // A short segment between the previous R and this cycle: the left point is
  // searched near the previous cycle's reference position. False when the
  // lead cycle was rejected.
  bool ShortSegmentAfterPreviousR() {
    // Acts only when fewer than 30 samples separate the two points and the previous X6 lies before
    // the right one.
    auto& ctx = DelinContext;
    const std::int32_t p = X6[g_][c_ - 1];
    if (ctx.IsoRight - ctx.IsoLeft >= 30 || p <= 0 || p >= ctx.IsoRight) return true;
    if (ctx.IsoLeft >= ctx.IsoRight) {
      ctx.IsoLeft = NVP(ctx.IsoRight - 5);
      if (ctx.IsoLeft >= ctx.IsoRight) {
        Reject();
        return false;
      }
    }
    ctx.IsoRightLevel = S[ctx.IsoRight];
    ctx.IsoLeftLevel = S[ctx.IsoLeft];
    ctx.IsoSlope = SlopeOf(ctx.IsoRightLevel - ctx.IsoLeftLevel, ctx.IsoRight - ctx.IsoLeft);
    const float k1 = ctx.IsoSlope;
    ctx.IsoLeftLevel = A[p];
    const float k2 = SlopeOf(ctx.IsoRightLevel - A[p], ctx.IsoRight - p);
    // The search is worthwhile only if the line from the previous X6 is clearly flatter than the
    // present isoline, below 80 % of its slope.
    if (!(std::fabs(k2) < 0.8 * std::fabs(k1))) return true;

    const std::int32_t left = ctx.IsoLeft;
    std::int32_t m = left - 5, n = left + 5;
    ctx.StepLeft = A[m] - A[left];
    ctx.StepRight = A[n] - A[left];
    // Each side is followed for up to 10 samples while the signal keeps its direction. Looking two
    // samples ahead carries the walk over a single sample that breaks it.
    if (ctx.StepLeft > 0)
      while (m > left - 10 && (A[m - 1] > A[m] || A[m - 2] > A[m])) --m;
    else if (ctx.StepLeft < 0)
      while (m > left - 10 && (A[m - 1] < A[m] || A[m - 2] < A[m])) --m;
    if (ctx.StepRight > 0)
      while (n < left + 10 && n < ctx.IsoRight && (A[n + 1] > A[n] || A[n + 2] > A[n])) ++n;
    else if (ctx.StepRight < 0)
      while (n < left + 10 && n < ctx.IsoRight && (A[n + 1] < A[n] || A[n + 2] < A[n])) ++n;
    ctx.StepLeft = A[m] - A[left];
    ctx.StepRight = A[n] - A[left];
    const int sl = ctx.StepLeft, sr = ctx.StepRight;
    // The left point must sit in a dip or on a bump of more than 3, or have a change of more than
    // 5 on one side.
    if ((sl > 3 && sr > 3) || (sl < -3 && sr < -3) || std::abs(sl) > 5 || std::abs(sr) > 5) {
      // When both sides differ in the same direction, only the stretch left of the point is
      // searched.
      if (sl * sr > 0) n = left;
      // Residue of a sample from the line through the previous reference
      // position with the slope k2.
      auto residue = [&](std::int32_t x) { return static_cast<float>(A[x] - (static_cast<float>(x - p) * k2 + A[p])); };
      // On a line from level 10 at 300 with slope 0.1, a sample of 26 at 400 has a residue of 6.
      // The smallest residue wins, and a tie keeps the earlier choice.
      float best = residue(left);
      for (std::int32_t x = m; x <= n; ++x) {
        const float r = residue(x);
        if (std::fabs(best) > std::fabs(r)) {
          ctx.IsoLeft = x;
          best = r;
        }
      }
      // The search ran on A, so the sample found may have no value in S.
      ctx.IsoLeft = NVP(ctx.IsoLeft);
    }
    return true;
  }

  // The isoline of the left side, the left polyline, the QRS and P workers.
  // False when the lead cycle was rejected.
  bool LeftSide() {
    auto& ctx = DelinContext;
    ctx.PStart = ctx.IsoLeft;
    ctx.IsoRightEnd = NVP(CycleTEnd[g_][c_]);
    ctx.IsoRightLevel = S[ctx.IsoRight];
    ctx.IsoLeftLevel = S[ctx.IsoLeft];
    ctx.RightEndLevel = S[ctx.IsoRightEnd];
    ctx.IsoSlope = SlopeOf(ctx.IsoRightLevel - ctx.IsoLeftLevel, ctx.IsoRight - ctx.IsoLeft);
    const int rise = ctx.IsoRightLevel - ctx.IsoLeftLevel;
    // Kept only when the right point stands more than 12 above both ends: levels 0, 20 and 5 give
    // 20, levels 0, 20 and 10 give 0.
    ctx.RiseHeight = rise > 12 && ctx.IsoRightLevel - ctx.RightEndLevel > 12 ? rise : 0;
    if (c_ > 1 && GroupPFlag2[g_][c_] != 0) {
      const std::int32_t q = CycleRefPoint[g_][c_ - 1];
      if (q > 0 && q < ctx.IsoRight) ctx.IsoSlope = SlopeOf(ctx.IsoRightLevel - A[q], ctx.IsoRight - q);
    }
    ctx.IsoAngle = -IsolineAngle(ctx.IsoSlope);
    // With ApproxFactor 1 a slope of 0.7 gives about 19 degrees and rejects the cycle, but only
    // over 15 samples or more; on a shorter stretch a small step already makes a steep angle.
    if (std::fabs(ctx.IsoAngle) > 18.0f * ApproxFactor[l_] && ctx.IsoRight - ctx.IsoLeft >= 15) {
      Reject();
      return false;
    }
    CheckLeadQuality(l_, c_, -1);
    if (Rejected()) return false;
    // Each worker builds on the context left by the one before, so a rejection must stop the chain
    // at once.
    DelineationWorkers.delineateQRS(counter_, l_, c_);
    if (Rejected()) return false;
    DelineationWorkers.delineatePWave(g_, l_, c_, counter_);
    return !Rejected();
  }

  // The isoline of the right side (from the points the left workers may have
  // moved), the right polyline, the QRS-end and wave-end workers.
  void RightSide() {
    // The levels are read again because the points may have moved since LeftSide().
    auto& ctx = DelinContext;
    ctx.IsoRightLevel = S[ctx.IsoRight];
    ctx.IsoLeftLevel = S[ctx.IsoLeft];
    ctx.RightEndLevel = S[ctx.IsoRightEnd];
    if (ctx.IsoRightEnd > ctx.IsoRight)
      ctx.IsoSlope = SlopeOf(ctx.RightEndLevel - ctx.IsoRightLevel, ctx.IsoRightEnd - ctx.IsoRight);
    else if (ctx.IsoRight > ctx.IsoLeft)
      ctx.IsoSlope = SlopeOf(ctx.IsoRightLevel - ctx.IsoLeftLevel, ctx.IsoRight - ctx.IsoLeft);
    else ctx.IsoSlope = 0;
    const float is = IsolineSlope[l_][c_];
    // The stage-1 slope replaces a steeper one if it is flatter by more than 0.1: -0.2 is taken
    // instead of 0.6, with its own sign.
    if (std::fabs(is) < std::fabs(ctx.IsoSlope) - 0.1) ctx.IsoSlope = is;
    ctx.IsoAngle = IsolineAngle(ctx.IsoSlope);
    if (std::fabs(ctx.IsoAngle) > 14.0f * ApproxFactor[l_]) return Reject();
    CheckLeadQuality(l_, c_, +1);
    if (Rejected()) return;
    DelineationWorkers.delineateQRSEnd(counter_, l_, c_);
    if (Rejected()) return;
    DelineationWorkers.delineateWaveEnds(counter_, g_, l_, c_);
    // Without a Q, R or S value there is no complex to measure, however well the other steps went.
    if (ctx.Params[TcQ] == 0 && ctx.Params[TcR] == 0 && ctx.Params[TcS] == 0) Reject();
    else if (BaselineSwing[l_] >= 5) ctx.Codes[2] = 0;
  }

  const int g_, c_, l_, pass_, round_;
  // Starts at 0 for each lead cycle and is handed to all four workers in turn.
  I16 counter_ = 0;
  const plat::Arr<I16, 1, MaxSamples>& S;
  const plat::Arr<I16, 1, MaxSamples>& A;
};

} // namespace

void DelineateLeadCycle(int group, int cycle, int lead, int pass, int round) {
  LeadCycle(group, cycle, lead, pass, round).Run();
}

} // namespace q12e
