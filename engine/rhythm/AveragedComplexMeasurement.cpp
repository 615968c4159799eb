/*
 * Measures each lead's mean beat with the same workers that delineate ordinary cycles, by placing
 * it behind the record and treating it as cycle 0. MeasureAveragedComplex copies all leads and
 * sets the limits they share in DelinContext, then runs the leads one after another. Each lead
 * goes through thinning of the signal, location of the complex and delineation; the result either
 * fills the lead's row or only corrects its P wave. The steps pass their data through globals, so
 * their order is fixed and each lead has to clear what the previous one left.
 */
#include "engine/rhythm/AveragedComplexMeasurement.h"

#include <cmath>
#include <numbers>

#include "core/Glob.h"
#include "engine/qrs/CycleWaveLocation.h"
#include "engine/state/BeatState.h"
#include "engine/state/LayoutState.h"
#include "engine/state/RecordState.h"
#include "engine/state/SignalState.h"
#include "engine/state/Stage1State.h"
#include "engine/state/Stage2State.h"
#include "engine/state/Stage3State.h"
#include "engine/state/Stage4State.h"
#include "engine/waves/DelineationWorkers.h"
#include "engine/waves/EndOfT.h"
#include "engine/waves/PWaveFormClass.h"
#include "engine/waves/PolylineApproximation.h"

namespace q12e {

namespace {

constexpr int kWindow = 200;

// The slope is halved before the arc tangent, so a slope of 2 units per sample gives 45 degrees.
float IsolineAngleOf(float slope) { return static_cast<float>(std::atan(slope / 2.0) * 180.0 / std::numbers::pi); }

// A limit of the averaged complex: fiducial - offset, or `none` for an
// offset 0.
std::int32_t Limit(std::int32_t fiducial, int offset, std::int32_t none) {
  // Offsets count backwards, so a limit after the fiducial has a negative offset: -30 gives
  // fiducial + 30.
  return offset != 0 ? fiducial - offset : none;
}

class AveragedComplexLead {
public:
  AveragedComplexLead(int lead, int mode) : l_(lead), mode_(mode) {}

  void Run() {
    const std::int32_t s = WorkCount;
    // Clearing comes before the rejection test, so that a rejected lead keeps no sparse points
    // from earlier use of this stretch.
    for (std::int32_t i = s + 1; i <= s + kWindow; ++i) SparseSignal[l_][i] = NoSample;
    if (Rejected()) return;
    BuildSparsePoints();
    const std::int32_t r = DelinContext.RefPoint;
    // A flat provisional isoline through the point nearest the fiducial, for locating the complex;
    // Delineate derives the real slopes later.
    IsolineSlope[l_][0] = 0.0f;
    IsolinePos[l_][0] = NearestValidPoint(l_, r);
    IsolineLen[l_][0] = 5;
    for (std::int32_t i = s + 1; i <= s + kWindow; ++i) LeadWorkBuf[i] = AnSignal[l_][i];
    if (!LocateComplex()) return;
    // Looked up again because LocateComplex has filled the complex with full samples and blanked
    // its neighbours, so the earlier point may be gone or no longer the nearest.
    IsolinePos[l_][0] = NearestValidPoint(l_, r);
    if (!Delineate()) return;
    if (mode_ == 0) StoreLeadRow();
    else CorrectPWave();
  }

private:
  bool Rejected() const { return LeadCycleReject[l_][0] != 0; }
  I16 S(std::int32_t p) const { return SparseSignal[l_][p]; }

  // One point per 5 samples, the rounded mean of the five, at the middle one.
  void BuildSparsePoints() {
    const std::int32_t s = WorkCount;
    long sum = 0;
    for (std::int32_t i = s + 1; i <= s + kWindow - 1; ++i) {
      sum += AnSignal[l_][i];
      if ((i - s) % 5 == 0) {
        // The first block, s + 1 to s + 5, gives the point s + 3. The loop stops at s + 199, so
        // the last point is s + 193.
        SparseSignal[l_][i - 2] = q12e::round(static_cast<double>(sum) / 5.0);
        sum = 0;
      }
    }
  }

  bool LocateComplex() {
    const std::int32_t r = DelinContext.RefPoint;
    const std::int32_t bound = DelinContext.Bound13;
    const std::int32_t from = r - 10;
    std::int32_t to;
    // At a mean RR of 120 samples or less the search is narrower, which keeps it away from the
    // following waves: a bound of r + 30 gives r + 32 instead of r + 40.
    if (bound > 0) to = bound + (GlobalMeanRR > 120 ? 10 : 2);
    else to = from + (GlobalMeanRR > 120 ? 40 : 30);
    to = std::min(to, WorkCountMargin - 6);
    LocateCycleWaves(from, to, r, l_, 0);
    if (CycleWavePoints.RVertex == 0) {
      LeadCycleReject[l_][0] = 1;
      return false;
    }
    const auto& p = CycleWavePoints;
    // The order is a contract: readers address these points by number, for example
    // MeasureTAmplitude with 1 for the onset, 6 for the S bottom and 9 for the end.
    const std::int32_t points[9] = {p.QrsOnset, p.RStart, p.PreTop,   p.PreTrough, p.RVertex,
                                    p.SBottom,  p.R2Top,  p.S2Bottom, p.QrsEnd};
    for (int k = 1; k <= 9; ++k) ComplexPoint(k, l_, 0) = points[k - 1];
    for (std::int32_t i = p.QrsOnset; i <= p.QrsEnd; ++i) SparseSignal[l_][i] = AnSignal[l_][i];
    // The blanks on both sides keep a five-sample mean from standing directly against the
    // full-resolution stretch.
    SparseSignal[l_][p.QrsOnset - 1] = NoSample;
    SparseSignal[l_][p.QrsEnd + 1] = NoSample;
    return true;
  }

  // The isoline frame, the polylines and the workers; false when the lead's
  // complex was rejected.
  bool Delineate() {
    auto& ctx = DelinContext;
    const std::int32_t s = WorkCount, e = WorkCountMargin, r = ctx.RefPoint;
    // StoreLeadRow copies all of these values, so one left from the previous lead would be stored
    // as this lead's.
    for (int k = 1; k <= 30; ++k) ctx.Params[k] = 0;
    for (int k = 1; k <= 15; ++k) ctx.Codes[k] = 0;
    for (int k = 1; k <= 20; ++k) ctx.Points[k] = 0;
    ctx.QrsFlag[l_] = 0;
    ctx.EndValue = 0;
    ctx.EndPolarity = 0;
    ctx.SecondPPoint1 = 0;
    ctx.SecondPPoint2 = 0;
    ctx.SecondPSize = 0;
    ctx.PSearchValue = 0;
    ctx.PSearchPoint = 0;
    ctx.PSearchLevel = 0;

    ctx.IsoRight = NearestValidPoint(l_, r - 1);
    ctx.IsoRightLevel = S(ctx.IsoRight);
    const int level = ctx.IsoRightLevel;
    // The left end moves in steps of one sparse point while the next is closer to the right-hand
    // level by more than 1. With a level of 100 and points 110, 104 and 103 it moves once (4 < 9)
    // and stops (3 is not below 3).
    std::int32_t left = NearestValidPoint(l_, s + 3);
    while (left < s + 15 && left < ctx.IsoRight - 5 && std::abs(S(left + 5) - level) < std::abs(S(left) - level) - 1)
      left += 5;
    std::int32_t right = NearestValidPoint(l_, ctx.Bound20 > 0 ? ctx.Bound20 : ctx.Bound18);
    while (right < e - 8 && std::abs(S(right + 5) - level) < std::abs(S(right) - level)) right += 5;
    ctx.IsoLeft = left;
    ctx.PStart = left;
    ctx.IsoRightEnd = right;
    ctx.IsoLeftLevel = S(left);
    ctx.RightEndLevel = S(right);
    const int rise = ctx.IsoRightLevel - ctx.IsoLeftLevel;
    // Kept only when the point before the fiducial stands more than 12 above both ends: levels 0,
    // 20, 5 give 20, but 0, 20, 10 give 0.
    ctx.RiseHeight = rise > 12 && ctx.IsoRightLevel - ctx.RightEndLevel > 12 ? rise : 0;

    ctx.IsoSlope = Slope(ctx.IsoRightLevel - ctx.IsoLeftLevel, ctx.IsoRight - ctx.IsoLeft);
    ctx.IsoAngle = -IsolineAngleOf(ctx.IsoSlope);
    CheckLeadQuality(l_, 0, -1);
    if (Rejected()) return false;
    I16 counter = 0;
    DelineateQRS(counter, l_, 0);
    if (Rejected()) return false;
    DelineatePWave(0, l_, 0, counter);
    if (Rejected()) return false;
    // Mode 1 uses only P-wave values, so the side after the complex is not needed.
    if (mode_ != 0) return true;

    // From here the isoline describes the side after the complex. It replaces the slope of the
    // left side and so must follow the P-wave worker.
    ctx.IsoSlope = Slope(ctx.RightEndLevel - ctx.IsoRightLevel, ctx.IsoRightEnd - ctx.IsoRight);
    ctx.IsoAngle = IsolineAngleOf(ctx.IsoSlope);
    CheckLeadQuality(l_, 0, +1);
    if (Rejected()) return false;
    DelineateQRSEnd(counter, l_, 0);
    if (Rejected()) return false;
    DelineateWaveEnds(counter, 0, l_, 0);
    if (ctx.Params[TcQ] == 0 && ctx.Params[TcR] == 0 && ctx.Params[TcS] == 0) {
      LeadCycleReject[l_][0] = 1;
      return false;
    }
    return true;
  }

  // rise / run in single precision; 0 for a run of 0 (the two ends of the
  // isoline on one point).
  static float Slope(long rise, long run) {
    return run != 0 ? static_cast<float>(static_cast<double>(rise) / static_cast<double>(run)) : 0.0f;
  }

  void StoreLeadRow() {
    const auto& ctx = DelinContext;
    for (int k = 1; k <= 30; ++k) {
      const float v = ctx.Params[k];
      // Columns 1 to 14 are divided by 10, 15 to 21 are kept, and the rest go from samples to
      // seconds: 125 becomes 12.5 in column 1 but 0.5 in column 22.
      tpr.Tc[l_][k] = k <= 14 ? v / 10 : k <= 21 ? v : v / 250;
    }
    for (int k = 1; k <= 15; ++k) tpr.Tp[l_][k] = ctx.Codes[k];
  }

  // Mode 1: the rebuilt complex's P wave, where it agrees with the P-wave
  // analysis.
  void CorrectPWave() {
    const auto& ctx = DelinContext;
    auto& row = tpr.Tc[l_];
    if (AvgPWaveCount[l_] <= 1 || ctx.Params[TcPQ] <= 0) return;
    if (!(std::fabs(ctx.Params[TcPQ] / 250.0 - dpq0) < 0.03)) return;
    const float a1 = ctx.Params[TcPPlus] / 10, a2 = ctx.Params[TcPMinus] / 10;
    const float overlap = std::min(Ap1[l_], a1) + std::min(Ap2[l_], a2);
    const float difference = std::fabs(Ap1[l_] - a1) + std::fabs(Ap2[l_] - a2);
    // The two P waves must share more amplitude than they differ by. Ap1 1.0 and Ap2 0.2 against
    // 1.4 and 0 give an overlap of 1.0 and a difference of 0.6, which passes; 0.5 and 0 against
    // 1.2 and 0 give 0.5 and 0.7, which fails.
    if (!(overlap > difference)) return;
    if (Ap1[l_] < a1) row[TcPPlus] = a1;
    if (Ap2[l_] < a2) row[TcPMinus] = a2;
    row[TcP] = row[TcPPlus] > row[TcPMinus] ? row[TcPPlus] : row[TcPMinus];
    if (row[TcOsP] < ctx.Params[TcOsP]) row[TcOsP] = ctx.Params[TcOsP];
    // Takes only the lead number, so the amplitudes and sharpness must already be in the row.
    ClassifyPWave(l_);
    row[TcPQ] = ctx.Params[TcPQ] / 250;
    const float p = ctx.Params[TcPDur] / 250;
    if (!(p > 0.04 && p < dpq0)) return;
    // With a duration from the P-wave analysis the closer value wins: for 0.10, a new 0.09
    // replaces 0.12. Without one, the new value may only shorten the row's.
    if (LeadPDur[l_] > 0) {
      if (std::fabs(LeadPDur[l_] - p) < std::fabs(LeadPDur[l_] - row[TcPDur])) row[TcPDur] = p;
    } else if (row[TcPDur] > p) {
      row[TcPDur] = p;
    }
  }

  const int l_, mode_;
};

} // namespace

void MeasureAveragedComplex(int mode) {
  const std::int32_t s = WorkCount, e = WorkCountMargin;
  for (int i = 1; i <= LeadCount; ++i) {
    const int lead = LeadOrder[i];
    for (int t = 1; t <= kWindow; ++t) AnSignal[lead][s + t] = AveragedComplex[lead][t];
  }
  RemeasureMode = 1;
  const std::int32_t kept = SampleCount;
  SampleCount = e;
  // The destructor puts SampleCount back on every way out, including an exception from a worker.
  struct Restore {
    std::int32_t value;
    ~Restore() { SampleCount = value; }
  } restore{kept};

  auto& ctx = DelinContext;
  const std::int32_t r = s + PreRefWindow;
  ctx.RefPoint = r;
  ctx.Bound1 = Limit(r, RefOffset1, 0);
  // Without an offset this limit falls back to 40 samples after the fiducial; for the others 0
  // means absent, and Delineate then takes Bound18 in place of Bound20.
  ctx.Bound13 = std::min(Limit(r, RefOffset13, r + 40), e - 3);
  ctx.Bound15 = std::min(Limit(r, RefOffset15, 0), e - 3);
  ctx.Bound18 = std::min(Limit(r, RefOffset18, 0), e - 3);
  ctx.Bound20 = std::min(Limit(r, RefOffset20, 0), e - 3);
  ctx.Bound5 = 0;  // no P-end consensus of the group's leads for a mean beat

  for (int i = 1; i <= LeadCount; ++i) AveragedComplexLead(LeadOrder[i], mode).Run();
}

} // namespace q12e
