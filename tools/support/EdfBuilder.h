// Builds EDF recordings byte by byte for tests: any header field, any
// signal layout, and single fields overwritten afterwards to make a file
// broken in exactly one way.
#pragma once
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace testsupport {

struct EdfSignal {
  std::string label;
  std::string dimension = "mV";
  std::string physMin = "-12.0", physMax = "12.0";
  std::string digMin = "-12000", digMax = "12000";
  int samplesPerRecord = 0;
  std::vector<std::int16_t> samples;  // records x samplesPerRecord, in time order
};

struct EdfRecipe {
  std::string patient = "X X X X";
  std::string recording = "";
  std::string startDate = "01.01.20", startTime = "00.00.00";
  std::string reserved = "";
  int records = 1;
  std::string duration = "1";
  std::vector<EdfSignal> signals;
  std::string headerBytes = "";  // empty: 256 + 256 x signals
};

// Left-justified field of the given width, cut when longer.
inline std::string edfField(const std::string& v, std::size_t width) {
  std::string f = v.substr(0, width);
  f.resize(width, ' ');
  return f;
}

inline std::string buildEdf(const EdfRecipe& s) {
  const std::size_t ns = s.signals.size();
  std::string h;
  h += edfField("0", 8);
  h += edfField(s.patient, 80);
  h += edfField(s.recording, 80);
  h += edfField(s.startDate, 8);
  h += edfField(s.startTime, 8);
  h += edfField(s.headerBytes.empty() ? std::to_string(256 + 256 * ns) : s.headerBytes, 8);
  h += edfField(s.reserved, 44);
  h += edfField(std::to_string(s.records), 8);
  h += edfField(s.duration, 8);
  h += edfField(std::to_string(ns), 4);
  for (const auto& g : s.signals) h += edfField(g.label, 16);
  for (std::size_t i = 0; i < ns; ++i) h += edfField("", 80);
  for (const auto& g : s.signals) h += edfField(g.dimension, 8);
  for (const auto& g : s.signals) h += edfField(g.physMin, 8);
  for (const auto& g : s.signals) h += edfField(g.physMax, 8);
  for (const auto& g : s.signals) h += edfField(g.digMin, 8);
  for (const auto& g : s.signals) h += edfField(g.digMax, 8);
  for (std::size_t i = 0; i < ns; ++i) h += edfField("", 80);
  for (const auto& g : s.signals) h += edfField(std::to_string(g.samplesPerRecord), 8);
  for (std::size_t i = 0; i < ns; ++i) h += edfField("", 32);
  for (int r = 0; r < s.records; ++r)
    for (const auto& g : s.signals)
      for (int k = 0; k < g.samplesPerRecord; ++k) {
        const std::size_t at =
            static_cast<std::size_t>(r) * static_cast<std::size_t>(g.samplesPerRecord) + static_cast<std::size_t>(k);
        const auto v = static_cast<std::uint16_t>(at < g.samples.size() ? g.samples[at] : 0);
        h += static_cast<char>(v & 0xFF);
        h += static_cast<char>(v >> 8);
      }
  return h;
}

// Offsets of the per-signal fields (signal i of ns).
inline std::size_t edfLabelAt(std::size_t ns, std::size_t i) { return 256 + 16 * i + 0 * ns; }
inline std::size_t edfDimensionAt(std::size_t ns, std::size_t i) { return 256 + ns * 96 + 8 * i; }
inline std::size_t edfPhysMinAt(std::size_t ns, std::size_t i) { return 256 + ns * 104 + 8 * i; }
inline std::size_t edfPhysMaxAt(std::size_t ns, std::size_t i) { return 256 + ns * 112 + 8 * i; }
inline std::size_t edfDigMinAt(std::size_t ns, std::size_t i) { return 256 + ns * 120 + 8 * i; }
inline std::size_t edfDigMaxAt(std::size_t ns, std::size_t i) { return 256 + ns * 128 + 8 * i; }
inline std::size_t edfSamplesAt(std::size_t ns, std::size_t i) { return 256 + ns * 216 + 8 * i; }

// Overwrites one field of a built file.
inline void patchEdf(std::string& bytes, std::size_t offset, std::size_t width, const std::string& v) {
  if (offset + width > bytes.size()) throw std::out_of_range("patchEdf beyond the file");
  bytes.replace(offset, width, edfField(v, width));
}

// Signals in the system's own form: "ECG <lead>-Ref", -12..12 mV over
// -12000..12000 (one digit is 1 uV), one-second records.
inline EdfSignal systemSignal(const std::string& lead, int rate, std::vector<std::int16_t> samples) {
  EdfSignal g;
  g.label = "ECG " + lead + "-Ref";
  g.samplesPerRecord = rate;
  g.samples = std::move(samples);
  return g;
}

} // namespace testsupport
