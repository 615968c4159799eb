/*
 * Condenses the per-lead rows of tpr.Tc and the per-cycle tables into whole-record values, written
 * to row 0 and to the codes of Tp0. SummariseRecord drives the steps, and the helpers pass results
 * through this shared state instead of return values. The wave amplitudes of BaselineWaves must
 * exist before RecordQrs, whose lead choice reads them. Several steps write their code only when a
 * finding holds, so an earlier value in the cell otherwise stays. Interval positions count 250
 * samples to the second, while durations in Tc are in seconds.
 */
#include "engine/rhythm/RecordSummary.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/Glob.h"
#include "core/StringConv.h"
#include "engine/qrs/Stage1Support.h"
#include "engine/qrs/TurningPoints.h"
#include "engine/state/BeatState.h"
#include "engine/state/LayoutState.h"
#include "engine/state/RecordState.h"
#include "engine/state/Stage1State.h"
#include "engine/state/Stage2State.h"
#include "engine/state/Stage3State.h"
#include "engine/state/Stage4State.h"

namespace q12e {

namespace {

constexpr int kI = 1, kII = 2, kIII = 3, kAVR = 4, kAVL = 5, kAVF = 6, kV1 = 7, kV2 = 8, kV5 = 11, kV6 = 12;

// Returns a reference, so assignments through it change the record; R, S and Q below return
// copies.
auto& Tc(int row) { return tpr.Tc[row]; }
float R(int l) { return tpr.Tc[l][TcR]; }
float S(int l) { return tpr.Tc[l][TcS]; }
float Q(int l) { return tpr.Tc[l][TcQ]; }

int RhythmCodeNow() { return tpr.Tp0[Tp0Ritm]; }
bool FibrillationCode() {
  const int code = RhythmCodeNow();
  return code == 9 || code == 12 || code == 13;
}
// Looks at the findings rather than the final rhythm code, and accepts 3 and 14 besides the three
// codes of FibrillationCode.
bool FibrillationFindings() {
  return RhythmFlags[3] != 0 || RhythmFlags[9] != 0 || RhythmFlags[12] != 0 || RhythmFlags[13] != 0 ||
         RhythmFlags[14] != 0;
}

// The swing of a QRS: the deepest of S, Q and the first S, plus R.
template <class Row>
float Swing(const Row& row) {
  return std::max({row[TcS], row[TcQ], row[TcS1]}) + row[TcR];
}

// ---- Waves on the baseline and the noise level of each lead ----------------

void NoiseLevelFromStretches(int g, int l) {
  for (int c = 2; c <= Cikl[g]; ++c) {
    if (ComplexPoint(5, l, c) <= 0 || ComplexPoint(1, l, c) <= 0 || CycleTEnd[g][c - 1] <= 0) continue;
    const std::int32_t previousEnd = ComplexPoint(9, l, c - 1);
    // With a mean RR under 150 samples (0.6 s) the stretch starts 50 samples after point 9 of the
    // previous complex instead of at the stored T end.
    const std::int32_t start = MeanRR[g] < 150 && previousEnd > 0 ? previousEnd + 50 : CycleTEnd[g][c - 1];
    const std::int32_t end = ComplexPoint(1, l, c);
    PreComplexLength[l][c] = end - start;
    // FindTurningPoints leaves its result in the shared MeanSwing, which has to be copied before
    // the next cycle overwrites it.
    FindTurningPoints(start, end, l, true);
    PreComplexSwing[l][c] = MeanSwing;
  }
  int longStretches = 0;
  for (int c = 2; c <= Cikl[g]; ++c)
    if (PreComplexLength[l][c] >= 30) ++longStretches;
  // When at most half of the cycles have a stretch of 30 samples, 20 are enough: with 20 cycles,
  // 10 long stretches lower the limit and 11 keep it at 30.
  const int limit = longStretches <= 0.5 * Cikl[g] ? 20 : 30;
  int m = 0;
  long sum = 0;
  for (int c = 2; c <= Cikl[g]; ++c)
    if (PreComplexLength[l][c] >= limit) {
      ++m;
      sum += std::max<int>(TPSwing[l][c], PreComplexSwing[l][c]);
    }
  // Too few stretches leave the lead's level as it was; otherwise the mean can only raise
  // BaselineSwing, not lower it.
  if (m > 2 * RecordUnits) {
    MeanSwing = q12e::round(static_cast<double>(sum) / m);
    if (MeanSwing > BaselineSwing[l]) BaselineSwing[l] = MeanSwing;
  }
}

// Estimates the wave amplitude from the mean search value of cycles coded 2, 3 or 5, scaled by how
// often the codes occur. The mean ST deviation of the cycles from the lead's row serves as the
// lower bound.
void FibrillationWaves(int g, int l) {
  int c1 = 0, c2 = 0, c3 = 0, c5 = 0, nf = 0, nd = 0;
  double f = 0, dm = 0;
  for (int c = 1; c <= Cikl[g]; ++c) {
    if (CycleMark[g][c] != 0 || CycleRefPoint[g][c] <= 0 || LeadCycleReject[l][c] != 0) continue;
    const int code = WaveCodes[l][c][9];
    if (code == 1) ++c1;
    if (code == 2) ++c2;
    if (code == 3) ++c3;
    if (code >= 5) ++c5;
    if (code == 2 || code == 3 || code == 5) {
      f += CyclePSearchValue[l][c];
      ++nf;
    }
    // Deviations of 5 or more are left out of the mean, and nd also becomes the base for the code
    // shares below.
    const double d = std::fabs(Tc(l)[TcST] - WaveParams[l][c][TcST]);
    if (d < 5.0) {
      dm += d;
      ++nd;
    }
  }
  f = nf > 0 ? f / nf : 0;
  dm = nd > 0 ? dm / nd : 0;
  const double units = RecordUnits;
  const int c135 = c1 + c3 + c5;
  double factor = 0;
  // Between one and two times RecordUnits, c5 needs support from codes 1 and 3. With 10 units and
  // nd = 40, c5 = 12 passes if c1 + c3 is at least 10; c5 = 20 passes alone.
  if (8 * c5 > nd && !(c5 < 2 * units && (c5 < units || c1 + c3 < units))) factor = 0.9;
  else if (8 * c135 > nd && !(c135 < 2 * units && (c135 < units || c2 < 1))) factor = 0.8;
  else if (c1 + c2 + c3 + c5 >= units) factor = 0.7;
  if (factor > 0) Tc(l)[TcA_fib] = static_cast<float>(f * factor / 10);
  if (Tc(l)[TcA_fib] < dm) Tc(l)[TcA_fib] = static_cast<float>(dm);
}

void BaselineWaves() {
  const int code = RhythmCodeNow();
  const bool flutterCode = code == 3 || code == 9 || code == 12 || code == 13 || code == 14;
  for (int g = 1; g <= GroupCount; ++g)
    for (int j = 1; j <= LeadsPerGroup; ++j) {
      const int l = GroupLead(g, j);
      Tc(l)[TcA_fib] = 0;
      if (AtrialWaveAmp[l] >= 1 && flutterCode)
        Tc(l)[TcA_fib] = static_cast<float>(std::abs(static_cast<int>(AtrialWaveAmp[l]))) / 10;
      else if (!FibrillationFindings()) NoiseLevelFromStretches(g, l);
      else FibrillationWaves(g, l);
      // Read last, because NoiseLevelFromStretches may just have raised BaselineSwing.
      Tc(l)[TcTrem] = static_cast<float>(BaselineSwing[l]) / 10;
    }
}

// ---- QRS duration of the record --------------------------------------------

bool Notched(int l) { return tpr.Tp[l][TpRS] == 5; }

// A lead with a clear complex for the record's QRS; `typical` is the stricter
// choice of the averaging.
bool QrsLead(int l, bool typical) {
  // V1 and V2 face extra conditions in records of more than five leads. The wider choice also
  // takes swings above 2 up to 5, but only with one or two leads per group.
  const float swing = S(l) + R(l);
  const bool chest12 = (l == kV1 || l == kV2) && LeadCount > 5;
  if (typical) {
    if (chest12 && !(Notched(l) && !FibrillationCode())) return false;
    return swing > 5.0f;
  }
  if (chest12 && !((tpr.Tp[l][TpRS] == 5 || tpr.Tp[l][TpRS] == 6) && !(FibrillationCode() && Tc(l)[TcA_fib] > 1.5f)))
    return false;
  return swing > 5.0f || (swing > 2.0f && swing <= 5.0f && LeadsPerGroup <= 2);
}

// Lowers a threshold from 0.12 s in steps of 0.01 until RowLimits[4] leads reach it, then averages
// the leads near their mean. With a limit of 3, widths 0.095, 0.098 and 0.104 stop it at 0.09 and
// give 0.10. The widest lead stays out unless groups have one lead; no typical lead gives 0.
float AveragedQrs(int largest) {
  auto leads = [&](auto take, int& n) {
    double sum = 0;
    n = 0;
    for (int i = 1; i <= LeadCount; ++i) {
      const int l = LeadOrder[i];
      if ((l == largest && LeadsPerGroup != 1) || !QrsLead(l, true)) continue;
      const float qrs = Tc(l)[TcQRS];
      if (qrs < 0.24f && take(l, qrs)) {
        sum += qrs;
        ++n;
      }
    }
    return sum;
  };
  float t = 0.12f, used = t;
  int n = 0;
  double sum = 0;
  while (t > 0.05 && n < RowLimits[4]) {
    // t is already lowered when the loop ends, so used keeps the threshold that the last count was
    // made with.
    used = t;
    sum = leads([&](int, float qrs) { return qrs >= used; }, n);
    t -= 0.01f;
  }
  if (n == 0) return 0;
  const double a = q12e::round(100 * sum / n) / 100.0;
  // Leads with TpRS of 5 or more have no upper bound here. The added 0.1 shifts the rounding
  // upwards: a mean of 0.0945 s gives 9.55 hundredths, hence 0.10 instead of 0.09.
  sum = leads(
      [&](int l, float qrs) { return qrs > used && (qrs < a + 0.04 || tpr.Tp[l][TpRS] >= 5) && qrs > a - 0.02; }, n);
  return static_cast<float>(n > 0 ? q12e::round(0.1 + 100 * sum / n) / 100.0 : a);
}

void RecordQrs() {
  int largest = 0, second = 0;
  for (int i = 1; i <= LeadCount; ++i) {
    const int l = LeadOrder[i];
    if (!QrsLead(l, false) || !(Tc(l)[TcQRS] < 0.24f)) continue;
    // The strict comparison keeps the earlier lead of LeadOrder when widths are equal.
    if (largest == 0 || Tc(l)[TcQRS] > Tc(largest)[TcQRS]) {
      second = largest;
      largest = l;
    }
  }
  auto tallTwoR = [](int l, float limit) { return Notched(l) && Tc(l)[TcR1] > limit && Tc(l)[TcR2] > limit; };
  float qrs = 0;
  if (largest != 0) {
    if (PatientAge >= 15 && tallTwoR(largest, 2.7f)) qrs = Tc(largest)[TcQRS];
    else if (PatientAge >= 15 && LeadCount <= 5) qrs = Tc(largest)[TcQRS];
    else if (PatientAge >= 15 && second != 0 && tallTwoR(second, 7.0f)) qrs = Tc(second)[TcQRS];
    else qrs = AveragedQrs(largest);
  }
  Tc(0)[TcQRS] = qrs;
  // V1 or V2 may widen the stored value only; the local qrs stays unwidened and is the measure for
  // the narrow leads below.
  if (!FibrillationCode())
    for (int l : {kV1, kV2})
      if ((tpr.Tp[l][TpRS] == 5 || tpr.Tp[l][TpRS] == 6) && Tc(l)[TcQRS] > Tc(0)[TcQRS]) Tc(0)[TcQRS] = Tc(l)[TcQRS];
  for (int i = 1; i <= LeadCount; ++i) {
    const int l = LeadOrder[i];
    // A lead more than 0.04 s narrower loses its value: for qrs = 0.10 a width of 0.05 is cleared
    // and 0.07 is kept.
    if (Tc(l)[TcQRS] < qrs - 0.04) Tc(l)[TcRMinusS] = 0;
  }
}

// ---- Cycles of changing QRS amplitude --------------------------------------

void ChangingAmplitudes() {
  plat::Arr<float, 1, MaxLeads> previous{};
  int counted = 0;
  for (int g = 1; g <= GroupCount; ++g)
    for (int c = 1; c <= Cikl[g] - 1; ++c) {
      if (CycleMark[g][c] != 0 || CycleShapeCode[g][c] != 0) continue;
      int changed = 0;
      for (int j = 1; j <= LeadsPerGroup; ++j) {
        const int l = GroupLead(g, j);
        const auto& p = WaveParams[l][c];
        const float a = Swing(p), b = Swing(Tc(l)), dr = std::fabs(p[TcR] - R(l));
        bool change = false;
        if (a != 0 && b != 0) {
          const float d = std::fabs(a - b);
          // Larger swings are allowed more variation: 18 against 24 differs by 6 and counts as a
          // change, 24 against 30 does not unless R alone moved by more than 5.
          change = a <= 20 || b <= 20 ? d > 5 || dr > 4 : d > 6 || dr > 5;
        }
        // A cycle close to the lead's row can still differ from the last accepted cycle, which
        // need not be its direct neighbour because marked cycles are skipped.
        if (!change && previous[l] > 0 && a > 0)
          change = a > 20 && previous[l] > 20 ? std::fabs(a - previous[l]) > 6 : std::fabs(a - previous[l]) > 5;
        previous[l] = a;
        if (change) ++changed;
      }
      if (changed > RowLimits[2]) ++counted;
    }
  if (counted > 2 * RecordUnits) tpr.Tp0[Tp0Alt] = 2;
}

// ---- Axis, transition zone, low voltage, electrical position ---------------

float Positive(int l) {
  // Columns 5 and 6 are summed only if column 8 is filled too: 3 and 4 with 2 in column 8 give 7;
  // with column 8 empty, column 7 is taken alone.
  const auto& t = Tc(l);
  return t[5] > 0 && t[6] > 0 && t[8] > 0 ? t[5] + t[6] : t[7];
}
float Negative(int l) {
  const auto& t = Tc(l);
  return t[8] > 0 && t[9] > 0 && t[6] > 0 ? t[8] + t[9] : t[10];
}

double Degrees(double radians) { return radians * 180.0 / std::numbers::pi; }

// a + 180 (a <= 0) or a - 180 for a vector pointing left.
int Opposite(int a) { return a <= 0 ? a + 180 : a - 180; }

// The S type of the axis: S waves in I, II and III (class 8), unless one of
// the three leads has a small S against its R.
bool SType() {
  const auto &i = Tc(kI), &ii = Tc(kII), &iii = Tc(kIII);
  if (!(i[27] > 0.019f && ii[27] > 0.019f && (iii[27] > 0.019f || iii[26] > 0.019f) && S(kI) > 0.5f && S(kII) > 1.4f &&
        (S(kIII) > 0.5f || Q(kIII) > 0.5f)))
    return false;
  const bool low = R(kI) + S(kI) < 10 && R(kII) + S(kII) < 10 && R(kIII) + S(kIII) < 10;
  // The S is small against R here. In a low record the share tightens from 0.4 to 0.22: S 1.5 with
  // R 5 is an exception only if some limb lead reaches R + S = 10.
  auto limbException = [&](int l) {
    const float s = S(l), r = R(l);
    return s <= 3.0f && (s <= 2.0f || Tc(l)[TcSDur] < 0.04f || s <= 0.35f * r) && s <= 0.4f * r &&
           (s <= 0.22f * r || !low);
  };
  const bool exception = limbException(kI) ||
                         (S(kII) <= 3.0f && (S(kII) <= 2.0f || ii[27] < 0.04f) && S(kII) <= 0.4f * R(kII) &&
                          (S(kII) <= 0.25f * R(kII) || !low)) ||
                         limbException(kIII);
  return !exception;
}

// The axis class of an angle, moved onto the class boundary with the net
// amplitudes of the twelve leads (net = nullptr: the angle alone decides).
int AxisClass(int& a, const plat::Arr<float, 1, 6>* net) {
  auto clampMax = [&](int hi) { a = std::min(a, hi); };
  auto clampMin = [&](int lo) { a = std::max(a, lo); };
  if (net == nullptr) {
    if (a >= 111) return a < 120 ? 2 : 1;
    if (a >= 81) return a < 91 ? 3 : 2;
    if (a >= 61) return a < 70 ? 4 : 3;
    if (a >= 31) return a < 40 ? 5 : 4;
    if (a >= -9) return a < 0 ? 6 : 5;
    if (a >= -39) return a < -29 ? 7 : 6;
    return 7;
  }
  const auto& n = *net;
  if (a >= 111) {
    if (n[kAVR] < 0) return clampMax(119), 2;
    return clampMin(120), 1;
  }
  if (a >= 81) {
    if (n[kI] < 0) return clampMin(91), 2;
    return clampMax(90), 3;
  }
  if (a >= 61) {
    if (n[kAVL] >= 0 || S(kI) <= 0.6f) return clampMax(69), 4;
    return clampMin(70), 3;
  }
  if (a >= 31) {
    if (n[kIII] <= 0) return clampMax(39), 5;
    return clampMin(40), 4;
  }
  if (a >= -9) {
    if (n[kAVF] < 0) return clampMax(-1), 6;
    return clampMin(0), 5;
  }
  if (a >= -39) {
    if (n[kII] <= 0) return clampMax(-30), 7;
    return clampMin(-29), 6;
  }
  return 7;
}

// No axis for fewer than twelve leads, except in the four-lead layout that
// starts with aVL, aVF (its angle alone decides the class).
void Axis() {
  int a = 0, cls = 0;
  if (LeadsPerGroup == 4 && LeadOrder[1] == kAVL && LeadOrder[2] == kAVF) {
    const double x = Positive(kAVL) - Negative(kAVL), y = Positive(kAVF) - Negative(kAVF);
    if (x == 0) a = y <= 0 ? -120 : 60;
    else {
      a = q12e::round(Degrees(std::atan((y - x / 2) / (std::sqrt(3.0) * x / 2))));
      if (x < 0) a = Opposite(a);
    }
    cls = AxisClass(a, nullptr);
  } else if (LeadCount < 12) {
    // Leaves class and angle untouched, unlike the near-zero case below, which writes 0 to both.
    return;
  } else {
    plat::Arr<float, 1, 6> net{};
    for (int l = kI; l <= kAVF; ++l) net[l] = Positive(l) - Negative(l) - Q(l);
    if (net[kI] == 0) a = net[kAVF] <= 0 ? -90 : 90;
    else {
      a = q12e::round(Degrees(std::atan(static_cast<double>(net[kAVF]) / net[kI])));
      if (net[kI] < 0) a = Opposite(a);
    }
    // Rounding can lose the sign of aVF: I = -10, aVF = -0.05 rounds to 0, turns into 180 and is
    // set to -175.
    if (a > 155 && net[kAVF] < 0) a = -175;
    if (a < -155 && net[kAVF] > 0) a = 175;
    cls = SType() ? 8 : AxisClass(a, &net);
    if (cls != 8 && std::fabs(net[kI]) < 0.55f && std::fabs(net[kAVF]) < 0.55f) {
      cls = 0;
      a = 0;
    }
  }
  tpr.Tp0[Tp0Eos] = cls;
  Tc(0)[TcElO] = static_cast<float>(a);
}

// Finds z, the last of V1 to V5 still on V1's side of R = S, and reports whichever of z and z + 1
// is closer to balance. With S - R = 6 in V3 and R - S = 2 in V4, m is 4 and the result is 4.
// Equal R and S in V1 or V6 give no zone.
void TransitionZone() {
  const int first = kV1, last = kV6;
  int z = 0;
  float m = 0;
  if (S(first) < R(first) && R(last) < S(last)) {
    z = kV1;
    for (int l = kV2; l <= kV5; ++l)
      if (S(l) < R(l)) z = l;
    m = (R(z) - S(z)) - (S(z + 1) - R(z + 1));
  } else if (R(first) < S(first) && S(last) < R(last)) {
    z = kV1;
    for (int l = kV2; l <= kV5; ++l)
      if (R(l) < S(l)) z = l;
    m = (S(z) - R(z)) - (R(z + 1) - S(z + 1));
  } else {
    return;
  }
  const float e1 = S(z) + R(z), e2 = R(z + 1) + S(z + 1);
  // If the margins are nearly equal but the swings are not, the lead with the smaller swing wins.
  if (std::fabs(m) >= 0.3f || std::fabs(e1 - e2) <= 0.3f) tpr.Tp0[Tp0PerZo] = m >= 0 ? z - 5 : z - 6;
  else tpr.Tp0[Tp0PerZo] = e2 <= e1 ? z - 5 : z - 6;
  TMarginWork = m;
}

// The limb finding takes precedence when both hold.
void LowVoltage() {
  bool limbs = true, chest = true;
  for (int l = kI; l <= kAVF; ++l) limbs = limbs && Swing(Tc(l)) < 6.1f;
  for (int l = kV1; l <= kV6; ++l) chest = chest && Swing(Tc(l)) <= 10.0f;
  if (limbs) tpr.Tp0[Tp0Snizh] = 2;
  else if (chest) tpr.Tp0[Tp0Snizh] = 3;
}

void ElectricalPosition() {
  const float dV1 = R(kV1) - S(kV1), dV6 = R(kV6) - S(kV6);
  // Compares the lead's net sign with V1. A result of 0 on either side leaves code 6. With V1 at
  // -8, V6 at +10 and aVF at +6, aVF gives 3; a small aVL gives 1, so the code is 3.
  auto position = [&](int l) {
    if (R(l) + S(l) < 5.0f) return 1;
    const bool sameSign = dV1 * (R(l) - S(l)) > 0;
    if (dV6 * dV1 <= 0) return sameSign ? 2 : 3;
    return sameSign ? 4 : 0;
  };
  const int p = position(kAVF), q = position(kAVL);
  auto in34 = [](int x) { return x == 3 || x == 4; };
  int code = 6;
  if (p != 0 && q != 0) {
    if (p == 1 && in34(q)) code = 4;
    else if (p == 2 && in34(q)) code = 5;
    else if (q == 1 && in34(p)) code = 3;
    else if (q == 2 && in34(p)) code = 2;
    else if (in34(p) && in34(q)) code = 1;
  }
  tpr.Tp0[Tp0Epoz] = code;
}

// ---- Rates and patient codes ---------------------------------------------------

void Rates() {
  TcHrConclusion() = HeartRate;
  TcHrConclusionMin() = MinHeartRate;
  TcHrConclusionMax() = MaxHeartRate;
  for (int row : {0, 1}) {
    auto& t = Tc(row);
    // A mean rate outside its own limits discredits both limits, so both are cleared.
    if (t[31] < t[32] || t[31] > t[33]) {
      t[32] = 0;
      t[33] = 0;
    }
  }
  // Set after that check and so not subject to it; 300 samples give a rate of 50.
  if (RRLongestNormal > 0) TcHrConclusionMin() = static_cast<float>(q12e::round(15000.0 / RRLongestNormal));
}

void PatientCodes() {
  Tc(0)[TcDnei] = ish.dni >= 1 ? static_cast<float>(ish.dni) : 0.0f;
  if (ish.ads > 0 && ish.add > 0) {
    // A third of the difference is added to the lower pressure: 170 over 100 gives 123.3. At age
    // 50 the norm is 94.5 and the limit 113.4, hence class 2.
    const double mean = ish.add + (ish.ads - ish.add) / 3.0;
    const int age = PatientAge;
    const float norm = age < 19 ? 82.4f : age <= 60 ? 83 + 0.36f * (age - 18) : age <= 70 ? 97.77f : 96.13f;
    tpr.Tp0[Tp0ADgip] = mean > 1.2 * norm ? 2 : 1;
  }
  tpr.Tp0[Tp0Pol] = ish.POL.str() == "М" ? 1 : 2;
  tpr.Tp0[Tp0Diagn] = ish.kd1.get();
  tpr.Tp0[Tp0Diagn2] = ish.kd2.get();
  tpr.Tp0[Tp0Medik] = ish.medik.get();
  Tc(0)[TcSokol] = std::max(R(kV5), R(kV6)) + S(kV1);
}

} // namespace

// For RR 100 samples (0.4 s) and PQ 0.18 the cut QT is 0.22; over the root of RR that is 0.348, so
// it becomes 0. QTc is then not recomputed and keeps its earlier value.
void LimitRecordQT() {
  const float pq = Tc(0)[TcPQ];
  if (GlobalMeanRR > 0 && pq > 0) {
    const double rr = GlobalMeanRR / 250.0;
    if (rr - pq < QTWork) {
      QTWork = static_cast<float>(rr - pq);
      if (QTWork / std::sqrt(rr) < 0.36) QTWork = 0;
      Tc(0)[TcQT] = QTWork;
    }
  }
  if (Tc(0)[TcQT] > 0 && InitialGlobalMeanRR > 0)
    Tc(0)[TcQTc] = static_cast<float>(Tc(0)[TcQT] / std::sqrt(InitialGlobalMeanRR / 250.0));
  QTNormOut = QtcNorm > 0 ? QtcNorm : 0.0f;
}

void SummariseRecord() {
  Tc(0)[TcVozr] = PatientAge;
  for (int l = 1; l <= MaxLeads; ++l) Tc(l)[TcTPlusMinus] = Tc(l)[TcTPlus] - Tc(l)[TcTMinus];
  BaselineWaves();
  RecordQrs();
  ChangingAmplitudes();
  tpr.Tp0[Tp0Konst] = ish.kons.get();
  Axis();
  if (LeadCount == 12) {
    TransitionZone();
    LowVoltage();
    ElectricalPosition();
  }
  LimitRecordQT();
  const int code = RhythmCodeNow();
  if (code == 4 || code == 6 || code == 9 || code == 10 || code == 12 || code == 13) tpr.Tp0[Tp0IzmPQ] = 1;
  Rates();
  PatientCodes();
}

} // namespace q12e
