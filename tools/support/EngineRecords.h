// Fixtures of the engine build: study records made from sample tables
// or from EDF recordings (through the engine's EDF reader), loaded into the
// analysis state the way the driver loads a current ECG. For tests,
// benchmarks and development programs that link the engine libraries.
#pragma once
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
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

// Seconds [from, from + seconds) of MIT-BIH record 100 (`datFile`: format
// 212, two leads MLII and V5 at 360 per second, gain 200 per mV, baseline
// 1024) in 0.01 mV.
inline SampleTable mitdb100(const std::string& datFile, int from, int seconds) {
  std::ifstream in(datFile, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + datFile);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t count = static_cast<std::size_t>(360) * static_cast<std::size_t>(seconds);
  SampleTable t;
  t.rate = 360;
  t.channels = mit212Samples(bytes, static_cast<std::size_t>(360) * static_cast<std::size_t>(from), count);
  if (t.channels[0].size() < count) throw std::runtime_error(datFile + " ends before the window");
  for (auto& channel : t.channels)
    for (int& v : channel) v = plat::roundHalfEven((v - 1024) / 2.0);
  return t;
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

// Loads an EDF file as the engine loads the current ECG of a request: the
// engine object's item import (the whole file as the item's Base64 EDF,
// "ivr" "1" for a paced record), the driver's lead layout of the current
// ECG, and the sample loader with its preparation passes; the state then
// holds what the loader leaves for the stages. Returns the engine object
// (it owns the study record). Import failures raise as the import raises
// them ("ERROR edfimporthelper ...").
inline std::unique_ptr<q12e::TCGMProcessor> loadEdfAsCurrent(const std::string& file, bool paced = false) {
  using namespace q12e;
  ResetEngineState();
  auto engine = std::make_unique<TCGMProcessor>();
  auto item = enginetest::itemJson(plat::readFileBytes(file));
  item["ivr"] = paced ? "1" : "0";
  engine->LoadECGDataVUVUZ(item.dump(), *engine->Current);
  TCGMProcessor::SetCurrentLayout(*engine->Current);
  LoadECGSamples(*engine->Current, false, engine->StepSamples);
  return engine;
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
