// The long-term recorder's block codec on one 30-second block (7,500
// samples) of a synthetic ECG lead: the encoder the intake runs for every
// stored lead, and the decoder the converting formats run for every raw
// channel.
#include <benchmark/benchmark.h>

#include "service/holter/HolterData.h"
#include "tools/support/SyntheticEcg.h"

namespace {

namespace h = q12::holter;

h::TUnPackedECG250 block() {
  testsupport::SyntheticEcgShape shape;
  shape.seconds = 30;
  shape.tremorRms = 3;
  shape.wanderAmplitude = 40;
  const testsupport::SyntheticEcg e = testsupport::makeSyntheticEcg(shape);
  h::TUnPackedECG250 b{};
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::int16_t>(e.channels[1][i]);
  return b;
}

void BM_EncodeBlock(benchmark::State& state) {
  const h::TUnPackedECG250 in = block();
  h::TQXWECGFormat250 packed;
  for (auto _ : state) {
    std::int16_t v = 0;
    h::Pac_otv_new(in, packed, v);
    benchmark::DoNotOptimize(packed);
  }
  state.SetItemsProcessed(state.iterations() * h::kBlockSamples);
}
BENCHMARK(BM_EncodeBlock);

void BM_DecodeBlock(benchmark::State& state) {
  const h::TUnPackedECG250 in = block();
  h::TQXWECGFormat250 packed;
  std::int16_t v = 0;
  h::Pac_otv_new(in, packed, v);
  h::TUnPackedECG250 out;
  for (auto _ : state) {
    std::int16_t d = 0;
    h::ReadECGBlockQXW250(packed, d, out);
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations() * h::kBlockSamples);
}
BENCHMARK(BM_DecodeBlock);

} // namespace

BENCHMARK_MAIN();
