/*
 * Turns steps of the lead's signal into angles, places wave points from the polyline's vertices
 * and measures the waves between them. Points, Heights and the isoline are read from DelinContext,
 * and results go back into its Points and Params or are returned, so the caller must have the
 * points, and for isoline crossings also the heights, up to date. Fractional steps go through a
 * table kept here; whole-number steps come through StepAngleCache, which calls back for an angle
 * it lacks.
 */
#include "engine/waves/WavePointRoutines.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <numbers>

#include "engine/state/LayoutState.h"
#include "engine/state/SignalState.h"
#include "engine/state/Stage2State.h"
#include "engine/state/Stage3State.h"
#include "engine/waves/EndOfT.h"

namespace q12e {

namespace {

float slopeAngle(long double rise, long double run) {
  // A step of 0 over 0 gives 0 here instead of a NaN from the division. Being an arctangent of the
  // ratio, a negative run flips the sign: 5 over -5 gives -45.
  if (run == 0) return rise > 0 ? 90.0f : rise < 0 ? -90.0f : 0.0f;
  return static_cast<float>(std::atan(rise / run) * 180.0L / std::numbers::pi_v<long double>);
}

// The same for any rise and run, by their bits (x87 extended precision: a
// 64-bit significand, then 16 bits of sign and exponent, then padding of no
// fixed content); elsewhere each is computed.
class SlopeAngleCache {
public:
  // get() reads the sign and exponent at byte 8, which only this layout has, so other platforms
  // must not reach it.
  static constexpr bool kUsable = std::numeric_limits<long double>::digits == 64;
  float get(long double rise, long double run) {
    Slot key;
    std::memcpy(&key.rise, &rise, sizeof key.rise);
    std::memcpy(&key.run, &run, sizeof key.run);
    std::uint16_t e1, e2;
    std::memcpy(&e1, reinterpret_cast<const unsigned char*>(&rise) + 8, sizeof e1);
    std::memcpy(&e2, reinterpret_cast<const unsigned char*>(&run) + 8, sizeof e2);
    // The significand alone does not tell 1 from 2, so the exponents belong to the key. The
    // padding stays out, or equal values could miss.
    key.exponents = static_cast<std::uint32_t>(e1) << 16 | e2;
    key.used = true;
    // The top 10 bits of the product pick one of the 1024 slots, so the shift and the array size
    // must change together. Colliding steps replace each other, which costs a new computation but
    // never gives a wrong angle, as the whole key is compared.
    Slot& slot = slots_[((key.rise ^ (key.run * 0x9E3779B97F4A7C15u) ^ key.exponents) * 0xC2B2AE3D27D4EB4Fu) >> 54];
    if (slot.rise != key.rise || slot.run != key.run || slot.exponents != key.exponents || !slot.used) {
      key.value = slopeAngle(rise, run);
      slot = key;
    }
    return slot.value;
  }

private:
  struct Slot {
    std::uint64_t rise = 0, run = 0;
    std::uint32_t exponents = 0;
    bool used = false;
    float value = 0;
  };
  Slot slots_[1024]{};
};

SlopeAngleCache slopeAngles;

} // namespace

float SlopeAngle(long double rise, long double run) {
  if constexpr (SlopeAngleCache::kUsable) return slopeAngles.get(rise, run);
  else return slopeAngle(rise, run);
}

// Skips the table above, since StepAngleCache keeps these results itself.
float ComputedSlopeAngle(std::int32_t rise, std::int32_t run) { return slopeAngle(rise, run); }

void PointFromExtreme(int k, int v) {
  DelinContext.Points[k] = ApproxExtreme[v] != 0 ? ApproxExtreme[v] : ApproxVertex[v];
  if (k == 3 || k == 4) {
    POnsetCandidate = 0;
    POnsetCandidateTurn = 0;
  }
}

void PointFromFlat(int k, int v) { DelinContext.Points[k] = ApproxFlat[v] != 0 ? ApproxFlat[v] : ApproxVertex[v]; }

std::int32_t IsolineCrossing(int lead, int a, int b) {
  const TDelinContext& ctx = DelinContext;
  const long pa = ctx.Points[a], pb = ctx.Points[b], ha = ctx.Heights[a], hb = ctx.Heights[b];
  // Equal heights must be caught first, as the estimate divides by their difference.
  if (hb - ha == 0) return static_cast<std::int32_t>(pa);
  if (pa == 0) return static_cast<std::int32_t>(pb);
  if (pb == 0) return static_cast<std::int32_t>(pa);
  // Heights of -20 at 100 and 30 at 150 give 0.4 of the 50 samples, so 120.
  const long estimate =
      q12e::round(static_cast<double>(ha) / static_cast<double>(ha - hb) * static_cast<double>(pb - pa)) + pa;
  const long step = pa < pb ? 1 : -1;
  long i = pa, pos = 0, h = 0;
  bool found = false;
  while (i + step != pb && h <= 0) {
    i += step;
    const long s = SparseSignal[lead][i];
    if (s > NoSample) {
      h = plat::chk16(q12e::round(static_cast<double>(s) -
                                  (static_cast<double>(i - ctx.IsoRight) * ctx.IsoSlope + ctx.IsoRightLevel)));
      if (h <= 0) {
        pos = i;
        found = true;
      }
    } else {
      // A gap discards the position found but not the walk: h stays at or below 0, and a later
      // sample under the isoline sets it again.
      found = false;
    }
  }
  return found ? static_cast<std::int32_t>(pos) : NearestValidPoint(lead, static_cast<std::int32_t>(estimate));
}

void MeasureTurnAtPoint(int lead, int a, int b, int c) {
  auto& P = DelinContext.Points;
  long pa = P[a], pb = P[b], pc = P[c];
  if (a == b || b == c || pa >= pb || pb >= pc) return;
  if (pb - pa >= 15) pa = NearestValidPoint(lead, static_cast<std::int32_t>(pa + 5));
  if (pc - pb >= 15) pc = NearestValidPoint(lead, static_cast<std::int32_t>(pc - 5));
  const auto& S = SparseSignal[lead];
  const float rise = StepSlopeAngle(S[pb] - S[pa], 2 * (pb - pa));
  const float fall = StepSlopeAngle(S[pc] - S[pb], 2 * (pc - pb));
  // Negative for an upright peak: 20 up and 20 down over 10 samples each give -45 - 45 = -90, the
  // runs being doubled.
  DelinContext.Params[TcSimT] = fall - rise;
}

void MeasurePeakWidth(int lead) {
  auto& ctx = DelinContext;
  const auto& P = ctx.Points;
  const auto& A = AnSignal[lead];
  ctx.Params[TcVVO] = 0;
  if (P[9] == 0 && P[11] == 0) return;
  long peak;
  if (P[9] > 0 && P[11] > 0) peak = A[P[11]] > A[P[9]] ? P[11] : P[9];
  else peak = P[9] > 0 ? P[9] : P[11];
  const long top = A[peak];
  const long height = plat::chk16(top - A[P[8]]);
  // With 90 at the peak and -10 at point 8 the level is 30.
  const long level = plat::chk16(A[P[8]] + q12e::round(0.4 * static_cast<double>(height)));
  // Each edge must also stand 10 above its own end point, and neither passes the peak.
  long i = P[6];
  while (i < peak && (A[i] == NoSample || A[i] - A[P[6]] < 10 || A[i] < level)) ++i;
  long j = P[13];
  while (j > peak && (A[j] == NoSample || A[j] - A[P[13]] < 10 || A[j] < level)) --j;
  ctx.Params[TcVVO] = static_cast<float>(j - i + 1);
}

std::int32_t LocalMaxPos(int lead, std::int32_t p) {
  long best = -1000;
  std::int32_t pos = p;
  for (std::int32_t i = p - 3; i <= p + 3; ++i)
    if (AnSignal[lead][i] > best) {
      best = AnSignal[lead][i];
      pos = i;
    }
  return pos;
}

std::int32_t LocalMinPos(int lead, std::int32_t p) {
  long best = 1000;
  std::int32_t pos = p;
  for (std::int32_t i = p - 3; i <= p + 3; ++i)
    if (AnSignal[lead][i] < best) {
      best = AnSignal[lead][i];
      pos = i;
    }
  return pos;
}

float PeakBendAngle(int lead, std::int32_t p) {
  // Near the start of the record there are no flanks to measure.
  if (p == 0 || p - 5 < 1) return 0;
  const auto& A = AnSignal[lead];
  const long d = A[p] - q12e::round((static_cast<double>(A[p - 5]) + A[p + 5]) / 2.0);
  // Flips a trough so that the search below can look for a maximum in both cases.
  const long sign = d >= 0 ? 1 : -1;
  double best = -32000.0;
  long pos = 0, count = 0;
  for (long i = p - 3; i <= p + 3; ++i) {
    const double v = static_cast<double>(A[i] * sign);
    if (v > best) {
      best = v;
      pos = i;
      count = 1;
    } else if (v == best) {
      ++count;
    }
  }
  if (pos == 0) return 0;
  // Centres on a flat top: three equal samples from 100 on give 101.
  const long m = pos + q12e::round(static_cast<double>(count - 1) / 2.0);
  const long e = (A[m - 1] - A[m + 1]) * sign;
  long left, right;
  // The flanks start beyond the higher neighbour, so a top leaning left is taken as m - 1 and m;
  // on a tie the next pair out decides.
  if (e > 0 || (e == 0 && (A[m - 2] - A[m + 2]) * sign > 0)) {
    left = m - 2;
    right = m + 1;
  } else {
    left = m - 1;
    right = m + 2;
  }
  // Keeps both five-sample flanks within samples 1 to SampleCount.
  if (left <= 5 || right > SampleCount - 5) return 0;
  const float up = StepSlopeAngle(A[left] - A[left - 5], 6);
  const float down = StepSlopeAngle(A[right + 5] - A[right], 6);
  return std::fabs(up - down);
}

} // namespace q12e
