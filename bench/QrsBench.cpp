// Timing of the signal preparation and the R-vertex search per lead, and of
// stage 1 (QRS detection) per record, on synthetic 12-lead ECGs of 10 s and
// 60 s at 250 per second with mains interference and tremor. The reported
// "per_lead" is the time per lead. BM_AnalyseRecording times the whole
// analysis of one ECG so far (the sample loader with its preparation passes,
// then stage 1) on the shared 10-s 12-lead PTB recording at 500 per second,
// without the fixed cost of a request (parse, import, tables, result).
// BM_MitBih100Windows: stage 1 on the thirty minute-windows of MIT-BIH
// record 100, per second of one lead's signal.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "bench/BenchSupport.h"
#include "engine/qrs/DetectQRS.h"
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
  state.counters["per_lead"] = benchmark::Counter(static_cast<double>(state.iterations()) * 12.0,
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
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

// Stage 1 on the prepared record: the R-vertex search of every group, the
// form checks, the delineation of every lead cycle, the screening, the
// rhythm assessment and the missed-beat search (one premature ventricular
// beat every 10 s).
void BM_DetectQRS(benchmark::State& state) {
  testsupport::SyntheticEcgShape shape;
  shape.seconds = static_cast<double>(state.range(0));
  shape.mainsAmplitude = 15;
  shape.tremorRms = 5;
  for (int k = 5; k * 0.8 < shape.seconds - 1; k += 12) shape.ventricularBeats.push_back(k);
  shape.prematurity = 0.7;
  const auto e = testsupport::makeSyntheticEcg(shape);
  auto rec = testsupport::recordOf(e.channels, e.rate);
  testsupport::loadCurrent(*rec, 12);
  for (auto _ : state) {
    DetectQRS();
    benchmark::DoNotOptimize(HeartRate.v);
  }
  if (ErrorFlag != 0) state.SkipWithError("stage 1 refused the record");
}

void BM_AnalyseRecording(benchmark::State& state) {
  const std::filesystem::path file = benchsupport::sharedFile("edf/ptb_s0010_500hz_10s.edf");
  const auto samples = testsupport::edfSamples(file.string());
  for (auto _ : state) {
    state.PauseTiming();
    auto rec = testsupport::recordOf(samples);
    state.ResumeTiming();
    testsupport::loadCurrent(*rec, 12);
    DetectQRS();
    benchmark::DoNotOptimize(HeartRate.v);
  }
  if (ErrorFlag != 0) state.SkipWithError("the recording was refused");
}

// The thirty one-minute windows of MIT-BIH record 100 (two leads at 360 per
// second, read as the tests read them), each loaded and analysed by stage 1
// as the driver loads a current ECG. Argument 0: the sample loader (the
// resampling to 250 per second and the preparation passes) and stage 1;
// 1: stage 1 alone (the loader untimed). "per_lead_second" is the time per
// second of one lead's signal (30 x 60 s x 2 leads in all).
void BM_MitBih100Windows(benchmark::State& state) {
  const std::filesystem::path dat = benchsupport::sharedFile("wfdb/100.dat");
  constexpr int kWindows = 30, kSeconds = 60;
  std::vector<testsupport::SampleTable> windows;
  for (int k = 0; k < kWindows; ++k) windows.push_back(testsupport::mitdb100(dat.string(), k * kSeconds, kSeconds));
  const bool stageOnly = state.range(0) == 1;
  for (auto _ : state) {
    for (const auto& w : windows) {
      state.PauseTiming();
      auto rec = testsupport::recordOf(w);
      if (stageOnly) testsupport::loadCurrent(*rec, 2);
      state.ResumeTiming();
      if (!stageOnly) testsupport::loadCurrent(*rec, 2);
      DetectQRS();
      if (ErrorFlag != 0) state.SkipWithError("stage 1 refused a window");
    }
  }
  state.counters["per_lead_second"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kWindows * kSeconds * 2,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

} // namespace

BENCHMARK(BM_PrepareLead)->Arg(10)->Arg(60)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PrepareAndFilterLead)->Arg(10)->Arg(60)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FindRVertices)->Arg(10)->Arg(60)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DetectQRS)->Arg(10)->Arg(60)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AnalyseRecording)->Unit(benchmark::kMicrosecond);
// A few iterations: each loads the thirty windows (untimed for argument 1),
// a second of work.
BENCHMARK(BM_MitBih100Windows)->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
