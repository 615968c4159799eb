// Synthetic 12-lead ECGs with known beats, for tests and benchmarks of the
// signal preparation and the R-vertex search: P, Q, R, S and T waves as
// Gaussian bumps with lead-typical amplitudes, an irregular but known
// rhythm, and optionally mains interference, muscle tremor, baseline
// wander and pacemaker stimuli. Samples in 0.01 mV.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>
#include <random>
#include <vector>

namespace testsupport {

struct SyntheticEcgShape {
  int rate = 250;             // samples per second
  double seconds = 10;        // record length
  double rrSeconds = 0.8;     // mean beat interval
  double rrVariation = 0.06;  // the intervals vary by up to this (seconds), in a fixed pattern
  double firstBeat = 0.5;     // time of the first R apex (seconds)
  double mainsAmplitude = 0;  // peak amplitude of the mains interference (0.01 mV)
  double mainsHz = 50;
  double tremorRms = 0;       // rms of the muscle tremor (0.01 mV), band about 30..80 Hz
  double wanderAmplitude = 0; // peak amplitude of a 0.3-Hz baseline wander (0.01 mV)
  double pacingAmplitude = 0; // height of a pacemaker stimulus 40 ms before each R (0.01 mV); 0 = none
  double pacingWidth = 0.002; // its length (seconds)
  unsigned seed = 1;
  // Beats (0-based) that are premature ventricular beats: they come after
  // `prematurity` x rrSeconds, with a wide QRS of the other polarity, no P
  // wave and a discordant T; the next beat keeps the underlying rhythm (a
  // full compensatory pause).
  std::vector<int> ventricularBeats;
  double prematurity = 0.6;
  // Scale of all waves of a beat in a lead (lead 0..11, beat 0-based); none = 1.
  std::function<double(int lead, int beat)> amplitude;
};

struct SyntheticEcg {
  int rate = 0;
  std::vector<std::vector<int>> channels;  // 12 leads in lead-code order
  std::vector<double> beats;               // R-apex times, seconds
  std::vector<bool> ventricular;           // per beat: a premature ventricular beat
  // Per lead: true when its complex is mainly upright (R above S).
  std::vector<bool> upright;
};

namespace detail {
// Wave amplitudes per lead (I, II, III, aVR, aVL, aVF, V1..V6): P, Q, R, S, T.
struct LeadWaves {
  double p, q, r, s, t;
};
inline constexpr LeadWaves kLeadWaves[12] = {
    {10, -6, 80, -12, 25}, {15, -10, 120, -15, 35}, {6, -4, 55, -10, 12},    {-12, 0, 12, -100, -30},
    {5, -8, 45, -20, 10},  {10, -6, 85, -14, 22},   {-6, 0, 30, -120, -10},  {8, 0, 55, -150, 40},
    {9, -4, 95, -90, 45},  {10, -8, 150, -50, 40},  {10, -10, 140, -30, 35}, {9, -8, 110, -15, 28},
};
inline double bump(double t, double centre, double sigma) {
  const double u = (t - centre) / sigma;
  return std::exp(-0.5 * u * u);
}
// The clean signal of lead l (0-based) at time t, given the beats. A
// ventricular beat: no P, a wide QRS of the other polarity (the R wave of
// the lead's larger deflection mirrored, three times as wide), T discordant.
inline double clean(int l, double t, const SyntheticEcg& e, const SyntheticEcgShape& shape) {
  const LeadWaves& w = kLeadWaves[l];
  double v = 0;
  for (std::size_t k = 0; k < e.beats.size(); ++k) {
    const double b = e.beats[k];
    if (t < b - 0.4 || t > b + 0.6) continue;
    const double a = shape.amplitude ? shape.amplitude(l, static_cast<int>(k)) : 1.0;
    if (!e.ventricular.empty() && e.ventricular[k]) {
      const double main = std::fabs(w.r) >= std::fabs(w.s) ? w.r : w.s;
      v += a * (-1.3 * main * bump(t, b, 0.030) + 0.4 * main * bump(t, b + 0.070, 0.025) -
                1.5 * w.t * bump(t, b + 0.30, 0.060));
    } else {
      v += a * (w.p * bump(t, b - 0.16, 0.025) + w.q * bump(t, b - 0.022, 0.008) + w.r * bump(t, b, 0.010) +
                w.s * bump(t, b + 0.024, 0.009) + w.t * bump(t, b + 0.28, 0.045));
    }
  }
  return v;
}
} // namespace detail

inline SyntheticEcg makeSyntheticEcg(const SyntheticEcgShape& shape) {
  SyntheticEcg e;
  e.rate = shape.rate;
  const long n = static_cast<long>(std::lround(shape.seconds * shape.rate));
  // The beats: a fixed pattern of interval changes, apexes on the sample grid
  // of the analysis rate (250 per second).
  static constexpr double pattern[] = {0.0, 0.6, -0.4, 1.0, -0.8, 0.2, -1.0, 0.5};
  double t = shape.firstBeat;
  for (int k = 0; t < shape.seconds - 0.45; ++k) {
    const bool ventricular =
        std::find(shape.ventricularBeats.begin(), shape.ventricularBeats.end(), k) != shape.ventricularBeats.end();
    const double step = shape.rrSeconds + shape.rrVariation * pattern[k % 8];
    const double at = ventricular && k > 0 ? e.beats.back() + shape.prematurity * shape.rrSeconds : t;
    e.beats.push_back(std::round(at * 250.0) / 250.0);
    e.ventricular.push_back(ventricular);
    t += step;
  }
  for (int l = 0; l < 12; ++l) e.upright.push_back(detail::kLeadWaves[l].r > -detail::kLeadWaves[l].s);

  std::mt19937 random(shape.seed);
  std::normal_distribution<double> gauss(0.0, 1.0);
  e.channels.assign(12, std::vector<int>(static_cast<std::size_t>(n)));
  // Tremor: white noise through a band-pass of about 30..80 Hz (difference of
  // two one-pole low-passes), scaled to the asked rms.
  std::vector<std::vector<double>> tremor(12, std::vector<double>(static_cast<std::size_t>(n), 0.0));
  if (shape.tremorRms > 0) {
    const double aLow = std::exp(-2 * std::numbers::pi * 80.0 / shape.rate);
    const double aHigh = std::exp(-2 * std::numbers::pi * 30.0 / shape.rate);
    for (int l = 0; l < 12; ++l) {
      double y1 = 0, y2 = 0, sum2 = 0;
      for (long i = 0; i < n; ++i) {
        const double x = gauss(random);
        y1 = aLow * y1 + (1 - aLow) * x;
        y2 = aHigh * y2 + (1 - aHigh) * x;
        tremor[l][i] = y1 - y2;
        sum2 += tremor[l][i] * tremor[l][i];
      }
      const double rms = std::sqrt(sum2 / static_cast<double>(n));
      for (long i = 0; i < n; ++i) tremor[l][i] *= shape.tremorRms / rms;
    }
  }
  for (int l = 0; l < 12; ++l) {
    const double polarity = detail::kLeadWaves[l].r >= 0 ? 1.0 : -1.0;
    for (long i = 0; i < n; ++i) {
      const double time = static_cast<double>(i) / shape.rate;
      double v = detail::clean(l, time, e, shape);
      v += shape.mainsAmplitude * std::sin(2 * std::numbers::pi * shape.mainsHz * time + 0.3 * l);
      v += shape.wanderAmplitude * std::sin(2 * std::numbers::pi * 0.3 * time + 0.5 * l);
      v += tremor[l][i];
      if (shape.pacingAmplitude > 0)
        for (double b : e.beats) {
          const long first = std::lround((b - 0.040) * shape.rate);
          const long width = std::max(1L, std::lround(shape.pacingWidth * shape.rate));
          if (i >= first && i < first + width) v += polarity * shape.pacingAmplitude;
        }
      e.channels[l][i] = static_cast<int>(std::lround(v));
    }
  }
  return e;
}

// The sample (1-based, at `rate`) where the clean signal of lead l (0-based)
// peaks within 30 ms of the beat at time b: the R vertex of an upright lead.
inline long cleanPeakSample(const SyntheticEcg& e, int l, double b, int rate) {
  long best = 0;
  double bestValue = -1e9;
  for (long i = static_cast<long>(std::floor((b - 0.03) * rate)); i <= static_cast<long>(std::ceil((b + 0.03) * rate));
       ++i) {
    const double v = detail::clean(l, static_cast<double>(i) / rate, e, SyntheticEcgShape{});
    if (v > bestValue) {
      bestValue = v;
      best = i + 1;
    }
  }
  return best;
}

} // namespace testsupport

namespace testsupport {

// Synthetic 12-lead ECGs of a given rhythm, for the tests of the rhythm
// analysis: the atrial waves (P waves, or fibrillation or flutter waves of
// the baseline) and the ventricular complexes are listed apart, so that P
// waves without a QRS, a QRS without a P, a changing P form or PQ and an
// ectopic QRS can be combined freely. The waves have corners (P a half sine,
// Q, R and S triangles, T a sine rise with a straight fall), the amplitudes
// per lead are those of makeSyntheticEcg. Samples in 0.01 mV.
struct AtrialWave {
  double onset;          // seconds
  double scale = 1;      // of the lead's P amplitude; negative = inverted
  double duration = 0.10;
};

struct VentricularComplex {
  double onset;           // QRS onset, seconds
  bool ectopic = false;   // a ventricular beat: wide, of the other polarity, T discordant
  double qt = 0;          // QRS onset to T end; 0 = from the interval before the complex
};

struct RhythmEcgShape {
  int rate = 500;
  double seconds = 10;
  std::vector<AtrialWave> p;
  std::vector<VentricularComplex> qrs;
  double fibrillation = 0;    // amplitude of the fibrillation waves of the baseline (0.01 mV)
  double flutterRate = 0;     // flutter waves per minute; 0 = none
  double flutterAmplitude = 0;  // their peak-to-peak amplitude in the inferior leads (0.01 mV)
  double noiseRms = 0.5;      // white noise (0.01 mV)
  unsigned seed = 1;
};

namespace detail {

inline double halfSine(double t, double on, double length) {
  return t <= on || t >= on + length ? 0 : std::sin(std::numbers::pi * (t - on) / length);
}
inline double triangle(double t, double on, double top, double end) {
  if (t <= on || t >= end) return 0;
  return t <= top ? (t - on) / (top - on) : (end - t) / (end - top);
}
// T wave from `on` to `end`: a sine-squared rise over 60 % to the apex, then a
// straight fall.
inline double tWave(double t, double on, double end) {
  if (t <= on || t >= end) return 0;
  const double top = on + 0.6 * (end - on);
  if (t <= top) return std::pow(std::sin(std::numbers::pi / 2 * (t - on) / (top - on)), 2);
  return (end - t) / (end - top);
}
// Share of the atrial (flutter, fibrillation) waves per lead: largest in the
// inferior leads and V1.
inline constexpr double kAtrialShare[12] = {0.3, 1.0, 0.8, -0.6, -0.3, 0.9, 0.8, 0.5, 0.4, 0.3, 0.3, 0.3};

inline double complexAt(int l, double t, const VentricularComplex& q, double qt) {
  const LeadWaves& w = kLeadWaves[l];
  const double b = q.onset;
  if (q.ectopic) {
    const double main = std::fabs(w.r) >= std::fabs(w.s) ? w.r : w.s;
    return -1.1 * main * triangle(t, b, b + 0.07, b + 0.15) + 0.3 * main * triangle(t, b + 0.07, b + 0.11, b + 0.15) -
           1.4 * w.t * tWave(t, b + 0.22, b + qt + 0.04);
  }
  return w.q * triangle(t, b, b + 0.01, b + 0.02) + w.r * triangle(t, b + 0.015, b + 0.035, b + 0.055) +
         w.s * triangle(t, b + 0.05, b + 0.065, b + 0.09) + w.t * tWave(t, b + 0.17, b + qt);
}

} // namespace detail

inline std::vector<std::vector<int>> makeRhythmEcg(const RhythmEcgShape& shape) {
  const long n = std::lround(shape.seconds * shape.rate);
  std::vector<double> qt(shape.qrs.size());
  for (std::size_t k = 0; k < shape.qrs.size(); ++k) {
    const double before = k == 0 ? 0.8 : shape.qrs[k].onset - shape.qrs[k - 1].onset;
    qt[k] = shape.qrs[k].qt > 0 ? shape.qrs[k].qt : std::clamp(0.40 * std::sqrt(before / 0.8), 0.26, 0.44);
  }
  std::mt19937 random(shape.seed);
  std::normal_distribution<double> gauss(0.0, 1.0);
  std::uniform_real_distribution<double> phase(0.0, 2 * std::numbers::pi);
  // Fibrillation waves: three irregularly beating components of 5 to 8 Hz.
  const double fHz[3] = {5.3, 6.4, 7.7};
  double fPhase[12][3];
  for (auto& lead : fPhase)
    for (double& ph : lead) ph = phase(random);
  std::vector<std::vector<int>> out(12, std::vector<int>(static_cast<std::size_t>(n)));
  for (long i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / shape.rate;
    for (int l = 0; l < 12; ++l) {
      double v = 0;
      for (const AtrialWave& p : shape.p)
        if (t > p.onset && t < p.onset + p.duration)
          v += p.scale * detail::kLeadWaves[l].p * detail::halfSine(t, p.onset, p.duration);
      for (std::size_t k = 0; k < shape.qrs.size(); ++k)
        if (t > shape.qrs[k].onset && t < shape.qrs[k].onset + qt[k] + 0.05)
          v += detail::complexAt(l, t, shape.qrs[k], qt[k]);
      if (shape.fibrillation > 0) {
        double f = 0;
        for (int j = 0; j < 3; ++j) f += std::sin(2 * std::numbers::pi * fHz[j] * t + fPhase[l][j]) / 3;
        v += shape.fibrillation * std::fabs(detail::kAtrialShare[l]) * f;
      }
      if (shape.flutterRate > 0) {
        // A sawtooth: a slow fall over 80 % of the period, a steep rise.
        const double period = 60.0 / shape.flutterRate, x = t / period - std::floor(t / period);
        const double saw = x < 0.8 ? 0.5 - x / 0.8 : -0.5 + (x - 0.8) / 0.2;
        v -= shape.flutterAmplitude * detail::kAtrialShare[l] * saw;
      }
      v += shape.noiseRms * gauss(random);
      out[static_cast<std::size_t>(l)][static_cast<std::size_t>(i)] = static_cast<int>(std::lround(v));
    }
  }
  return out;
}

} // namespace testsupport

namespace testsupport {

// Synthetic 12-lead ECGs of a known QRS width, for the study of the QRS
// duration: every lead's QRS is a polyline that leaves the isoline at the
// QRS onset and comes back to it at the QRS end, both with a corner, so
// that the width is the same in every lead and for the whole record. The
// onset is slurred (a slow first rise, a septal q in I, aVL, V5 and V6
// before it) and the leads with an upright QRS end in a small terminal S
// with a slow return to the isoline; V1 and V2 are rS, aVR mainly negative.
// The limb leads are I and II with III, aVR, aVL and aVF by Einthoven's and
// Goldberger's relations. P a half sine, T a sine rise with a straight
// fall. Samples in 0.01 mV.
struct QrsWidthEcgShape {
  int rate = 500;
  double seconds = 10;
  double rr = 0.8;            // beat interval
  double pr = 0.16;           // P onset to QRS onset
  double qrs = 0.10;          // QRS onset to QRS end
  double qt = 0.40;           // QRS onset to T end
  bool slur = true;           // a slow first rise (else the R rises straight from the onset or the q)
  bool terminalS = true;      // a small terminal S in the upright leads (else their R falls straight to the end)
  double noise = 0.5;         // white noise, rms (0.01 mV)
  unsigned seed = 3;
};

namespace detail {

struct Knot {
  double u, mv;  // share of the QRS width, millivolts
};
// The QRS polylines of I, II and V1..V6 (the other limb leads are derived),
// from the onset (u = 0) to the end (u = 1): the knot of the slow first
// rise and that of the terminal S can be left out.
struct QrsOutline {
  Knot k[6];
  int count;
  int slurKnot;  // the knot that ends the slow first rise
  int sKnot;     // the knot of the terminal S, or -1 (rS leads)
};
inline constexpr QrsOutline kQrsOutlines[8] = {
    {{{0, 0}, {0.12, -0.06}, {0.25, 0.05}, {0.45, 0.8}, {0.68, -0.12}, {1, 0}}, 6, 2, 4},  // I
    {{{0, 0}, {0.2, 0.08}, {0.42, 1.2}, {0.66, -0.15}, {1, 0}, {1, 0}}, 5, 1, 3},          // II
    {{{0, 0}, {0.15, 0.06}, {0.3, 0.25}, {0.58, -1.0}, {1, 0}, {1, 0}}, 5, 1, -1},         // V1
    {{{0, 0}, {0.15, 0.06}, {0.3, 0.35}, {0.58, -1.4}, {1, 0}, {1, 0}}, 5, 1, -1},         // V2
    {{{0, 0}, {0.18, 0.07}, {0.38, 0.8}, {0.62, -0.6}, {1, 0}, {1, 0}}, 5, 1, -1},         // V3
    {{{0, 0}, {0.2, 0.08}, {0.42, 1.4}, {0.66, -0.3}, {1, 0}, {1, 0}}, 5, 1, 3},           // V4
    {{{0, 0}, {0.12, -0.05}, {0.25, 0.06}, {0.45, 1.3}, {0.68, -0.18}, {1, 0}}, 6, 2, 4},  // V5
    {{{0, 0}, {0.12, -0.05}, {0.25, 0.05}, {0.45, 1.0}, {0.7, -0.12}, {1, 0}}, 6, 2, 4},   // V6
};
// The value (mV) of outline o at share u of the QRS.
inline double outlineAt(const QrsOutline& o, double u, bool slur, bool terminalS) {
  if (u <= 0 || u >= 1) return 0;
  const Knot* prev = &o.k[0];
  for (int i = 1; i < o.count; ++i) {
    if ((i == o.slurKnot && !slur) || (i == o.sKnot && !terminalS)) continue;
    const Knot& next = o.k[i];
    if (u <= next.u) return prev->mv + (next.mv - prev->mv) * (u - prev->u) / (next.u - prev->u);
    prev = &next;
  }
  return 0;
}
// P and T amplitudes (mV) of I, II and V1..V6.
inline constexpr double kQrsWidthP[8] = {0.08, 0.15, 0.05, 0.08, 0.1, 0.1, 0.1, 0.08};
inline constexpr double kQrsWidthT[8] = {0.25, 0.35, -0.1, 0.3, 0.4, 0.4, 0.3, 0.25};

} // namespace detail

// The QRS onsets of the record (seconds), one beat interval apart from about
// 0.6 s on.
inline std::vector<double> qrsWidthOnsets(const QrsWidthEcgShape& s) {
  std::vector<double> onsets;
  for (double b = std::min(0.6, s.rr + 0.1); b < s.seconds - 0.6; b += s.rr) onsets.push_back(b);
  return onsets;
}

inline std::vector<std::vector<int>> makeQrsWidthEcg(const QrsWidthEcgShape& s) {
  const long n = std::lround(s.seconds * s.rate);
  const std::vector<double> onsets = qrsWidthOnsets(s);
  std::mt19937 random(s.seed);
  std::normal_distribution<double> gauss(0.0, s.noise);
  std::vector<std::vector<int>> out(12, std::vector<int>(static_cast<std::size_t>(n)));
  for (long i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / s.rate;
    double base[8] = {};  // I, II, V1..V6 in mV
    for (const double b : onsets) {
      if (t < b - s.pr - 0.01 || t > b + s.qt + 0.01) continue;
      const double p = detail::halfSine(t, b - s.pr, 0.10);
      const double tw = detail::tWave(t, b + s.qrs + 0.08, b + s.qt);
      for (int k = 0; k < 8; ++k)
        base[k] += detail::kQrsWidthP[k] * p + detail::kQrsWidthT[k] * tw +
                   detail::outlineAt(detail::kQrsOutlines[k], (t - b) / s.qrs, s.slur, s.terminalS);
    }
    const double I = base[0], II = base[1];
    const double v[12] = {I,       II,      II - I,  -(I + II) / 2, I - II / 2, II - I / 2,
                          base[2], base[3], base[4], base[5],       base[6],    base[7]};
    for (int l = 0; l < 12; ++l)
      out[static_cast<std::size_t>(l)][static_cast<std::size_t>(i)] =
          static_cast<int>(std::lround(100 * v[l] + gauss(random)));
  }
  return out;
}

} // namespace testsupport
