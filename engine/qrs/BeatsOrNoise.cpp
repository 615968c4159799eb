// Whether the cycles of a lead group are heart beats or peaks of noise.
#include "engine/qrs/BeatsOrNoise.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "engine/qrs/Stage1Support.h"
#include "engine/state/LayoutState.h"
#include "engine/state/SignalState.h"
#include "engine/state/Stage1State.h"

namespace q12e {

namespace {

// The stretch around a cycle's reference position, in samples at 250 per
// second: 40 ms before it to 120 ms after it; the change is taken over
// 16 ms (from 2 samples before a sample to 2 after it).
constexpr long kBefore = 10;
constexpr long kAfter = 30;
constexpr long kHalfSpan = 2;

// The change of lead l's signal around sample i.
long change(int l, long i) {
  return std::labs(static_cast<long>(AnSignal[l][i + kHalfSpan]) - AnSignal[l][i - kHalfSpan]);
}

// The cycles of group g whose stretch lies inside the record.
std::vector<long> judgedCycles(int g) {
  std::vector<long> cycles;
  for (long k = 1; k <= Cikl[g]; ++k)
    if (X6[g][k] - kBefore > kHalfSpan && X6[g][k] + kAfter + kHalfSpan <= SampleCount) cycles.push_back(k);
  return cycles;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

} // namespace

double StandOutOfLead(int g, int l) {
  const std::vector<long> cycles = judgedCycles(g);
  if (cycles.size() < 3) return 0.0;
  std::vector<double> all;
  all.reserve(static_cast<std::size_t>(SampleCount));
  for (long i = 1 + kHalfSpan; i + kHalfSpan <= SampleCount; ++i) all.push_back(static_cast<double>(change(l, i)));
  const double typical = std::max(median(all), 1.0);
  std::vector<double> steepest;
  steepest.reserve(cycles.size());
  for (const long k : cycles) {
    long m = 0;
    for (long i = X6[g][k] - kBefore; i <= X6[g][k] + kAfter; ++i) m = std::max(m, change(l, i));
    steepest.push_back(static_cast<double>(m));
  }
  return median(steepest) / typical;
}

bool ComplexesAreBeats(int g) {
  if (CalibrationMode != 0 || judgedCycles(g).size() < 3) return true;
  for (int j = 1; j <= LeadsPerGroup; ++j)
    if (StandOutOfLead(g, GroupLead(g, j)) >= kStandOut) return true;
  return false;
}

} // namespace q12e
