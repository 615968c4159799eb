#include "engine/waves/NotchedPWave.h"

#include "engine/state/SignalState.h"
#include "engine/state/Stage3State.h"

namespace q12e {

namespace {

// The highest sample met so far by a scan and how many samples have passed
// since it was met.
struct RunningMax {
  double max = -32000;
  std::int32_t pos = 0;
  int since = 0;
  // Takes sample j; true when it is the new maximum.
  bool Take(std::int32_t j, double value) {
    if (value > max) {
      max = value;
      pos = j;
      since = 0;
      return true;
    }
    ++since;
    return false;
  }
};

} // namespace

void CheckNotchedPWave(int lead) {
  auto& ctx = DelinContext;
  const auto& P = ctx.Points;
  const auto& A = AnSignal[lead];
  const std::int32_t onset = P[1], end = P[5];
  if (onset >= end) return;
  // The chord from the P onset to the P end, and the height of a sample
  // above it.
  const float k = static_cast<float>(static_cast<long double>(A[end] - A[onset]) / (end - onset));
  auto chord = [&](std::int32_t x) { return q12e::round(static_cast<double>(x - onset) * k + A[onset]); };
  auto aboveChord = [&](std::int32_t x) { return static_cast<I16>(A[x] - chord(x)); };
  const double half = ctx.Params[TcPPlus] / 2.0;

  // The first hump, scanning rightwards from the onset.
  std::int32_t first = 0;
  {
    RunningMax m;
    for (std::int32_t j = onset + 3; j < end - 3 && first == 0; ++j) {
      if (m.Take(j, A[j])) continue;
      const std::int32_t pk = m.pos;
      const int count = m.since;
      if (count > 2 && pk > 0) {
        const int h = aboveChord(pk);
        if (h > 5 && h > half && (A[j] < A[pk] || A[j - 1] < A[pk] || (count > 3 && A[j + 4] - A[j] > 3))) first = pk;
      } else if (pk >= onset + 5) {
        // A shoulder that flattens and rises again towards the apex.
        const int d = A[pk + 4] - A[pk];
        if (d <= 1 && d + 4 <= A[pk] - A[pk - 5]) {
          bool risesAgain = false;
          for (std::int32_t q = pk + 4; q <= P[4] - 1 && !risesAgain; ++q) risesAgain = A[q + 4] - A[q] >= d + 3;
          if (risesAgain) {
            const int h = aboveChord(pk);
            if (h > 5 && h > half) first = pk;
          }
        }
      }
    }
  }
  if (first == 0) return;

  // The second hump, scanning leftwards from the end.
  std::int32_t second = 0;
  {
    RunningMax m;
    for (std::int32_t j = end - 3; j > first + 3 && second == 0; --j) {
      if (m.Take(j, A[j])) continue;
      const std::int32_t pk = m.pos;
      const int count = m.since;
      if (count > 2 && pk > 0) {
        const int h = aboveChord(pk);
        if (h > 9 && h > half && (A[j] < A[pk] || A[j + 2] < A[pk] || count > 3)) second = pk;
      }
    }
  }
  if (second > 0 && second - first > 8) ctx.Codes[7] = 5;
}

} // namespace q12e
