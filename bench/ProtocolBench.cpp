// The printed protocol of one study made from the PTB recording (12 leads,
// 1000 per second, 38 s) with a conclusion of five lines: the composition
// by the print preview (sheets, rhythm strips, text), the layout of the
// composed document on pages, the whole PDF written to a file, and the
// RTF with its sheets as pictures.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "bench/BenchSupport.h"
#include "core/Glob.h"
#include "platform/Path.h"
#include "platform/draw/CairoReplay.h"
#include "platform/draw/RichTextLayout.h"
#include "service/backend/Base.h"
#include "service/protocol/MakePDFFromPreview.h"
#include "service/protocol/PrintPreview.h"
#include "service/protocol/PrintState.h"
#include "service/record/VelunarECG_DB.h"
#include "tools/support/ProtocolStudy.h"

using namespace q12;

namespace {

void setUp() {
  if (Base::FBase) return;
  Base::FBase = std::make_unique<TFBase>();
  Base::FBase->CreateAnalysis();
  testsupport::loadProtocolStudy(*Base::FBase->Analysis().Pacient(),
                                 benchsupport::sharedFile("edf/ptb_s0010_1000hz_38s.edf").string());
  Base::FBase->Analysis().DMain = {{"-Синусовый ритм с ЧСС 80 - 82 - 85 уд/мин.", 1},
                                   {"-Полная блокада правой ножки пучка Гиса", 1},
                                   {"-Инфаркт миокарда нижней обл.", 1},
                                   {"-Реципрокные изменения", 1},
                                   {" Заключение сформировано автоматически", 0}};
  tpr.Tc[0][TcChSS] = 82;
  tpr.Tc[0][TcQRS] = 0.14f;
  tpr.Tc[0][TcQT] = 0.41f;
  plat::setProgramFolder(std::filesystem::temp_directory_path().string());
}

void BM_Compose(benchmark::State& state) {
  setUp();
  for (auto _ : state) {
    TFPrintPreview preview;
    preview.Prepare(1, 1, {2}, false);
    benchmark::DoNotOptimize(preview.RV4Print.sheets.size());
  }
}
BENCHMARK(BM_Compose)->Unit(benchmark::kMillisecond);

void BM_Layout(benchmark::State& state) {
  setUp();
  TFPrintPreview preview;
  preview.Prepare(1, 1, {2}, false);
  plat::draw::LayoutInput in;
  in.doc = &preview.RV4Print.doc;
  in.pictures = [&](const plat::rt::Item& item) { return preview.RV4Print.sheetOf(item); };
  in.pageBreaks = preview.RV4Print.pageBreaks;
  for (auto _ : state)
    benchmark::DoNotOptimize(plat::draw::layoutPages(in, plat::draw::PageSetup::of(plat::draw::printer())));
}
BENCHMARK(BM_Layout)->Unit(benchmark::kMillisecond);

void BM_StudyProtocolPdf(benchmark::State& state) {
  setUp();
  const auto file = std::filesystem::temp_directory_path() / "bench_protocol.pdf";
  for (auto _ : state) SaveStudyProtocolPDF(file.string());
  state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(file));
  std::filesystem::remove(file);
}
BENCHMARK(BM_StudyProtocolPdf)->Unit(benchmark::kMillisecond);

// The RTF protocol of the PARUS answer: the composition and every sheet
// rendered as a PNG picture.
void BM_StudyProtocolRtf(benchmark::State& state) {
  setUp();
  std::size_t bytes = 0;
  for (auto _ : state) {
    TFPrintPreview preview;
    preview.Prepare(1, 1, {2}, false);
    bytes = preview.RV4Print.rtf({}).size();
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_StudyProtocolRtf)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
