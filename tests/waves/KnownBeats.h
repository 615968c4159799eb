// Synthetic 12-lead ECGs whose wave boundaries are known to the sample: a
// sine-arch P wave, a QRS of straight Q, R and S strokes, a flat ST
// segment and a T wave that meets the baseline at its end, each wave
// starting and ending at a known position. They go through the sample
// loader and the analysis stages as a recorded ECG does, so the points the
// delineation finds can be compared with the truth.
#pragma once
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "core/ConclLogger.h"
#include "engine/rules/EcgAnalysis.h"
#include "engine/state/AnalysisState.h"
#include "tools/support/EngineRecords.h"
#include "tools/support/SyntheticEcg.h"

namespace wavestest {

struct KnownBeatShape {
  double seconds = 10;
  double rr = 0.8;            // beat interval (s)
  double rrVariation = 0.03;  // the intervals vary by up to this (s), in a fixed pattern
  double pq = 0.160;          // P onset to QRS onset (s)
  double pDuration = 0.100;   // P onset to P end (s)
  double pScale = 1;          // P amplitude, times the lead's usual one
  double st = 0.080;          // QRS end to T onset (s)
  double tDuration = 0.200;   // T onset to T end (s)
  double noiseRms = 0;        // white noise (0.01 mV)
  double wander = 0;          // a 0.3-Hz baseline wander (0.01 mV)
  double amplitudeJitter = 0; // each beat's waves scaled by 1 +- this, at random
  double intervalJitter = 0;  // each beat interval moved by up to +- this (s), at random
  unsigned seed = 1;
};

// The truth of one beat in one lead, in analysis samples (1-based, 250 per
// second).
struct KnownBeat {
  long pOnset, pEnd, qrsOnset, qrsEnd, tEnd;
};

struct KnownBeatEcg {
  std::vector<std::vector<int>> channels;  // 12 leads at 250 per second, 0.01 mV
  // Per beat (0-based) and lead (1..12, index 0 unused).
  std::vector<std::vector<KnownBeat>> beats;
};

namespace detail {

// A sine arch from a to a + d: it leaves and meets the baseline with a
// slope, as a P wave's visible onset and end do.
inline double arch(double t, double a, double d) {
  if (t <= a || t >= a + d) return 0;
  return std::sin(std::numbers::pi * (t - a) / d);
}

// Straight strokes through (t0, 0), (t1, v), (t2, 0).
inline double stroke(double t, double t0, double t1, double t2, double v) {
  if (t <= t0 || t >= t2) return 0;
  return t <= t1 ? v * (t - t0) / (t1 - t0) : v * (t2 - t) / (t2 - t1);
}

// A T wave from a to b: a sin^2 rise to its apex at 60 % of the way and a
// quarter-cosine fall that meets the baseline with its steepest slope.
inline double tWave(double t, double a, double b) {
  if (t <= a || t >= b) return 0;
  const double top = a + 0.6 * (b - a), h = std::numbers::pi / 2;
  if (t <= top) return std::pow(std::sin(h * (t - a) / (top - a)), 2);
  return std::cos(h * (t - top) / (b - top));
}

inline long sampleOf(double t) { return std::lround(t * 250) + 1; }

} // namespace detail

inline KnownBeatEcg makeKnownBeatEcg(const KnownBeatShape& shape) {
  static constexpr double pattern[] = {0.0, 0.6, -0.4, 1.0, -0.8, 0.2, -1.0, 0.5};
  std::mt19937 random(shape.seed);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  std::normal_distribution<double> gauss(0.0, 1.0);
  std::vector<double> onsets, scale;
  for (double t = 0.45; t < shape.seconds - 0.55;) {
    onsets.push_back(std::round(t * 250) / 250);
    scale.push_back(1 + shape.amplitudeJitter * unit(random));
    t += shape.rr + shape.rrVariation * pattern[onsets.size() % 8] + shape.intervalJitter * unit(random);
  }
  const long n = std::lround(shape.seconds * 250);
  KnownBeatEcg e;
  e.channels.assign(12, std::vector<int>(static_cast<std::size_t>(n), 0));
  e.beats.assign(onsets.size(), std::vector<KnownBeat>(13));
  for (int l = 1; l <= 12; ++l) {
    const auto& w = testsupport::detail::kLeadWaves[l - 1];
    for (std::size_t k = 0; k < onsets.size(); ++k) {
      const double q0 = onsets[k];
      const double rStart = w.q != 0 ? q0 + 0.016 : q0;
      const double qrsEnd = rStart + 0.072;
      const double tOn = qrsEnd + shape.st;
      e.beats[k][static_cast<std::size_t>(l)] = {
          detail::sampleOf(q0 - shape.pq), detail::sampleOf(q0 - shape.pq + shape.pDuration), detail::sampleOf(q0),
          detail::sampleOf(qrsEnd), detail::sampleOf(tOn + shape.tDuration)};
    }
    for (long i = 0; i < n; ++i) {
      const double t = static_cast<double>(i) / 250;
      double v = 0;
      for (std::size_t k = 0; k < onsets.size(); ++k) {
        const double q0 = onsets[k];
        if (t < q0 - 0.3 || t > q0 + 0.6) continue;
        const double rStart = w.q != 0 ? q0 + 0.016 : q0;
        const double qrsEnd = rStart + 0.072;
        const double tOn = qrsEnd + shape.st;
        double b = shape.pScale * w.p * detail::arch(t, q0 - shape.pq, shape.pDuration);
        if (w.q != 0) b += detail::stroke(t, q0, q0 + 0.008, rStart, w.q);
        b += detail::stroke(t, rStart, rStart + 0.040, rStart + 0.052, w.r);
        b += detail::stroke(t, rStart + 0.052, rStart + 0.060, qrsEnd, w.s);
        b += w.t * detail::tWave(t, tOn, tOn + shape.tDuration);
        v += scale[k] * b;
      }
      v += shape.wander * std::sin(2 * std::numbers::pi * 0.3 * t + 0.4 * l);
      v += shape.noiseRms * gauss(random);
      e.channels[static_cast<std::size_t>(l - 1)][static_cast<std::size_t>(i)] = static_cast<int>(std::lround(v));
    }
  }
  return e;
}

// The ECG loaded as the current ECG of a fresh engine (the sample loader
// with its preparation) and analysed (stages 1 to 4).
inline void analyseKnownBeats(const KnownBeatEcg& e) {
  auto record = testsupport::recordOf(e.channels, 250);
  testsupport::loadCurrent(*record, 12);
  q12e::Readk();
  q12e::ConclLogger::Clear(q12e::ONEECG);
  q12e::RunAnalysis();
}

} // namespace wavestest
