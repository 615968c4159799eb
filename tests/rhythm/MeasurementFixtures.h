// Fixtures of the tests of the stage-4 measurements: synthetic 12-lead ECGs whose PR, QRS, QT and
// electrical axis are known by construction, EDF recordings made of them or
// cut and scaled from the shared recordings, and the analysis of one EDF as
// the pair driver analyses its current ECG.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "core/ConclLogger.h"
#include "engine/interface/CGMProcessor.h"
#include "engine/interface/SampleLoader.h"
#include "engine/rules/EcgAnalysis.h"
#include "engine/state/AnalysisState.h"
#include "tests/support/EdflibReader.h"
#include "tests/support/TestSupport.h"
#include "tools/support/AveragedBeat.h"
#include "tools/support/EngineRequests.h"
#include "tools/support/SyntheticEcg.h"

namespace measuretest {

using namespace q12e;

// The ECG's waves, seconds and millivolts. Every wave starts and ends with a
// corner, so that its onset and end are defined: P a half sine, the QRS an R
// and an S triangle, the T a rise and a straight terminal fall.
struct KnownEcgShape {
  int rate = 500;
  double seconds = 10;
  double rr = 0.8;            // beat interval
  double pr = 0.16;           // P onset to QRS onset
  double pDuration = 0.10;
  double qrs = 0.09;          // QRS onset to its end (J point)
  double qt = 0.40;           // QRS onset to the end of T
  double axis = 60;           // frontal QRS (and T) axis, degrees
  double rAmplitude = 1.2;    // the R vector along `axis`; the S vector `sShare` as large,
  double sShare = 0.3;        // pointing away from it, turned by `sTurn` degrees
  double sTurn = 30;
  double pAmplitude = 0.15;   // along 60 degrees
  double tAmplitude = 0.35;   // along the QRS axis
  double noise = 0.005;       // white noise, rms
  double scale = 1;           // of every wave
  unsigned seed = 7;
};

namespace detail {

// The wave shapes of the synthetic ECGs of the test support: a half sine,
// a triangle, a T wave with a sine-squared rise and a straight fall.
using testsupport::detail::halfSine;
using testsupport::detail::triangle;
using testsupport::detail::tWave;

// Chest leads V1..V6: R and S amplitudes (mV), T amplitude.
struct Chest {
  double r, s, t;
};
inline constexpr Chest kChest[6] = {{0.3, 1.2, -0.1}, {0.5, 1.5, 0.3}, {0.8, 0.8, 0.4},
                                    {1.4, 0.4, 0.4},  {1.3, 0.2, 0.3}, {1.0, 0.1, 0.25}};

} // namespace detail

// The electrical axis of the ECG: the direction of the net QRS vector, the
// sum of the R and the S vector (the net amplitudes R - S of the limb leads
// are its projections), degrees.
inline double NetAxis(const KnownEcgShape& s) {
  const double rad = std::numbers::pi / 180, a = s.axis * rad, b = (s.axis + 180 + s.sTurn) * rad;
  return std::atan2(std::sin(a) + s.sShare * std::sin(b), std::cos(a) + s.sShare * std::cos(b)) / rad;
}

// The samples (0.01 mV) of the twelve leads; the limb leads are projections
// of the frontal vectors (I and II, then III, aVR, aVL, aVF by Einthoven's
// and Goldberger's relations).
inline std::vector<std::vector<int>> KnownEcg(const KnownEcgShape& s) {
  const long n = std::lround(s.seconds * s.rate);
  // The first beat within about one interval of the record's start: a
  // longer stretch before it is a long first interval to the rhythm
  // analysis (the arrhythmia code of a regular rhythm).
  std::vector<double> onsets;
  for (double b = std::min(0.6, s.rr + 0.1); b < s.seconds - 0.6; b += s.rr) onsets.push_back(b);
  const double rTop = s.qrs * 0.4, rEnd = s.qrs * 0.55;  // the R triangle, then the S
  const double rad = std::numbers::pi / 180;
  auto frontal = [&](double angle, double lead) { return std::cos((angle - lead) * rad); };
  std::mt19937 random(s.seed);
  std::normal_distribution<double> gauss(0.0, s.noise);
  std::vector<std::vector<int>> out(12, std::vector<int>(static_cast<std::size_t>(n)));
  for (long i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / s.rate;
    double p = 0, r = 0, sw = 0, tw = 0;
    for (const double b : onsets) {
      if (t < b - s.pr - 0.01 || t > b + s.qt + 0.01) continue;
      p += detail::halfSine(t, b - s.pr, s.pDuration);
      r += detail::triangle(t, b, b + rTop, b + rEnd);
      sw += detail::triangle(t, b + rEnd, b + rEnd + (s.qrs - rEnd) / 2, b + s.qrs);
      tw += detail::tWave(t, b + s.qrs + 0.09, b + s.qt);
    }
    // The frontal leads I (0 degrees) and II (60 degrees).
    double limb[2];
    for (int k = 0; k < 2; ++k) {
      const double angle = k == 0 ? 0 : 60;
      limb[k] = s.pAmplitude * p * frontal(60, angle) + s.rAmplitude * frontal(s.axis, angle) * r +
                s.rAmplitude * s.sShare * frontal(s.axis + 180 + s.sTurn, angle) * sw +
                s.tAmplitude * tw * frontal(s.axis, angle);
    }
    const double I = limb[0], II = limb[1];
    const double v[12] = {I, II, II - I, -(I + II) / 2, I - II / 2, II - I / 2, 0, 0, 0, 0, 0, 0};
    for (int l = 0; l < 12; ++l) {
      double x = v[l];
      if (l >= 6) {
        const auto& c = detail::kChest[l - 6];
        x = 0.6 * s.pAmplitude * p + c.r * r - c.s * sw + c.t * tw;
      }
      out[static_cast<std::size_t>(l)][static_cast<std::size_t>(i)] =
          static_cast<int>(std::lround(100 * (s.scale * x + gauss(random))));
    }
  }
  return out;
}

// An EDF of the channels (0.01 mV) at `rate` per second.
inline std::string EdfOf(const std::vector<std::vector<int>>& channels, int rate) {
  const int seconds = static_cast<int>(channels.front().size() / static_cast<std::size_t>(rate));
  return enginetest::ecgEdf(static_cast<int>(channels.size()), rate, seconds, [&](int lead, int i) {
    return static_cast<std::int16_t>(10 * channels[static_cast<std::size_t>(lead - 1)][static_cast<std::size_t>(i)]);
  });
}

// A shared recording cut to its first `seconds` one-second data records, its
// samples multiplied by `scale` (the header is kept).
inline std::string SharedEdf(const std::string& file, int seconds = 0, int scale = 1) {
  std::string edf = testsupport::readFile(testsupport::sharedFile(file));
  const std::size_t header = std::stoul(edf.substr(184, 8));
  const int records = std::stoi(edf.substr(236, 8));
  if (seconds > 0 && seconds < records) {
    const std::size_t recordBytes = (edf.size() - header) / static_cast<std::size_t>(records);
    edf.resize(header + recordBytes * static_cast<std::size_t>(seconds));
    std::string count = std::to_string(seconds);
    count.resize(8, ' ');
    edf.replace(236, 8, count);
  }
  for (std::size_t i = header; i + 1 < edf.size() && scale != 1; i += 2) {
    const auto lo = static_cast<unsigned char>(edf[i]), hi = static_cast<unsigned char>(edf[i + 1]);
    const int v = static_cast<std::int16_t>(lo | (hi << 8)) * scale;
    edf[i] = static_cast<char>(v & 0xff);
    edf[i + 1] = static_cast<char>((v >> 8) & 0xff);
  }
  return edf;
}

// The analysis of an EDF as the only ECG of a request by a fresh engine (the
// pair driver with no previous ECG: the item import, the patient's age, the
// lead layout, the sample loader, the four stages and the coding rules).
// Returns ErrorFlag.
// With `fresh` false the engine keeps the state the previous analysis left,
// as when one request brings a series of ECGs.
inline int Analyse(const std::string& edf, bool fresh = true) {
  if (fresh) ResetEngineState();
  TCGMProcessor engine;
  engine.WorkFolder = "/nonexistent";
  engine.InitPaths();
  engine.InitStandardECGEMIAS();
  engine.LoadECGDataVUVUZ(enginetest::item(edf), *engine.Current);
  engine.ProcessECGPair();
  return ErrorFlag;
}

// The text of conclusion channel 0, lines joined by "|".
inline std::string ChannelZero() {
  TConclLogger::Lines lines;
  ConclLogger::GetStrings(ONEECG, &lines);
  std::string s;
  for (const auto& l : lines)
    if (!l.empty() && l != "0" && l != "1") s += (s.empty() ? "" : "|") + l;
  return s;
}

// A shared recording analysed by the engine (Analyse) and read with EDFlib:
// its rate and its channels (digital values) over the span the engine
// analyses, and their EDF labels. A recording EDFlib cannot read or the
// engine cannot analyse fails the test; the channels are then empty.
struct SharedRecording {
  int rate = 0;
  testsupport::Channels channels;
  std::vector<std::string> labels;
};
inline SharedRecording AnalysedShared(const std::string& file) {
  SharedRecording out;
  const auto edf = testsupport::readWithEdflib(testsupport::sharedFile(file));
  EXPECT_EQ(edf.error, 0) << file;
  if (edf.error != 0) return out;
  const int error = Analyse(SharedEdf(file));
  EXPECT_EQ(error, 0) << file << ": " << ChannelZero();
  if (error != 0) return out;
  out.rate = edf.signals.front().perRecord;
  const std::size_t analysed = static_cast<std::size_t>(SampleCount) * static_cast<std::size_t>(out.rate) / 250;
  for (const auto& s : edf.signals) {
    out.channels.emplace_back(s.digital.begin(),
                              s.digital.begin() + static_cast<long>(std::min(analysed, s.digital.size())));
    out.labels.push_back(s.label);
  }
  return out;
}

} // namespace measuretest
