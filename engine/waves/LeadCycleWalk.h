// The lead cycle in hand as the delineation workers see it: the polyline of
// the last CheckLeadQuality, the work record and the isoline of DelinContext,
// and the lead's reduced (SparseSignal) and analysis (AnSignal) signals.
// Each worker is a class derived from LeadCycleWalk.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>

#include "core/Glob.h"
#include "engine/state/LayoutState.h"
#include "engine/state/SignalState.h"
#include "engine/state/Stage2State.h"
#include "engine/state/Stage3State.h"
#include "engine/waves/EndOfT.h"
#include "engine/waves/WavePointRoutines.h"

namespace q12e {

class LeadCycleWalk {
protected:
  LeadCycleWalk(int lead, int cycle) : lead_(lead), cycle_(cycle) {}

  const int lead_, cycle_;
  TDelinContext& ctx_ = DelinContext;
  plat::Arr<std::int32_t, 1, 20>& P = DelinContext.Points;  // wave points
  plat::Arr<I16, 1, 20>& Hgt = DelinContext.Heights;        // their heights above the isoline
  plat::Arr<float, 1, 30>& Par = DelinContext.Params;       // the cycle's parameters (raw units)
  plat::Arr<I16, 1, 15>& Code = DelinContext.Codes;         // form codes ("mark k")

  // The shared angle thresholds (degrees) the worker's rules read.
  static void setAngles(I16 low, I16 mid, I16 high) {
    AngleLow = low;
    AngleMid = mid;
    AngleHigh = high;
  }

  // The polyline. A vertex the polyline does not hold (beyond ApproxCount,
  // or outside the 50 it can hold) reads as 0 in every field.
  static int jk() { return ApproxCount; }
  static bool held(long k) { return k >= 1 && k <= 50; }
  static long B(long k) { return held(k) ? ApproxVertex[k] : 0; }
  static long Biz(long k) { return held(k) ? ApproxFlat[k] : 0; }
  static long Bwer(long k) { return held(k) ? ApproxExtreme[k] : 0; }
  static long H(long k) { return held(k) ? static_cast<long>(ApproxHeight[k]) : 0; }
  static long A(long k) { return held(k) ? static_cast<long>(ApproxAngle[k]) : 0; }
  static long A2(long k) { return held(k) ? static_cast<long>(ApproxStartAngle[k]) : 0; }
  static long D(long k) { return held(k) ? static_cast<long>(ApproxLength[k]) : 0; }
  // The bend point of vertex k: its flat point, else its position.
  static long bendOf(long k) { return Biz(k) != 0 ? Biz(k) : B(k); }
  // Wave point k taken from vertex v (PointFromExtreme, PointFromFlat).
  static void takeApex(int k, long v) {
    if (held(v)) {
      PointFromExtreme(k, static_cast<int>(v));
    } else {
      DelinContext.Points[k] = 0;
      if (k == 3 || k == 4) POnsetCandidate = 0, POnsetCandidateTurn = 0;
    }
  }
  static void takeBend(int k, long v) { DelinContext.Points[k] = static_cast<std::int32_t>(bendOf(v)); }

  // The lead's signals: S(p) the reduced signal (-32000 = no value), AN(p)
  // the analysis signal.
  long S(long p) const { return SparseSignal[lead_][p]; }
  bool coarse(long p) const { return p >= 1 && p <= MaxSamples && SparseSignal[lead_][p] != NoSample; }
  long AN(long p) const { return AnSignal[lead_][p]; }
  std::int32_t NVP(long p) const { return NearestValidPoint(lead_, static_cast<std::int32_t>(p)); }

  // The isoline level at p, and the rounded height of S(p) above it; 0 for
  // the position 0 and a position without a value.
  double iso(long p) const {
    return static_cast<double>(ctx_.IsoRightLevel) + static_cast<double>(p - ctx_.IsoRight) * ctx_.IsoSlope;
  }
  long height(long p) const { return p <= 0 || !coarse(p) ? 0 : q12e::round(static_cast<double>(S(p)) - iso(p)); }
  long heightAN(long p) const { return q12e::round(static_cast<double>(AN(p)) - iso(p)); }

  void reject() const { LeadCycleReject[lead_][cycle_] = 1; }
  bool rejected() const { return LeadCycleReject[lead_][cycle_] != 0; }

  // Runs a worker's state machine: s := step(s) until s is one of the end
  // states. The branches of the rules may move back, so the steps are
  // counted: a walk that would take more than maxSteps gives the lead cycle
  // up (rejects it) and returns false, with s the state it stopped in.
  template <class St, class Step>
  bool runSteps(St& s, int maxSteps, std::initializer_list<St> ends, Step step) const {
    for (int steps = 0; std::find(ends.begin(), ends.end(), s) == ends.end(); ++steps) {
      if (steps == maxSteps) {
        reject();
        return false;
      }
      s = step(s);
    }
    return true;
  }
};

// sign of x: +1, 0, -1.
inline long SignOfLong(long x) { return x > 0 ? 1 : (x < 0 ? -1 : 0); }

// rise / run as a float, 0 for a run of 0 (two points in one place give a
// level line, never a division by zero).
inline float SlopeOrLevel(double rise, double run) { return run == 0 ? 0.0f : static_cast<float>(rise / run); }

// The slope angle (degrees) of a rise over a run of samples, by the rule of
// the delineation: atan(rise / (2 x run)).
inline double StepAngle(std::int32_t rise, std::int32_t run) { return StepSlopeAngle(rise, 2 * run); }

} // namespace q12e
