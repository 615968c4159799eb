// Small routines of the wave-boundary workers: wave points from the polyline
// of the lead cycle in hand (DelinContext), isoline crossings, local extremes
// and wave measures. The P-onset vertex test is in POnsetVertex.h, the
// nearest point of the reduced signal (NearestValidPoint) in EndOfT.h.
#pragma once
#include <cstddef>
#include <cstdint>

namespace q12e {

// The angle in degrees of a step that rises by `rise` over `run` (arctan of
// their ratio in extended precision); +-90 for a step of no length. The
// delineation asks for the same steps again and again: an angle once
// computed is kept (by the bits of its arguments) and given again.
float SlopeAngle(long double rise, long double run);
// SlopeAngle of a step of whole numbers (the same value), computed.
float ComputedSlopeAngle(std::int32_t rise, std::int32_t run);

// The angles of whole-number steps already computed, by their rise and run
// (a direct-mapped cache): the walks over the samples take an angle for
// every step, a few thousand different steps tens of thousands of times per
// record, and the extended-precision arctangent is the costliest part of
// the delineation. A value found here is the one computed for these very
// arguments.
class StepAngleCache {
public:
  float get(std::int32_t rise, std::int32_t run) {
    // Steps of a rise within +-65535 and a run within +-16383 (every step of
    // a walk over the samples) are kept, any other computed each time.
    if (rise < -65535 || rise > 65535 || run < -16383 || run > 16383) return ComputedSlopeAngle(rise, run);
    const auto r = static_cast<std::uint32_t>(rise + 65535), n = static_cast<std::uint32_t>(run + 16383);
    const std::uint32_t key = (r << 15 | n) + 1;
    // Steps of one run and rises near each other share cache lines.
    Slot& slot = slots_[(n * 7863u + r) & ((1u << kSlotBits) - 1)];
    if (slot.key != key) {
      slot.key = key;
      slot.value = ComputedSlopeAngle(rise, run);
    }
    return slot.value;
  }

private:
  static constexpr int kSlotBits = 13;
  struct Slot {
    std::uint32_t key = 0;  // 0: empty
    float value = 0;
  };
  Slot slots_[std::size_t{1} << kSlotBits]{};
};
inline StepAngleCache StepAngles;

// SlopeAngle of a step of whole numbers (the same value), kept by rise and
// run.
inline float StepSlopeAngle(std::int32_t rise, std::int32_t run) { return StepAngles.get(rise, run); }

// Points[k] := ApproxExtreme[v], or ApproxVertex[v] when that is 0; for the
// P apexes k = 3 and 4 also POnsetCandidate := 0, POnsetCandidateTurn := 0.
void PointFromExtreme(int k, int v);
// Points[k] := ApproxFlat[v], or ApproxVertex[v] when that is 0.
void PointFromFlat(int k, int v);

// Where SparseSignal of the lead first comes up through the isoline of
// DelinContext walking from wave point a towards wave point b: the last
// point at or below the isoline before the first point above it; when the
// walk meets a gap there or finds none, the nearest point of the zero of the
// line through the two points' Heights. Points[a] when Heights[a] =
// Heights[b]; the other point when one of them is 0.
std::int32_t IsolineCrossing(int lead, int a, int b);

// Params[21] := the turn (degrees) of SparseSignal at wave point b between the
// rise from wave point a and the fall to wave point c (points 15 or more
// samples away are first moved 5 samples towards b). Nothing happens unless
// Points[a] < Points[b] < Points[c] with distinct a, b, c.
void MeasureTurnAtPoint(int lead, int a, int b, int c);

// Params[23] := the width in samples of the main QRS peak (wave point 9 or
// 11, the taller) at 0.4 of its height above wave point 8, between wave
// points 6 and 13 of AnSignal; 0 without wave point 9 or 11.
void MeasurePeakWidth(int lead);

// The position in p - 3 .. p + 3 with the largest (smallest) AnSignal sample,
// the first on ties; p when every sample there is -1000 or less (1000 or more).
std::int32_t LocalMaxPos(int lead, std::int32_t p);
std::int32_t LocalMinPos(int lead, std::int32_t p);

// How sharply AnSignal bends at the extreme near p: the difference of the
// angles (degrees) of the 5-sample flanks on both sides of the extreme in
// p - 3 .. p + 3; 0 for p = 0 or within 5 samples of either end of the record.
float PeakBendAngle(int lead, std::int32_t p);

} // namespace q12e
