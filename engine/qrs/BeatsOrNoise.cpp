// Whether the cycles of a lead group are heart beats or peaks of noise.
#include "engine/qrs/BeatsOrNoise.h"

#include <algorithm>
#include <cmath>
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
// The recurrence: the signal compared with itself one cycle later, the
// cycle taken from 0.8 to 1.2 times the median interval of the reference
// positions (the rhythm of a tachycardia varies a little); at least six
// cycles.
constexpr double kLagFrom = 0.8, kLagTo = 1.2;
constexpr long kRecurringCycles = 6;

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

double RecurrenceOfLead(int g, int l) {
  if (Cikl[g] < kRecurringCycles) return 0.0;
  std::vector<double> intervals;
  for (long k = 2; k <= Cikl[g]; ++k) intervals.push_back(static_cast<double>(X6[g][k] - X6[g][k - 1]));
  const long cycle = static_cast<long>(median(intervals)), half = cycle / 2;
  if (half < 1) return 0.0;
  // The signal less its mean over one cycle around each sample.
  std::vector<double> sums(static_cast<std::size_t>(SampleCount) + 1, 0.0);
  for (long i = 1; i <= SampleCount; ++i)
    sums[static_cast<std::size_t>(i)] = sums[static_cast<std::size_t>(i - 1)] + AnSignal[l][i];
  std::vector<double> y;
  for (long i = 1 + half; i + half <= SampleCount; ++i)
    y.push_back(AnSignal[l][i] -
                (sums[static_cast<std::size_t>(i + half)] - sums[static_cast<std::size_t>(i - half - 1)]) /
                    static_cast<double>(2 * half + 1));
  const std::size_t n = y.size();
  double best = 0;
  const auto from = static_cast<std::size_t>(std::floor(kLagFrom * static_cast<double>(cycle)));
  const auto to = static_cast<std::size_t>(std::ceil(kLagTo * static_cast<double>(cycle)));
  for (std::size_t lag = std::max<std::size_t>(from, 1); lag <= to && 2 * lag < n; ++lag) {
    double sab = 0, saa = 0, sbb = 0;
    for (std::size_t i = 0; i + lag < n; ++i) {
      sab += y[i] * y[i + lag];
      saa += y[i] * y[i];
      sbb += y[i + lag] * y[i + lag];
    }
    if (saa > 0 && sbb > 0) best = std::max(best, sab / std::sqrt(saa * sbb));
  }
  return best;
}

bool ComplexesAreBeats(int g) {
  if (CalibrationMode != 0 || judgedCycles(g).size() < 3) return true;
  for (int j = 1; j <= LeadsPerGroup; ++j) {
    const int l = GroupLead(g, j);
    const double standOut = StandOutOfLead(g, l);
    if (standOut >= kStandOut) return true;
    if (standOut >= kRecurringStandOut && RecurrenceOfLead(g, l) >= kRecurrence) return true;
  }
  return false;
}

} // namespace q12e
