// Timing of the server's mains-interference filter per 10-s 12-lead ECG:
// a new filter object, the source copied in, the QRS search and the
// subtraction, and the output handed back, as the conclusion operation runs
// it. Synthetic ECGs with 50-Hz interference at 250, 500 and 1000 samples
// per second, not paced and paced.
#include <benchmark/benchmark.h>

#include <memory>

#include "service/signal/UFilterer.h"
#include "tools/support/SyntheticEcg.h"

using namespace q12;

namespace {

void BM_FilterTenSeconds(benchmark::State& state) {
  const int rate = static_cast<int>(state.range(0));
  const bool paced = state.range(1) != 0;
  testsupport::SyntheticEcgShape shape;
  shape.rate = rate;
  shape.seconds = 10;
  shape.mainsAmplitude = 30;
  shape.pacingAmplitude = paced ? 150 : 0;
  const auto e = testsupport::makeSyntheticEcg(shape);
  auto source = std::make_unique<TTestECG>();
  plat::zeroFill(*source);
  for (long l = 1; l <= 12; ++l)
    for (long i = 1; i <= static_cast<long>(e.channels[0].size()); ++i)
      (*source)[l][i] =
          static_cast<std::int16_t>(e.channels[static_cast<std::size_t>(l - 1)][static_cast<std::size_t>(i - 1)]);
  for (auto _ : state) {
    auto f = std::make_unique<TFilterer>();
    f->LeadsCount = 12;
    f->LenghtECGSec = 10;
    f->Frequency = rate;
    f->Strok = 12;
    f->ishkd1 = paced ? 21 : 0;
    f->setSource(*source);
    f->setEGCType(1, 0, false);
    if (!f->filterData()) state.SkipWithError(f->Reason().c_str());
    benchmark::DoNotOptimize(f->getFilteredData());
  }
}

} // namespace

BENCHMARK(BM_FilterTenSeconds)
    ->ArgNames({"rate", "paced"})
    ->Args({250, 0})
    ->Args({500, 0})
    ->Args({1000, 0})
    ->Args({500, 1})
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
