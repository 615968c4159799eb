// Timing of the signal preparation and the R-vertex search per lead, on
// synthetic 12-lead ECGs of 10 s and 60 s at 250 per second with mains
// interference and tremor. The reported "per_lead" is the time per lead.
#include <benchmark/benchmark.h>

#include "engine/qrs/Preparation.h"
#include "engine/qrs/RVertexSearch.h"
#include "engine/state/AnalysisState.h"
#include "tools/support/EngineRecords.h"
#include "tools/support/SyntheticEcg.h"

using namespace q12e;

namespace {

// Loads a 12-lead record of the given length (with all passes once).
void loadRecord(double seconds) {
  testsupport::SyntheticEcgShape shape;
  shape.seconds = seconds;
  shape.mainsAmplitude = 15;
  shape.tremorRms = 5;
  const auto e = testsupport::makeSyntheticEcg(shape);
  auto rec = testsupport::recordOf(e.channels, e.rate);
  testsupport::loadCurrent(*rec, 12);
}

void perLead(benchmark::State& state) {
  state.counters["per_lead"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * 12.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// PrepareLead: smoothing, ripple check and the R-vertex search of the preparation.
void BM_PrepareLead(benchmark::State& state) {
  loadRecord(static_cast<double>(state.range(0)));
  for (auto _ : state) {
    PrepareLead(1);
    benchmark::DoNotOptimize(Cikl[1].v);
  }
  perLead(state);
}

// PrepareLead followed by FilterLead: the whole preparation of a 250-Hz row.
void BM_PrepareAndFilterLead(benchmark::State& state) {
  loadRecord(static_cast<double>(state.range(0)));
  for (auto _ : state) {
    PrepareLead(1);
    FilterLead(1);
    benchmark::DoNotOptimize(BaselineSwing[1].v);
  }
  perLead(state);
}

// The R-vertex search alone on the prepared signal, as the QRS detection runs it.
void BM_FindRVertices(benchmark::State& state) {
  loadRecord(static_cast<double>(state.range(0)));
  for (auto _ : state) {
    FindRVertices(true, 1);
    benchmark::DoNotOptimize(Cikl[1].v);
  }
  perLead(state);
}

} // namespace

BENCHMARK(BM_PrepareLead)->Arg(10)->Arg(60)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PrepareAndFilterLead)->Arg(10)->Arg(60)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FindRVertices)->Arg(10)->Arg(60)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
