// Scoring of detected beats against reference beats: a detection matches
// the nearest reference beat within the match window (each at most once);
// sensitivity = matched / reference beats, positive predictivity = matched /
// detections.
#pragma once
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/support/MitRecord.h"

namespace testsupport {

struct BeatScore {
  long reference = 0;
  long detected = 0;
  long matched = 0;
  double sensitivity() const {
    return reference > 0 ? static_cast<double>(matched) / static_cast<double>(reference) : 0.0;
  }
  double positivePredictivity() const {
    return detected > 0 ? static_cast<double>(matched) / static_cast<double>(detected) : 0.0;
  }
  BeatScore& operator+=(const BeatScore& o) {
    reference += o.reference;
    detected += o.detected;
    matched += o.matched;
    return *this;
  }
};

// The detection each reference beat matches (its index, -1 for none): the
// nearest detection within `window` not matched before, the reference beats
// taken in their order. Times in seconds; `window` the largest distance of a
// match, in seconds.
inline std::vector<long> matchBeats(const std::vector<double>& reference, const std::vector<double>& detected,
                                    double window) {
  std::vector<long> match(reference.size(), -1);
  std::vector<bool> used(detected.size(), false);
  for (std::size_t r = 0; r < reference.size(); ++r) {
    long best = -1;
    double bestDistance = window;
    for (std::size_t d = 0; d < detected.size(); ++d) {
      const double distance = std::fabs(detected[d] - reference[r]);
      if (!used[d] && distance <= bestDistance) {
        best = static_cast<long>(d);
        bestDistance = distance;
      }
    }
    if (best >= 0) used[static_cast<std::size_t>(best)] = true;
    match[r] = best;
  }
  return match;
}

inline BeatScore scoreBeats(const std::vector<double>& reference, const std::vector<double>& detected, double window) {
  BeatScore s;
  s.reference = static_cast<long>(reference.size());
  s.detected = static_cast<long>(detected.size());
  for (const long m : matchBeats(reference, detected, window)) s.matched += m >= 0 ? 1 : 0;
  return s;
}

// The score of the beats inside [from, to] (seconds), away from the edges
// of a recording: the reference beats inside and how many of them a
// detection matches, the detections inside and how many of them match a
// reference beat (matched over all beats, so that a pair across a bound
// counts on its side), and the times of the missed reference beats and of
// the detections that match none.
struct InsideScore {
  long reference = 0, referenceMatched = 0;
  long detected = 0, detectedMatched = 0;
  std::vector<double> missed, extra;
  double sensitivity() const {
    return reference > 0 ? static_cast<double>(referenceMatched) / static_cast<double>(reference) : 0.0;
  }
  double positivePredictivity() const {
    return detected > 0 ? static_cast<double>(detectedMatched) / static_cast<double>(detected) : 0.0;
  }
};

inline InsideScore scoreBeatsInside(const std::vector<double>& reference, const std::vector<double>& detected,
                                    double window, double from, double to) {
  const auto match = matchBeats(reference, detected, window);
  std::vector<bool> matchedDetection(detected.size(), false);
  InsideScore s;
  for (std::size_t r = 0; r < reference.size(); ++r) {
    if (match[r] >= 0) matchedDetection[static_cast<std::size_t>(match[r])] = true;
    if (reference[r] < from || reference[r] > to) continue;
    ++s.reference;
    if (match[r] >= 0) ++s.referenceMatched;
    else s.missed.push_back(reference[r]);
  }
  for (std::size_t d = 0; d < detected.size(); ++d) {
    if (detected[d] < from || detected[d] > to) continue;
    ++s.detected;
    if (matchedDetection[d]) ++s.detectedMatched;
    else s.extra.push_back(detected[d]);
  }
  return s;
}

// The reference beats of a "sample,label" file (a header line first; the
// sample counted from 0 at `rate` per second), in seconds.
// A file that is no regular file, has no header line or holds no beat is
// refused: nothing to score against is an error, not 0 reference beats. So
// is a line whose sample is not a number of decimal digits within a long
// (a sign, a value beyond the long) followed by its "," or the line's end.
inline std::vector<double> readReferenceBeats(const std::string& file, int rate) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec))
    throw std::runtime_error("the reference beats " + file + " are no readable file");
  std::ifstream in(file);
  if (!in) throw std::runtime_error("cannot read the reference beats " + file);
  std::vector<double> beats;
  std::string line;
  if (!std::getline(in, line)) throw std::runtime_error("the reference beats " + file + " are empty");
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    long sample = 0;
    const char* const first = line.data();
    const char* const last = line.data() + line.size();
    const auto [end, error] = std::from_chars(first, last, sample);
    if (error != std::errc() || *first == '-' || (end != last && *end != ',' && *end != '\r'))
      throw std::runtime_error("not a beat line in " + file + " (the sample is no number of 0 or more): " + line);
    beats.push_back(static_cast<double>(sample) / rate);
  }
  if (beats.empty()) throw std::runtime_error("the reference beats " + file + " hold no beat");
  return beats;
}

// A beat of an MIT annotation file: its time in seconds and its MIT label
// ('N' normal, 'A' atrial premature, 'V' ventricular premature, ...).
struct AnnotatedBeat {
  double seconds = 0;
  char label = 'N';
};

// The beats of an MIT annotation file recorded at `rate` per second, in
// [from, from + seconds), in seconds from `from`, with the labels of the beat
// codes 1..13 (the further beat codes of other records are not read).
inline std::vector<AnnotatedBeat> readMitBeats(const std::string& file, int rate, double from, double seconds) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read the annotations " + file);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  static constexpr char kLabels[] = " NLRaVFJASEj/Q";
  std::vector<AnnotatedBeat> beats;
  for (const MitBeat& b : mitBeats(bytes)) {
    if (b.code < 1 || b.code > 13) continue;
    const double t = static_cast<double>(b.sample) / rate;
    if (t >= from && t < from + seconds) beats.push_back({t - from, kLabels[b.code]});
  }
  return beats;
}

} // namespace testsupport
