// Timing of the wave delineation (stage 3) on synthetic 12-lead ECGs of 10 s
// and 60 s after cycle formation: with the delineation workers the engine
// runs, and with scripted workers that run the P-wave searches in every lead
// cycle (their cost within the stage).
#include <benchmark/benchmark.h>

#include "engine/waves/PWaveSearch.h"
#include "engine/waves/SecondPWaveSearch.h"
#include "tools/support/DelineationFixtures.h"

using namespace q12e;

namespace {

void Record(double seconds, double flutterRate) {
  wavestest::CycleEcgShape shape;
  shape.seconds = seconds;
  shape.rrVariation = 0.05;
  shape.noiseRms = 1.5;
  shape.flutterRate = flutterRate;
  wavestest::StageThreeEcg(shape);
}

// The stage as the engine runs it (the record made again, untimed, before
// each run: the stage rewrites its inputs' marks and T ends).
void BM_DelineateWaves(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    Record(static_cast<double>(state.range(0)), 0);
    state.ResumeTiming();
    DelineateWaves();
    benchmark::DoNotOptimize(PreRefWindow.v);
  }
}

// The driver with scripted workers that run both P-wave searches (sinus
// rhythm, and flutter waves before every QRS).
void BM_DelineateWavesWithPSearches(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    Record(static_cast<double>(state.range(0)), state.range(1) != 0 ? 300 : 0);
    wavestest::ScriptedWorkers workers;
    wavestest::Script().afterP = [](int g, int l, int c) { SearchPWaves(g, l, c); };
    wavestest::Script().afterT = [](int g, int l, int c) { SearchSecondPWave(g, l, c); };
    state.ResumeTiming();
    DelineateWaves();
    benchmark::DoNotOptimize(PreRefWindow.v);
  }
}

} // namespace

BENCHMARK(BM_DelineateWaves)->Arg(10)->Arg(60)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DelineateWavesWithPSearches)->Args({10, 0})->Args({10, 1})->Args({60, 0})->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
