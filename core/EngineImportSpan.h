// What the analysis engine keeps of a recording it is sent (the EDF of an
// engine request item): its start, at most 30,000 samples per lead at 250,
// 500 and 1,000 per second and at the other multiples of 250 (averaged there
// to 250 per second), that is 120, 60 and 30 s, and at most 60 s at any
// other rate. The engine's item import keeps exactly these samples; the
// server and the tools tell by it when a recording is analysed over its
// start only.
#pragma once
#include <algorithm>
#include <cstdint>

#include "core/Build.h"

namespace Q12_NS {

// Samples per lead kept at the rates the import converts itself.
inline constexpr long kEngineImportSamples = 30000;
// Seconds kept at the other rates (the engine's sample loader converts them).
inline constexpr long kEngineResampledSeconds = 60;
// Samples per lead the engine's study record holds.
inline constexpr long kEngineRecordSamples = 70000;

struct TEngineImportSpan {
  std::int32_t rate = 0;  // samples per second of the samples kept
  long samples = 0;       // samples per lead kept
  double recordedSeconds = 0, keptSeconds = 0;
  // Only the start of the recording is analysed (a last block of fewer
  // samples than one average takes is no cut).
  bool Cut() const { return rate > 0 && recordedSeconds - keptSeconds >= 1.0 / rate; }
};

// The span kept of a recording at `frequency` samples per second, `seconds`
// long (whole seconds, as the EDF reader gives them), whose reader holds
// `recorded` samples per lead.
inline TEngineImportSpan EngineImportSpan(std::int32_t frequency, long seconds, long recorded) {
  TEngineImportSpan s;
  if (frequency <= 0) return s;
  const long total = std::max(0L, std::min(seconds * frequency, recorded));
  if (frequency == 250 || frequency == 500 || frequency == 1000) {
    s.rate = frequency;
    s.samples = std::min(total, kEngineImportSamples);
  } else if (frequency > 250 && frequency % 250 == 0) {
    s.rate = 250;
    s.samples = std::min(total / (frequency / 250), kEngineImportSamples);
  } else {
    s.rate = frequency;
    s.samples = std::min({total, kEngineResampledSeconds * frequency, kEngineRecordSamples});
  }
  s.samples = std::min(s.samples, kEngineRecordSamples);
  s.recordedSeconds = static_cast<double>(total) / frequency;
  s.keptSeconds = static_cast<double>(s.samples) / s.rate;
  return s;
}

} // namespace Q12_NS
