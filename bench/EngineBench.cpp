// The engine library end to end, as VeluService calls it: a list request of
// 10-s 12-lead ECGs (the shared PTB recording, Base64 EDF items) through
// ProcessListECGMS, result.json written into a temporary working folder
// whose us folder holds the default reference tables.
// Reports the time per request and per item ("item_time", seconds).
// BM_ListRequest sends lists of 1 to 20 items: the series pass analyses
// every item with the item before it, then its series conclusion analyses
// that pair again and compares the item with its base, so the time per item
// stays flat while the list grows (the base choice and the series rows walk
// the earlier items, a small share).
// BM_RecordLength sends 20-item requests of 12-lead ECGs 2, 10 and 60 s
// long (the recording's one-second data records repeated) and reports the
// time per analysed record ("record_time"): item 0 is analysed twice alone,
// every later item twice with the item before it, the main pass the newest
// pair, so n items are 4n analysed records. Its growth with the
// length is the cost per second of signal; what is left at length 0 is the
// fixed cost per record.
//   build/bin/bench_engine [--benchmark_filter=...]
// The shared recordings are found as the tests find them (bench/BenchSupport.h).
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "bench/BenchSupport.h"
#include "core/Base64.h"
#include "platform/FileIO.h"
#include "platform/Path.h"

namespace {

using ProcessListECGMSFn = std::int32_t (*)(std::int32_t, std::int32_t, const std::uint8_t*);

ProcessListECGMSFn engineExport() {
  static ProcessListECGMSFn fn = [] {
    const std::string lib = plat::programFolder() + "../lib/libEcgEngine.so";
    void* h = dlopen(lib.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (h == nullptr) throw std::runtime_error(dlerror());
    return reinterpret_cast<ProcessListECGMSFn>(dlsym(h, "ProcessListECGMS"));
  }();
  return fn;
}

std::filesystem::path recording() { return benchsupport::sharedFile("edf/ptb_s0010_500hz_10s.edf"); }

// The recording `seconds` long: its header with the record count changed,
// then its one-second data records taken in turn.
std::string recordingOfLength(int seconds) {
  const std::string edf = plat::readFileBytes(recording());
  const std::size_t headerBytes = std::stoul(edf.substr(184, 8));
  const int records = std::stoi(edf.substr(236, 8));
  const std::size_t recordBytes = (edf.size() - headerBytes) / static_cast<std::size_t>(records);
  std::string out = edf.substr(0, headerBytes);
  char count[9];
  std::snprintf(count, sizeof count, "%-8d", seconds);
  out.replace(236, 8, count, 8);
  for (int r = 0; r < seconds; ++r)
    out.append(edf, headerBytes + static_cast<std::size_t>(r % records) * recordBytes, recordBytes);
  return out;
}

// The counted request: four length bytes, then the JSON.
std::string countedRequest(int items, const std::filesystem::path& folder, int seconds) {
  const std::string edf = recordingOfLength(seconds);
  nlohmann::json r;
  r["CurrentDir"] = folder.string();
  r["ItemsCount"] = std::to_string(items);
  for (int i = 0; i < items; ++i) {
    nlohmann::json item{{"Id", std::to_string(i + 1)},
                        {"InputDateTime", "01.10.1990 10:00:00"},
                        {"Description", "ЭКГ в 12-ти отведениях"},
                        {"PrintFrom", "1"},
                        {"Type", "12"},
                        {"ivr", "0"},
                        {"Data", q12::EncodeBase64Text(edf)}};
    r["Item" + std::to_string(i)] = item.dump();
  }
  const std::string text = r.dump();
  std::string counted(4, '\0');
  const auto n = static_cast<std::uint32_t>(text.size());
  std::memcpy(counted.data(), &n, 4);
  return counted + text;
}

// Sends a request of `items` ECGs `seconds` long in every iteration and
// reports the time per `perRequest` units under the counter `counter`.
void runRequests(benchmark::State& state, int items, int seconds, const char* counter, int perRequest) {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "q12_bench_engine";
  std::filesystem::create_directories(folder);
  // The coding rules run with the default reference tables of an installation.
  std::filesystem::copy(Q12_DEFAULT_TABLES, folder / "us",
                        std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
  const std::string request = countedRequest(items, folder, seconds);
  const ProcessListECGMSFn process = engineExport();
  for (auto _ : state) {
    const std::int32_t rc = process(0, 0, reinterpret_cast<const std::uint8_t*>(request.data() + 4));
    if (rc != 0) state.SkipWithError("the engine wrote no result.json");
  }
  state.counters[counter] = benchmark::Counter(
      static_cast<double>(perRequest), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  std::filesystem::remove_all(folder);
}

void BM_ListRequest(benchmark::State& state) {
  const int items = static_cast<int>(state.range(0));
  runRequests(state, items, 10, "item_time", items);
}

void BM_RecordLength(benchmark::State& state) {
  constexpr int items = 20;
  constexpr int records = 4 * items;  // analysed records of a 20-item request
  runRequests(state, items, static_cast<int>(state.range(0)), "record_time", records);
}

} // namespace

BENCHMARK(BM_ListRequest)->Arg(1)->Arg(2)->Arg(5)->Arg(10)->Arg(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecordLength)->Arg(2)->Arg(10)->Arg(60)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
