// Fixtures of the engine build: study records made from sample tables
// or from EDF recordings (through the engine's EDF reader), loaded into the
// analysis state the way the driver loads a current ECG. For tests,
// benchmarks and development programs that link the engine libraries.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/PacientInfoEngine.h"
#include "core/UEDFImportHelper.h"
#include "engine/interface/CGMProcessor.h"
#include "engine/interface/SampleLoader.h"
#include "engine/state/AnalysisState.h"
#include "platform/FileIO.h"
#include "platform/Round.h"
#include "tools/support/EngineRequests.h"
#include "tools/support/MitRecord.h"
#include "tools/support/Resample.h"

namespace testsupport {

// Samples per channel, in 0.01 mV, and their rate.
struct SampleTable {
  int rate = 0;
  std::vector<std::vector<int>> channels;
};

// A study record of one lead group holding the channels at `rate`, channel c
// carrying lead code c.
inline std::unique_ptr<q12e::TPacientInfo> recordOf(const std::vector<std::vector<int>>& channels, int rate) {
  auto rec = std::make_unique<q12e::TPacientInfo>();
  const auto n = static_cast<std::int32_t>(channels.front().size());
  const int count = static_cast<int>(channels.size());
  rec->StartSignal(rate, n / rate, count, n);
  rec->FOO.Strok1 = count;
  for (int c = 1; c <= count; ++c) {
    rec->FOO.Ot1[c] = c;
    for (std::int32_t i = 1; i <= n; ++i) rec->FT_WithOut_Filter[c][i] = channels[c - 1][i - 1];
  }
  return rec;
}

inline std::unique_ptr<q12e::TPacientInfo> recordOf(const SampleTable& t) { return recordOf(t.channels, t.rate); }

// The bytes of an MIT signal file, read whole in one go (a character
// stream iterator costs more than all the engine does with a minute of it).
inline std::string mitSignalBytes(const std::string& datFile) {
  try {
    return plat::readFileBytes(datFile);
  } catch (const plat::FileError&) {
    throw std::runtime_error("cannot read " + datFile);
  }
}

// Seconds [from, from + seconds) of MIT-BIH record 100 (`datFile`: format
// 212, two leads MLII and V5 at 360 per second, gain 200 per mV, baseline
// 1024) in 0.01 mV.
inline SampleTable mitdb100(const std::string& datFile, int from, int seconds) {
  const std::string bytes = mitSignalBytes(datFile);
  const std::size_t count = static_cast<std::size_t>(360) * static_cast<std::size_t>(seconds);
  SampleTable t;
  t.rate = 360;
  t.channels = mit212Samples(bytes, static_cast<std::size_t>(360) * static_cast<std::size_t>(from), count);
  if (t.channels[0].size() < count) throw std::runtime_error(datFile + " ends before the window");
  for (auto& channel : t.channels)
    for (int& v : channel) v = plat::roundHalfEven((v - 1024) / 2.0);
  return t;
}

// Seconds [from, from + seconds) of MIT-BIH record 100 (`datFile`) as an
// EDF in the system's own form at 500 per second, made as the 500-Hz
// windows of the shared recordings are: both leads (II, V5) resampled by
// 25 / 18 (resamplePolyphase) from the window with one second of the record
// on either side where the record has it, so that the edges of the window
// are those of the whole record resampled; one digit is 1 uV.
inline std::string mitdb100Edf500(const std::string& datFile, int from, int seconds) {
  const std::string bytes = mitSignalBytes(datFile);
  const long pairs = static_cast<long>(bytes.size() / 3), start = 360L * from, end = start + 360L * seconds;
  if (from < 0 || seconds <= 0 || end > pairs) throw std::runtime_error(datFile + " ends before the window");
  const long lo = std::max(0L, start - 360), hi = std::min(pairs, end + 360);
  const auto adc = mit212Samples(bytes, static_cast<std::size_t>(lo), static_cast<std::size_t>(hi - lo));
  EdfRecipe r;
  r.patient = "X M 01-JAN-1900 X";
  r.startDate = "01.01.99";
  r.records = seconds;
  const char* labels[] = {"II", "V5"};
  for (std::size_t c = 0; c < 2; ++c) {
    std::vector<double> uv;
    for (const int v : adc[c]) uv.push_back(5.0 * (v - 1024));  // gain 200 per mV
    const auto y = resamplePolyphase(uv, 25, 18);
    const auto first = static_cast<std::size_t>((start - lo) * 500 / 360);
    std::vector<std::int16_t> samples;
    for (std::size_t i = first; i < first + 500 * static_cast<std::size_t>(seconds); ++i)
      samples.push_back(static_cast<std::int16_t>(std::clamp(std::nearbyint(y[i]), -12000.0, 12000.0)));
    r.signals.push_back(systemSignal(labels[c], 500, std::move(samples)));
  }
  return buildEdf(r);
}

// The samples of an EDF file in 0.01 mV, by the engine's EDF reader.
inline SampleTable edfSamples(const std::string& file) {
  q12e::TEDFImportHelper reader;
  reader.readEDF(file);
  const q12e::TQ12ECGObj& ecg = *reader.getQ12ECG();
  SampleTable t;
  t.rate = ecg.Frequency();
  const std::int32_t n = static_cast<std::int32_t>(ecg.LenghtECGSec()) * t.rate;
  t.channels.resize(ecg.LeadsCount());
  for (int c = 1; c <= ecg.LeadsCount(); ++c)
    for (std::int32_t i = 1; i <= n; ++i)
      t.channels[c - 1].push_back(plat::roundHalfEven(ecg.GetECG(c, i) / reader.Amp_koef));
  return t;
}

// A fresh engine, then the driver's part before loading a current ECG of
// `channels` leads in one group: the layout mode (0 for 12 leads, 5 for four
// or fewer, 1 for six) and the lead codes 1..channels; then the sample loader
// with its preparation passes. `paced` stands for a pacemaker in the record.
inline void loadCurrent(q12e::TPacientInfo& rec, int channels, bool paced = false) {
  using namespace q12e;
  ResetEngineState();
  AnalysisMode = channels == 12 ? 0 : channels == 6 ? 1 : 5;
  for (int i = 1; i <= MaxLeads; ++i) LeadOrder[i] = i <= channels ? i : 0;
  rec.FInfo.kd1 = paced ? 21 : 0;
  bool steps = false;
  LoadECGSamples(rec, false, steps);
}

// Loads an EDF recording (its bytes, or a file) as the engine loads the
// current ECG of a request: the engine object's item import (the whole
// recording as the item's Base64 EDF,
// "ivr" "1" for a paced record), the driver's lead layout of the current
// ECG, and the sample loader with its preparation passes; the state then
// holds what the loader leaves for the stages. Returns the engine object
// (it owns the study record). Import failures raise as the import raises
// them ("ERROR edfimporthelper ...").
inline std::unique_ptr<q12e::TCGMProcessor> loadEdfBytesAsCurrent(const std::string& edf, bool paced = false) {
  using namespace q12e;
  // As the exports start a call: nothing is written into the sample tables
  // before the loader, whose clear then has none of them to clear again.
  StartRequestState();
  auto engine = std::make_unique<TCGMProcessor>();
  auto item = enginetest::itemJson("");
  item["ivr"] = paced ? "1" : "0";
  engine->LoadECGDataVUVUZ(enginetest::itemText(std::move(item), edf), *engine->Current);
  TCGMProcessor::SetCurrentLayout(*engine->Current);
  LoadECGSamples(*engine->Current, false, engine->StepSamples);
  return engine;
}
inline std::unique_ptr<q12e::TCGMProcessor> loadEdfAsCurrent(const std::string& file, bool paced = false) {
  return loadEdfBytesAsCurrent(plat::readFileBytes(file), paced);
}

// The sampling rate an EDF file is recorded at, per second (its header).
inline int recordedRate(const std::string& file) {
  q12e::TEDFImportHelper reader;
  reader.readEDF(file);
  return reader.getQ12ECG()->Frequency();
}

// The rate of the record last loaded, per second, as recorded (before the
// loader reduced it to the analysis rate), when the record was held whole
// (the import holds at most 30,000 samples of a 250-, 500- or 1000-Hz
// record: of a longer one use recordedRate).
inline int loadedRecordRate(const q12e::TPacientInfo& rec) {
  return rec.LenghtECGSec > 0 ? static_cast<int>(q12e::TotalSamples / rec.LenghtECGSec)
                              : static_cast<int>(q12e::SampleRate);
}

// The time (seconds from the record's first sample) of analysis sample p
// (1-based, 250 per second) of a record taken at `inputRate`: a sample
// reduced from 500 per second is the mean of the two samples 2p-1 and 2p.
inline double analysisSampleSeconds(long p, int inputRate) {
  const double shift = inputRate == 500 ? 0.25 : inputRate == 1000 ? 0.375 : 0.0;
  return (static_cast<double>(p - 1) + shift) / 250.0;
}

// The times of the beats stage 1 keeps in a row (every cycle 1..Cikl, held
// out and inserted ones included), at their reference positions X6 (the
// group QRS onsets, the positions result.json reports), in seconds.
inline std::vector<double> beatSeconds(int row, int inputRate) {
  std::vector<double> t;
  for (long k = 1; k <= q12e::Cikl[row]; ++k) t.push_back(analysisSampleSeconds(q12e::X6[row][k], inputRate));
  return t;
}

// The times of the cycles of a row after the R-vertex search, in seconds.
inline std::vector<double> cycleSeconds(int row, int inputRate) {
  std::vector<double> t;
  for (long k = 1; k <= q12e::Cikl[row]; ++k) t.push_back(analysisSampleSeconds(q12e::CycleTime[k], inputRate));
  return t;
}

} // namespace testsupport
