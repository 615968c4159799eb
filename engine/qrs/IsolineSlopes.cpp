// Isoline slope between consecutive complexes.
#include "engine/qrs/IsolineSlopes.h"

#include <cmath>

#include "engine/qrs/Stage1Support.h"
#include "engine/state/BeatState.h"
#include "engine/state/LayoutState.h"
#include "engine/state/SignalState.h"
#include "engine/state/Stage1State.h"

namespace q12e {

namespace {

// Doubles as a threshold: defined() asks for a value above it, so a measured slope of -100 or
// lower would also count as undefined.
constexpr float kUndefined = -100.0f;

// One slope candidate per pair of cycles, with its two agreement counts.
struct Candidates {
  plat::Arr<float, 1, MaxCycles> value;
  plat::Arr<std::uint8_t, 1, MaxCycles> neighbours{};
  plat::Arr<std::uint8_t, 1, MaxCycles> cross{};
  Candidates() { value.fill(kUndefined); }
  bool defined(long c) const { return value[c] > kUndefined; }
  int score(long c) const { return neighbours[c] + cross[c]; }
};

bool close(float a, float b) { return std::fabs(a - b) < 0.1; }

// Defined entries at most two pairs apart that agree within 0.1 count for each other.
void neighbourAgreement(Candidates& x, long pairs) {
  // prev is the last defined pair, so one undefined pair may lie between two that are compared. A
  // value that agrees on both sides gets 1 from the earlier and 1 more from the later, hence at
  // most 2: slopes 0.02, 0.05, 0.30 give counts 1, 1, 0.
  long prev = 0;
  for (long c = 1; c <= pairs; ++c) {
    if (!x.defined(c)) continue;
    if (prev > 0 && c - prev <= 2 && close(x.value[c], x.value[prev])) {
      x.neighbours[prev] += 1;
      x.neighbours[c] = 1;
    }
    prev = c;
  }
}

void leadSlopes(int g, int L) {
  const long pairs = Cikl[g] - 1;
  Candidates A, B, C;
  const auto& sig = AnSignal[L];
  auto slope = [&](const LeadCycleSlots<std::int32_t>& points, long c) {
    const long p = points[L][c], q = points[L][c + 1];
    if (p <= 0 || q <= 0) return kUndefined;
    // Divided by the beat interval, not by q - p, so the three candidates of a pair share one
    // denominator.
    return static_cast<float>(static_cast<double>(sig[q] - sig[p]) / static_cast<double>(RR[g][c]));
  };
  for (long c = 1; c <= pairs; ++c) {
    // Without a positive interval all three candidates stay undefined, and the division never
    // meets a zero.
    if (RR[g][c] <= 0) continue;
    if (CycleMark[g][c] == 0 && CycleMark[g][c + 1] == 0) {
      A.value[c] = slope(QrsPeak, c);
      B.value[c] = slope(QrsTrough, c);
    }
    C.value[c] = slope(QrsOnset, c);
  }
  neighbourAgreement(A, pairs);
  neighbourAgreement(B, pairs);
  neighbourAgreement(C, pairs);
  for (long c = 1; c <= pairs; ++c) {
    const float a = A.value[c], b = B.value[c], s = C.value[c];
    // Testing one side is enough: an undefined partner at -100 is within 0.1 only of slopes below
    // -99.9.
    if (A.defined(c) && close(a, b)) {
      A.cross[c] += 1;
      B.cross[c] += 1;
    }
    if (A.defined(c) && close(a, s)) {
      A.cross[c] += 1;
      C.cross[c] += 1;
    }
    if (B.defined(c) && close(b, s)) {
      B.cross[c] += 1;
      C.cross[c] += 1;
    }
  }
  for (long c = 1; c <= pairs; ++c) {
    const int sA = A.score(c), sB = B.score(c), sC = C.score(c);
    const float a = A.value[c], b = B.value[c], s = C.value[c];
    float chosen;
    // A score wins only when strictly ahead of both others. On a tie for the lead even the lowest
    // score can be taken: a 0.30, b 0.35, s 0.05 score 1, 1, 0 without neighbours, and s is
    // chosen.
    if (sC > sA && sC > sB) chosen = s;
    else if (sA > sC && sA > sB) chosen = a;
    else if (sB > sC && sB > sA) chosen = b;
    // No clear winner: the smallest magnitude (an undefined value counts 100).
    else if (std::fabs(a) >= std::fabs(s) && std::fabs(b) >= std::fabs(s)) chosen = s;
    else if (std::fabs(s) >= std::fabs(a) && std::fabs(b) >= std::fabs(a)) chosen = a;
    else chosen = b;
    IsolineSlope[L][c] = chosen;
  }
}

} // namespace

void EstimateIsolineSlopes() {
  for (int g = 1; g <= GroupCount; ++g)
    for (int j = 1; j <= LeadsPerGroup; ++j) leadSlopes(g, GroupLead(g, j));
}

} // namespace q12e
