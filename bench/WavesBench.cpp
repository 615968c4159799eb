// Timing of the cycle formation (stage 2) on synthetic 12-lead ECGs of 10 s
// and 60 s with known beats (the QRS detection's tables filled from them),
// of its atrial-wave analysis alone, and of the polyline approximation of
// one lead cycle as the delineation runs it.
#include <benchmark/benchmark.h>

#include "engine/waves/AtrialWaves.h"
#include "engine/waves/EndOfT.h"
#include "engine/waves/FormCycles.h"
#include "engine/waves/PolylineApproximation.h"
#include "tools/support/WavesFixtures.h"

using namespace q12e;

namespace {

void record(double seconds, double flutterRate = 0) {
  wavestest::CycleEcgShape shape;
  shape.seconds = seconds;
  shape.rrVariation = 0.05;
  shape.noiseRms = 1.5;
  shape.flutterRate = flutterRate;
  wavestest::makeCycleEcg(shape);
}

// The whole of stage 2.
void BM_FormCycles(benchmark::State& state) {
  record(static_cast<double>(state.range(0)));
  for (auto _ : state) {
    FormCycles();
    benchmark::DoNotOptimize(MedianQT.v);
  }
}

// The atrial-wave analysis of the group (sinus rhythm, and flutter).
void BM_AnalyseAtrialWaves(benchmark::State& state) {
  record(static_cast<double>(state.range(0)), state.range(1) != 0 ? 300 : 0);
  FormCycles();
  for (auto _ : state) {
    AtrialWaveAmpSum = 0;  // the analysis adds to it
    AnalyseAtrialWaves(1);
    benchmark::DoNotOptimize(AtrialWaveAmpSum.v);
  }
}

// Both sides of one lead cycle, the window from the previous T end to this one's.
void BM_CheckLeadQuality(benchmark::State& state) {
  record(10);
  FormCycles();
  const int lead = 2, c = 3;
  DelinContext = TDelinContext{};
  DelinContext.IsoLeft = NearestValidPoint(lead, CycleTEnd[1][c - 1]);
  DelinContext.IsoRightEnd = NearestValidPoint(lead, CycleTEnd[1][c]);
  DelinContext.IsoRight = NearestValidPoint(lead, X6[1][c] - 1);
  DelinContext.IsoRightLevel = SparseSignal[lead][DelinContext.IsoRight];
  for (auto _ : state) {
    CheckLeadQuality(lead, c, -1);
    CheckLeadQuality(lead, c, 1);
    benchmark::DoNotOptimize(ApproxCount.v);
  }
}

} // namespace

BENCHMARK(BM_FormCycles)->Arg(10)->Arg(60)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AnalyseAtrialWaves)->Args({10, 0})->Args({10, 1})->Args({60, 0})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CheckLeadQuality)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
