// Fixtures of the cycle-formation tests and benchmarks: synthetic ECGs with known beats,
// QT and T ends written into the analysis signal, and the tables the QRS
// detection leaves for them filled directly from the known beats, so that
// stage 2 can be run on its own.
#pragma once
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "engine/state/AnalysisState.h"
#include "tools/support/EngineRecords.h"
#include "tools/support/QrsFixtures.h"
#include "tools/support/SyntheticEcg.h"

namespace wavestest {

using namespace q12e;
using qrstest::setUpRow;

struct CycleEcgShape {
  int leads = 12;
  double seconds = 10;
  double rrSeconds = 0.8;      // mean beat interval
  double rrVariation = 0;      // the intervals vary by up to this (s), in a fixed pattern
  double firstBeat = 0.6;      // first R apex (s)
  double qtc = 0.40;           // QT = qtc x sqrt(RR) (s)
  bool pWaves = true;
  double flutterRate = 0;      // atrial (flutter) waves per minute; 0 = none
  double flutterAmplitude = 20;
  double noiseRms = 0;         // white noise (0.01 mV)
  unsigned seed = 1;
  // The samples go through the sample loader and its preparation passes
  // (smoothing, mains filter, tremor smoothing), as a recorded ECG does;
  // otherwise they are the analysis signal as they are.
  bool prepared = false;
};

// Known geometry of the record, in 1-based samples at 250 per second.
struct CycleEcg {
  std::vector<long> r, onset, qrsEnd, tEnd;
};

namespace detail {

inline double bump(double t, double centre, double sigma) {
  const double u = (t - centre) / sigma;
  return std::exp(-0.5 * u * u);
}

// An asymmetric T wave: a sin^2 rise from `on` to the apex `top` and a cos^2
// fall to `end`, where it meets the baseline.
inline double tWave(double t, double on, double top, double end) {
  if (t <= on || t >= end) return 0;
  const double h = std::numbers::pi / 2;
  if (t <= top) return std::pow(std::sin(h * (t - on) / (top - on)), 2);
  return std::pow(std::cos(h * (t - top) / (end - top)), 2);
}

// A flutter sawtooth of period `period`: a slow fall over 80 % of the
// period, a steep rise over the rest; -0.5 .. +0.5.
inline double sawtooth(double t, double period) {
  const double phase = t / period - std::floor(t / period);
  return phase < 0.8 ? 0.5 - phase / 0.8 : -0.5 + (phase - 0.8) / 0.2;
}

// Flutter amplitude per lead (I, II, III, aVR, aVL, aVF, V1..V6): largest
// and negative in the inferior leads, positive in V1.
inline constexpr double kFlutter[12] = {0.3, 1.0, 0.9, -0.5, -0.3, 1.0, -0.8, -0.5, 0.4, 0.4, 0.4, 0.4};

} // namespace detail

// A fresh record of `shape.leads` leads in one group holding the ECG, and the
// QRS detection's tables for its beats.
inline CycleEcg makeCycleEcg(const CycleEcgShape& shape) {
  const long n = std::lround(shape.seconds * 250);
  if (!shape.prepared) setUpRow(shape.leads, n);
  CycleEcg e;
  static constexpr double pattern[] = {0.0, 0.6, -0.4, 1.0, -0.8, 0.2, -1.0, 0.5};
  std::vector<double> beats;
  for (double t = shape.firstBeat; t < shape.seconds - 0.3;
       t += shape.rrSeconds + shape.rrVariation * pattern[beats.size() % 8])
    beats.push_back(std::round(t * 250) / 250);
  struct Wave {
    double r, onset, qt, tOn, tTop, tEnd, p;
  };
  std::vector<Wave> waves;
  for (std::size_t k = 0; k < beats.size(); ++k) {
    const double rr =
        k + 1 < beats.size() ? beats[k + 1] - beats[k] : (k > 0 ? beats[k] - beats[k - 1] : shape.rrSeconds);
    const double rrBefore = k > 0 ? beats[k] - beats[k - 1] : rr;
    Wave w;
    w.r = beats[k];
    w.onset = w.r - 0.04;
    w.qt = shape.qtc * std::sqrt(rr);
    w.tOn = w.onset + 0.45 * w.qt;
    w.tTop = w.onset + 0.72 * w.qt;
    w.tEnd = w.onset + w.qt;
    w.p = w.r - std::min(0.16, 0.05 + 0.1 * rrBefore);  // shorter PR at fast rates
    waves.push_back(w);
    e.r.push_back(std::lround(w.r * 250) + 1);
    e.onset.push_back(std::lround(w.onset * 250) + 1);
    e.qrsEnd.push_back(std::lround((w.r + 0.048) * 250) + 1);
    e.tEnd.push_back(std::lround(w.tEnd * 250) + 1);
  }

  std::mt19937 random(shape.seed);
  std::normal_distribution<double> gauss(0.0, 1.0);
  std::vector<std::vector<int>> channels(static_cast<std::size_t>(shape.leads),
                                         std::vector<int>(static_cast<std::size_t>(n)));
  for (int l = 1; l <= shape.leads; ++l) {
    const auto& a = testsupport::detail::kLeadWaves[l - 1];
    for (long i = 1; i <= n; ++i) {
      const double t = static_cast<double>(i - 1) / 250;
      double v = 0;
      for (const Wave& w : waves) {
        if (t < w.r - 0.3 || t > w.tEnd + 0.05) continue;
        if (shape.pWaves && shape.flutterRate == 0) v += a.p * detail::bump(t, w.p, 0.022);
        v += a.q * detail::bump(t, w.r - 0.022, 0.008) + a.r * detail::bump(t, w.r, 0.010) +
             a.s * detail::bump(t, w.r + 0.024, 0.009) + a.t * detail::tWave(t, w.tOn, w.tTop, w.tEnd);
      }
      if (shape.flutterRate > 0)
        v -= shape.flutterAmplitude * detail::kFlutter[l - 1] * detail::sawtooth(t + 0.013, 60.0 / shape.flutterRate);
      v += shape.noiseRms * gauss(random);
      channels[static_cast<std::size_t>(l - 1)][static_cast<std::size_t>(i - 1)] = static_cast<int>(std::lround(v));
    }
  }
  if (shape.prepared) {
    auto record = testsupport::recordOf(channels, 250);
    testsupport::loadCurrent(*record, shape.leads);
  } else {
    for (int l = 1; l <= shape.leads; ++l)
      for (long i = 1; i <= n; ++i)
        AnSignal[l][i] = channels[static_cast<std::size_t>(l - 1)][static_cast<std::size_t>(i - 1)];
  }

  // The tables of the QRS detection for the known beats.
  const int cycles = static_cast<int>(beats.size());
  Cikl[1] = cycles;
  long rrSum = 0, rrMax = 0;
  for (int c = 1; c <= cycles; ++c) {
    const long on = e.onset[c - 1], r = e.r[c - 1], end = e.qrsEnd[c - 1];
    for (int l = 1; l <= shape.leads; ++l) {
      QrsOnset[l][c] = static_cast<std::int32_t>(on);
      RStart[l][c] = static_cast<std::int32_t>(r - 5);
      QrsPeak[l][c] = static_cast<std::int32_t>(r);
      QrsTrough[l][c] = static_cast<std::int32_t>(r + 6);
      QrsOffset[l][c] = static_cast<std::int32_t>(end);
    }
    X6[1][c] = static_cast<std::int32_t>(on);
    CycleQrsEnd[1][c] = static_cast<std::int32_t>(end);
    if (c < cycles) {
      const long rr = e.onset[c] - on;
      RR[1][c] = rr;
      rrSum += rr;
      rrMax = std::max(rrMax, rr);
    }
  }
  const long mean =
      cycles > 1 ? std::lround(static_cast<double>(rrSum) / (cycles - 1)) : std::lround(shape.rrSeconds * 250);
  MeanRR[1] = mean;
  GlobalMeanRR = mean;
  HeartRate = std::lround(15000.0 / static_cast<double>(mean));
  MinHeartRate = rrMax > 0 ? std::lround(15000.0 / static_cast<double>(rrMax)) : 0;
  static constexpr int rank[12] = {2, 10, 11, 9, 12, 6, 1, 8, 7, 4, 3, 5};
  int filled = 0;
  for (int r : rank)
    if (r <= shape.leads) {
      ++filled;
      LeadRank[1][filled] = r;
      GroupLeadOrder[1][filled] = r;
    }
  for (int l = 1; l <= MaxLeads; ++l)
    for (int c = 0; c <= MaxCycles; ++c) IsolineSlope[l][c] = -100;
  PatientAge = 40;
  ish.POL.set("М");
  return e;
}

} // namespace wavestest
