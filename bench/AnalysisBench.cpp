// Timing of the analysis of one 10-s 12-lead ECG (the shared PTB recording
// at 500 per second) by the engine's libraries: the sample loader with the
// signal preparation, each of the four stages on the state the stages before
// it left (the share of each), and the loader and the four stages together
// as the driver runs them for one ECG.
//   build/bin/bench_analysis [--benchmark_filter=...]
// The shared recordings are found as the tests find them (bench/BenchSupport.h).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "bench/BenchSupport.h"
#include "engine/qrs/DetectQRS.h"
#include "engine/rhythm/MeasureECG.h"
#include "engine/rules/EcgAnalysis.h"
#include "engine/waves/DelineateWaves.h"
#include "engine/waves/FormCycles.h"
#include "tools/support/EngineRecords.h"

using namespace q12e;

namespace {

std::string recording() { return benchsupport::sharedFile("edf/ptb_s0010_500hz_10s.edf").string(); }

// The engine object with the recording imported (once).
TCGMProcessor& Engine() {
  static std::unique_ptr<TCGMProcessor> engine = testsupport::loadEdfAsCurrent(recording());
  return *engine;
}

void Load() {
  TCGMProcessor& e = Engine();
  TCGMProcessor::SetCurrentLayout(*e.Current);
  LoadECGSamples(*e.Current, false, e.StepSamples);
}

using Stage = void (*)();
constexpr Stage kStages[] = {DetectQRS, FormCycles, DelineateWaves, MeasureECG};

// Stage `n` (1..4) timed; the loader and the stages before it untimed. 0:
// the loader alone.
void BM_Stage(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    if (n > 0) Load();
    for (int k = 1; k < n; ++k) kStages[k - 1]();
    state.ResumeTiming();
    if (n == 0) Load();
    else kStages[n - 1]();
    if (ErrorFlag != 0) state.SkipWithError("the analysis refused the recording");
  }
}

// The loader and the analysis driver of one ECG (the four stages).
void BM_WholeAnalysis(benchmark::State& state) {
  for (auto _ : state) {
    Load();
    RunAnalysis();
    if (ErrorFlag != 0) state.SkipWithError("the analysis refused the recording");
    benchmark::DoNotOptimize(tpr.Tc[0][TcQT]);
  }
}

} // namespace

BENCHMARK(BM_Stage)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WholeAnalysis)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
