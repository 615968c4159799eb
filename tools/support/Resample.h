// Polyphase resampling by a rational factor up / down, the way the 500-Hz
// windows of MIT-BIH record 100 in the shared recordings were made from the
// 360-Hz original: a low-pass FIR of 2 x 10 x max(up, down) + 1 taps (a
// Kaiser-windowed sinc, beta 5, cut-off at the lower of the two Nyquist
// rates, unit gain at 0 Hz times up), centred so that output sample k lies
// at input time k x down / up, and zeros outside the input.
#pragma once
#include <cmath>
#include <cstddef>
#include <vector>

namespace testsupport {

namespace detail {

// The modified Bessel function of the first kind, order 0 (its power series).
inline double besselI0(double x) {
  double sum = 1.0, term = 1.0;
  for (int k = 1; k < 500; ++k) {
    const double f = x / 2.0 / k;
    term *= f * f;
    sum += term;
    if (term < 1e-17 * sum) break;
  }
  return sum;
}

} // namespace detail

// The low-pass filter of resamplePolyphase: 2 x half + 1 taps.
inline std::vector<double> polyphaseFilter(int up, int down) {
  const int rate = up > down ? up : down;
  const int half = 10 * rate;
  const std::size_t taps = static_cast<std::size_t>(2 * half + 1);
  const double cutoff = 1.0 / rate, beta = 5.0, pi = std::acos(-1.0);
  std::vector<double> h(taps);
  double sum = 0;
  for (std::size_t n = 0; n < taps; ++n) {
    const double m = static_cast<double>(n) - half;
    const double sinc = m == 0 ? 1.0 : std::sin(pi * cutoff * m) / (pi * cutoff * m);
    const double r = 2.0 * static_cast<double>(n) / static_cast<double>(taps - 1) - 1.0;
    const double window = detail::besselI0(beta * std::sqrt(1.0 - r * r)) / detail::besselI0(beta);
    h[n] = cutoff * sinc * window;
    sum += h[n];
  }
  for (double& v : h) v = v / sum * up;
  return h;
}

// x resampled to up / down times its rate: ceil(size x up / down) samples.
inline std::vector<double> resamplePolyphase(const std::vector<double>& x, int up, int down) {
  const std::vector<double> h = polyphaseFilter(up, down);
  const long half = static_cast<long>(h.size() / 2), n = static_cast<long>(x.size());
  const long count = (n * up + down - 1) / down;
  std::vector<double> y(static_cast<std::size_t>(count));
  for (long k = 0; k < count; ++k) {
    const long c = half + k * down;  // the output's place on the upsampled axis
    long first = c - 2 * half <= 0 ? 0 : (c - 2 * half + up - 1) / up;
    const long last = c / up < n - 1 ? c / up : n - 1;
    double s = 0;
    for (long i = first; i <= last; ++i) s += x[static_cast<std::size_t>(i)] * h[static_cast<std::size_t>(c - i * up)];
    y[static_cast<std::size_t>(k)] = s;
  }
  return y;
}

} // namespace testsupport
