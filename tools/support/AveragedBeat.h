// An independent measurement of the QRS onset and end, for checking the
// engine's delineation on real recordings: beats found on the summed slope
// of all leads, every lead's beats averaged around them, and on each
// averaged beat the onset and the end of the QRS from its steepest slope
// (the complex runs while the slope is above a tenth of the steepest or the
// signal is away from the isoline before it, respectively the level after
// it). Nothing of the engine is used. Samples at the recording's own rate.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace testsupport {

using Channels = std::vector<std::vector<int>>;

// The slope of x at i: the difference over +-h samples per sample.
inline double slopeAt(const std::vector<double>& x, long i, long h) {
  const long n = static_cast<long>(x.size());
  const long a = std::max(0L, i - h), b = std::min(n - 1, i + h);
  return b > a ? (x[static_cast<std::size_t>(b)] - x[static_cast<std::size_t>(a)]) / static_cast<double>(b - a) : 0.0;
}

// The beats of the channels (sample indices of the steepest summed slope of
// each complex), found where the summed absolute slope of all leads,
// smoothed over 40 ms, peaks above half of its 99th percentile, at least
// 250 ms apart; beats within `edge` seconds of either end are left out.
inline std::vector<long> detectBeats(const Channels& channels, int rate, double edge = 0.3) {
  const long n = static_cast<long>(channels.front().size()), h = std::max(1, rate / 125);
  std::vector<double> v(static_cast<std::size_t>(n), 0.0);
  for (const auto& c : channels) {
    const std::vector<double> x(c.begin(), c.end());
    for (long i = 0; i < n; ++i) v[static_cast<std::size_t>(i)] += std::fabs(slopeAt(x, i, h));
  }
  const long w = std::max(1, rate / 25);
  std::vector<double> s(static_cast<std::size_t>(n), 0.0);
  double run = 0;
  for (long i = 0; i < n; ++i) {
    run += v[static_cast<std::size_t>(i)];
    if (i >= w) run -= v[static_cast<std::size_t>(i - w)];
    s[static_cast<std::size_t>(std::max(0L, i - w / 2))] = run / static_cast<double>(w);
  }
  std::vector<double> sorted = s;
  std::nth_element(sorted.begin(), sorted.begin() + static_cast<long>(0.99 * static_cast<double>(n)), sorted.end());
  const double threshold = 0.5 * sorted[static_cast<std::size_t>(0.99 * static_cast<double>(n))];
  const long gap = rate / 4, margin = static_cast<long>(edge * rate);
  std::vector<long> beats;
  for (long i = 0; i < n; ++i) {
    if (s[static_cast<std::size_t>(i)] < threshold) continue;
    long top = i;
    for (long j = i; j < std::min(n, i + gap); ++j)
      if (s[static_cast<std::size_t>(j)] > s[static_cast<std::size_t>(top)]) top = j;
    if (top != i) continue;  // not the highest point within 250 ms after it
    if (!beats.empty() && i - beats.back() < gap) {
      if (s[static_cast<std::size_t>(i)] > s[static_cast<std::size_t>(beats.back())]) beats.back() = i;
      continue;
    }
    beats.push_back(i);
  }
  // The fiducial: the steepest summed slope within 40 ms of the smoothed peak.
  for (long& b : beats) {
    long best = b;
    for (long j = std::max(0L, b - w); j <= std::min(n - 1, b + w); ++j)
      if (v[static_cast<std::size_t>(j)] > v[static_cast<std::size_t>(best)]) best = j;
    b = best;
  }
  std::erase_if(beats, [&](long b) { return b < margin || b >= n - margin; });
  return beats;
}

// The mean of the channel's stretches [b - before, b + after] around the
// beats (those that fit in the channel).
inline std::vector<double> averagedBeat(const std::vector<int>& channel, const std::vector<long>& beats, long before,
                                        long after) {
  std::vector<double> mean(static_cast<std::size_t>(before + after + 1), 0.0);
  long used = 0;
  for (const long b : beats) {
    if (b - before < 0 || b + after >= static_cast<long>(channel.size())) continue;
    for (long i = -before; i <= after; ++i)
      mean[static_cast<std::size_t>(i + before)] += channel[static_cast<std::size_t>(b + i)];
    ++used;
  }
  if (used > 0)
    for (double& m : mean) m /= static_cast<double>(used);
  return mean;
}

// Onset and end of the QRS of an averaged beat, as indices into it, around
// its fiducial index (both 0 when the beat shows no complex), and the levels
// the walks went back to: the isoline before the complex and the level after
// it (an ST segment off the isoline carries the end with it).
struct QrsBounds {
  long onset = 0, end = 0;
  double before = 0, after = 0;
};

namespace detail {

// The level of the flattest 20 ms of x in [from, to].
inline double flattestLevel(const std::vector<double>& x, long from, long to, long width) {
  double best = -1, level = 0;
  for (long a = std::max(0L, from); a + width <= std::min<long>(to, static_cast<long>(x.size()) - 1); ++a) {
    const auto [lo, hi] = std::minmax_element(x.begin() + a, x.begin() + a + width + 1);
    if (best < 0 || *hi - *lo < best) {
      best = *hi - *lo;
      double sum = 0;
      for (long i = a; i <= a + width; ++i) sum += x[static_cast<std::size_t>(i)];
      level = sum / static_cast<double>(width + 1);
    }
  }
  return level;
}

} // namespace detail

// The complex is looked for from 100 ms before to 120 ms after the
// fiducial; the isoline before it is the flattest 20 ms of 200 to 40 ms
// before the fiducial, the level after it the flattest 20 ms of 60 to 200 ms
// after. From the first and the last point whose slope reaches 0.3 of the
// steepest, the walk goes out while the slope is above 0.1 of the steepest
// or the signal stands more than 0.05 of the complex's swing, and at least
// `floor` units, off the level.
inline QrsBounds steepestSlopeBounds(const std::vector<double>& beat, int rate, long fiducial, double floor) {
  const auto ms = [rate](double t) { return static_cast<long>(std::lround(t * rate / 1000.0)); };
  const long n = static_cast<long>(beat.size()), h = std::max(1L, ms(4));
  const long from = std::max(0L, fiducial - ms(100)), to = std::min(n - 1, fiducial + ms(120));
  double steepest = 0, lo = beat[static_cast<std::size_t>(from)], hi = lo;
  for (long i = from; i <= to; ++i) {
    steepest = std::max(steepest, std::fabs(slopeAt(beat, i, h)));
    lo = std::min(lo, beat[static_cast<std::size_t>(i)]);
    hi = std::max(hi, beat[static_cast<std::size_t>(i)]);
  }
  QrsBounds q;
  if (!(steepest > 0)) return q;
  long first = -1, last = -1;
  for (long i = from; i <= to; ++i)
    if (std::fabs(slopeAt(beat, i, h)) >= 0.3 * steepest) {
      if (first < 0) first = i;
      last = i;
    }
  const double before = detail::flattestLevel(beat, fiducial - ms(120), fiducial - ms(30), ms(16));
  const double after = detail::flattestLevel(beat, fiducial + ms(40), fiducial + ms(160), ms(16));
  const double off = std::max(0.02 * (hi - lo), floor);
  auto inside = [&](long i, double level) {
    return std::fabs(slopeAt(beat, i, h)) > 0.05 * steepest ||
           std::fabs(beat[static_cast<std::size_t>(i)] - level) > off;
  };
  q.before = before;
  q.after = after;
  q.onset = first;
  while (q.onset > 0 && q.onset > fiducial - ms(200) && inside(q.onset - 1, before)) --q.onset;
  q.end = last;
  while (q.end < n - 1 && q.end < fiducial + ms(200) && inside(q.end + 1, after)) ++q.end;
  return q;
}

// The median of the channel's stretches [b - before, b + after] around the
// beats (those that fit in the channel), sample by sample.
inline std::vector<double> medianBeat(const std::vector<int>& channel, const std::vector<long>& beats, long before,
                                      long after) {
  std::vector<double> out(static_cast<std::size_t>(before + after + 1), 0.0);
  std::vector<double> values;
  for (long i = -before; i <= after; ++i) {
    values.clear();
    for (const long b : beats)
      if (b - before >= 0 && b + after < static_cast<long>(channel.size()))
        values.push_back(channel[static_cast<std::size_t>(b + i)]);
    if (values.empty()) continue;
    const auto mid = values.begin() + static_cast<long>(values.size() / 2);
    std::nth_element(values.begin(), mid, values.end());
    double m = *mid;
    if (values.size() % 2 == 0) m = (m + *std::max_element(values.begin(), mid)) / 2;
    out[static_cast<std::size_t>(i + before)] = m;
  }
  return out;
}

// The QRS of the whole record from the spatial velocity of its median beats:
// the root of the summed squared slopes (over +-2 ms) of the leads. Over
// 100 ms before to 140 ms after the fiducial, the complex is the stretch
// around the steepest point where the velocity stands above its level on
// the quietest 20 ms of 300 to 60 ms before the fiducial (the PR or TP
// stretch) by more than `share` of the steepest point's rise over that
// level, dips below it of less than 10 ms passed over. Indices into the
// beats; both 0 when there is no complex.
struct RecordQrs {
  long onset = 0, end = 0;
  double peak = 0, floor = 0;  // velocity at the steepest point and on the quiet stretch
};

inline RecordQrs spatialVelocityQrs(const std::vector<std::vector<double>>& beats, int rate, long fiducial,
                                    double share = 0.03) {
  RecordQrs q;
  if (beats.empty()) return q;
  const auto ms = [rate](double t) { return static_cast<long>(std::lround(t * rate / 1000.0)); };
  const long n = static_cast<long>(beats.front().size()), h = std::max(1L, ms(2));
  std::vector<double> v(static_cast<std::size_t>(n), 0.0);
  for (long i = 0; i < n; ++i) {
    double sum = 0;
    for (const auto& b : beats) {
      const double d = slopeAt(b, i, h);
      sum += d * d;
    }
    v[static_cast<std::size_t>(i)] = std::sqrt(sum);
  }
  const long from = std::max(h, fiducial - ms(100)), to = std::min(n - 1 - h, fiducial + ms(140));
  long top = from;
  for (long i = from; i <= to; ++i)
    if (v[static_cast<std::size_t>(i)] > v[static_cast<std::size_t>(top)]) top = i;
  // The floor: the lowest mean velocity over 20 ms of the stretch before.
  const long w = ms(20);
  double floor = -1;
  for (long a = std::max(h, fiducial - ms(300)); a + w <= fiducial - ms(60); ++a) {
    double sum = 0;
    for (long i = a; i <= a + w; ++i) sum += v[static_cast<std::size_t>(i)];
    if (floor < 0 || sum / static_cast<double>(w + 1) < floor) floor = sum / static_cast<double>(w + 1);
  }
  q.floor = std::max(floor, 0.0);
  q.peak = v[static_cast<std::size_t>(top)];
  if (!(q.peak > q.floor)) return q;
  const double threshold = q.floor + share * (q.peak - q.floor);
  // Out from the steepest point while the velocity has stood above the
  // threshold within the last 10 ms (a dip of the velocity inside the
  // complex is passed over).
  const long gap = ms(10);
  auto quietFrom = [&](long a, long step) {  // the velocity stays at or below the threshold for `gap` samples
    for (long k = 0; k < gap; ++k) {
      const long i = a + k * step;
      if (i < from || i > to) break;
      if (v[static_cast<std::size_t>(i)] > threshold) return false;
    }
    return true;
  };
  q.onset = top;
  for (long i = top - 1; i >= from && !quietFrom(i, -1); --i)
    if (v[static_cast<std::size_t>(i)] > threshold) q.onset = i;
  q.end = top;
  for (long i = top + 1; i <= to && !quietFrom(i, 1); ++i)
    if (v[static_cast<std::size_t>(i)] > threshold) q.end = i;
  return q;
}

} // namespace testsupport
